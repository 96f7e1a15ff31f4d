// File operations every writer and reader of the run shares: whole reads and
// writes at an offset (retried after a signal, a short transfer continued),
// durable renames, the text of an errno, and the removal of the leftovers a
// killed process left beside a file.
#pragma once

#include <cstddef>
#include <string>

namespace orvi::io {

// The system's sentence for an errno value ("No space left on device").
std::string ErrnoText(int error);

// Reads exactly size bytes at offset; false (errno set) on an error or a short file.
bool ReadFully(int fd, unsigned char* data, size_t size, long long offset);
// Writes exactly size bytes at offset; false (errno set) on an error.
bool WriteFully(int fd, const unsigned char* data, size_t size, long long offset);
// Makes a rename or a creation in the folder of `name` durable.
void SyncFolderOf(const std::string& name);

// Removes the files beside `beside` named PREFIX PID SEPARATOR ... whose
// process PID no longer exists.
void RemoveLeftoversOfGoneProcesses(const std::string& beside, const std::string& prefix,
                                    char separator);
// Removes the files beside `beside` named PREFIX PID SEPARATOR ... of this
// process: what a command stopped by a signal leaves while it writes.
void RemoveLeftoversOfThisProcess(const std::string& beside, const std::string& prefix,
                                  char separator);

}  // namespace orvi::io
