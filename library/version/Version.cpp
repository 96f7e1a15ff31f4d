/*
 * Turns the two macros supplied by the build into strings, and joins them into one text that
 * leaves out the bracketed part when the commit is empty.
 */
#include "version/Version.h"

#include "version/BuildCommit.h"  // generated at every build: ORVI_BUILD_COMMIT

#ifndef ORVI_VERSION_NUMBER
#error "ORVI_VERSION_NUMBER must be defined by the build"
#endif

namespace orvi {

const char* VersionNumber() { return ORVI_VERSION_NUMBER; }

const char* BuildCommit() { return ORVI_BUILD_COMMIT; }

std::string VersionText() {
    std::string text = VersionNumber();
    const std::string commit = BuildCommit();
    if (!commit.empty()) text += " (commit " + commit + ")";
    return text;
}

}  // namespace orvi
