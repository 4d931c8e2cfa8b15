// The error logs the back-ends keep beside themselves (SmtpError.txt,
// TanProbeMSSQLError.log): one stamped line per failure, and only the newest
// lines, so that a back-end failing for months fills no disk.
#pragma once

#include <cstddef>
#include <string>

namespace notifex::backend {

inline constexpr size_t kErrorLogLines = 200;

// "2024-03-05 08:04:09" in local time.
std::string ErrorLogStamp();

// Appends the line (its line breaks made blanks) and keeps the file's last
// kErrorLogLines lines, writing the whole log beside the old one and putting
// it in its place, so that a failed write leaves the earlier log as it was;
// an empty path records nothing. Safe to call from several threads of the
// process.
void AppendErrorLogLine(const std::string& path, const std::string& line);

}  // namespace notifex::backend
