#include "services/messaging/backends/error_log.h"

#include <ctime>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace notifex::backend {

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
    std::vector<std::string> lines;
    {
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    // One failure, one line, whatever a server put into its text.
    std::string one = line;
    for (char& c : one)
        if (c == '\n' || c == '\r') c = ' ';
    lines.push_back(std::move(one));
    const size_t first = lines.size() > kErrorLogLines ? lines.size() - kErrorLogLines : 0;
    std::ofstream out(path, std::ios::trunc);
    for (size_t i = first; i < lines.size(); ++i) out << lines[i] << '\n';
}

}  // namespace notifex::backend
