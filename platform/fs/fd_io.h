#pragma once
// Whole reads and writes on a blocking descriptor (a file, a pipe): the loops
// that go on after a short transfer or a signal.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Writes all of the bytes, going on after a short write and after a signal;
// false (errno set) on any other failure. Async-signal-safe.
bool WriteAll(int fd, const void* data, size_t size);
inline bool WriteAll(int fd, std::string_view text) { return WriteAll(fd, text.data(), text.size()); }
// The same at a position of the file (pwrite), leaving the file offset alone.
bool WriteAllAt(int fd, const void* data, size_t size, long long offset);

// Reads to the end, appending to out; false (errno set) on a failure, with
// what was read so far in out.
bool ReadAll(int fd, std::string& out);

}  // namespace platform
