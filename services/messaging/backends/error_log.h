// The error logs of the back-ends (SmtpError.txt, TanProbeMSSQLError.log): one
// stamped line per failure, and only the newest lines, so that a back-end
// failing for months fills no disk. They lie beside the back-end where the
// process may write there, else beside the messaging service's own log.
#pragma once

#include <cstddef>
#include <string>

namespace notifex::backend {

inline constexpr size_t kErrorLogLines = 200;

// The folder of a back-end's error log, without a final '/'. The back-end's own
// folder when the process may make files in it, as the system always kept them
// (a build's program folder); else the folder of the messaging service's log, the
// [Log] FileName that serviceIni names (an installed program folder is read-only
// for the service, its logs' folder is not), or the back-end's folder when the
// service keeps no log.
std::string ErrorLogFolder(const std::string& moduleFolder, const std::string& serviceIni);
// The decision itself: serviceLog is the [Log] FileName ("" for none).
std::string ErrorLogFolder(const std::string& moduleFolder, bool moduleFolderWritable,
                           const std::string& serviceLog);

// "2024-03-05 08:04:09" in local time.
std::string ErrorLogStamp();

// Appends the line (its line breaks made blanks) and keeps the file's last
// kErrorLogLines lines, writing the whole log beside the old one and putting
// it in its place, so that a failed write leaves the earlier log as it was;
// an empty path records nothing. Safe to call from several threads of the
// process.
void AppendErrorLogLine(const std::string& path, const std::string& line);

}  // namespace notifex::backend
