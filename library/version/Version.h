// The version of this build: the number set once in the project's CMake
// (project(Orvi VERSION ...)) and, when built from a git checkout, the commit.
// `orvi --version`, the about box and the Python module all print these.
#pragma once

#include <string>

namespace orvi {

// The version number, such as "1.0.0.1".
const char* VersionNumber();
// The abbreviated commit the program was built from, with "-modified" when
// tracked files differed from it; "" when built without git (from a tarball).
const char* BuildCommit();
// "1.0.0.1 (commit 60eb2a27d818)", or just the number without a commit.
std::string VersionText();

}  // namespace orvi
