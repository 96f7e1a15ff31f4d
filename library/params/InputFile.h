// Readers open only regular files. Opening a named pipe for reading waits
// until some other process opens it for writing, which may be never, and a
// device such as /dev/zero never ends. Every reader of an input file
// (parameter file, image list, IDA image, signal file, matrix table, binary
// matrix) asks here before it opens the file. Folders are left to the
// readers, which open them without blocking and report them as files that
// cannot be read.
#pragma once

#include <string>

// Why a reader must not open path: "NAME is a named pipe, not a regular file:
// it is not read\n" (or a character device, a block device, a socket). Empty
// when path names a regular file or a folder (through any links), and also
// when nothing can be found there, so that the reader's own open reports a
// missing file with its usual message.
std::string NotARegularFile(const std::string& path);

// True when a reader may open path; otherwise writes the reason above to
// trace_err and returns false.
bool AcceptInputFile(const std::string& path);
