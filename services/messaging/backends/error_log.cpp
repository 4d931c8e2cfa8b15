#include "services/messaging/backends/error_log.h"

#include <fcntl.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/fs/fd_io.h"
#include "platform/fs/folder_access.h"
#include "platform/fs/paths.h"
#include "platform/fs/replace_file.h"
#include "platform/fs/unique_fd.h"
#include "platform/ini/ini.h"

namespace notifex::backend {

std::string ErrorLogFolder(const std::string& moduleFolder, bool moduleFolderWritable,
                           const std::string& serviceLog) {
    if (moduleFolderWritable) return moduleFolder;
    const std::string log = platform::FromWindowsPath(serviceLog);
    if (log.empty()) return moduleFolder;
    const size_t slash = log.rfind('/');
    if (slash == std::string::npos) return ".";  // a bare name lies in the current folder
    return slash == 0 ? std::string("/") : log.substr(0, slash);
}

std::string ErrorLogFolder(const std::string& moduleFolder, const std::string& serviceIni) {
    const bool writable = platform::FolderTakesNewFile(moduleFolder + "/SmtpError.txt");
    return ErrorLogFolder(moduleFolder, writable,
                          writable ? std::string()
                                   : platform::Ini::GetString("Log", "FileName", "", serviceIni, 4096));
}

std::string ErrorLogStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void AppendErrorLogLine(const std::string& path, const std::string& line) {
    if (path.empty()) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string earlier;
    {
        const platform::UniqueFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // A log that is there but cannot be read is not replaced by the one line.
        if (!in.Valid() && errno != ENOENT) return;
        if (in.Valid() && !platform::ReadAll(in.Get(), earlier)) return;
    }
    std::vector<std::string_view> lines;
    for (std::string_view rest(earlier); !rest.empty();) {
        const size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // One failure, one line, whatever a server put into its text.
    std::string one = line;
    for (char& c : one)
        if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(one);
    const size_t first = lines.size() > kErrorLogLines ? lines.size() - kErrorLogLines : 0;
    std::string content;
    for (size_t i = first; i < lines.size(); ++i) {
        content += lines[i];
        content += '\n';
    }
    // The whole log is replaced by one made beside it: a write that fails (a full disk)
    // leaves the earlier log as it was, and where no file can be made beside it the line is
    // lost rather than the log. The back-end has no one else to tell.
    platform::ReplaceFileContent(path, content);
}

}  // namespace notifex::backend
