#include "brand/brand_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brand/brand_resources.h"
#include "platform/fs/fd_io.h"
#include "platform/log/log_hook.h"

namespace brand {
namespace {

// Constructed when the library loads, destroyed when it unloads (dlclose or exit).
CBrandApp theApp;


}  // namespace

CBrandApp& CBrandApp::Instance() {
    return theApp;
}

CBrandApp::~CBrandApp() {
    ExitInstance();
}

std::string TempFolder() {
    const char* env = std::getenv("TMPDIR");
    if (env && env[0] == '/') return env;
    return "/tmp";
}

const char* CBrandApp::WriteResourceToTempFile(int id, const char* type) {
    std::span<const uint8_t> bytes = FindBrandResource(id, type);
    if (bytes.empty()) {
        platform::PlatformLog('*', "Brand: no resource %d of type %s", id, type);
        return "";
    }
    std::string path = TempFolder();
    if (path.back() != '/') path += '/';
    path += "XXXXXX.tmp";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // mkostemps creates the file exclusively with mode 0600: no other user can read it or
    // plant a link in its place.
    int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        platform::PlatformLog('*', "Brand: cannot create a temporary file in %s: %s",
                              TempFolder().c_str(), std::strerror(errno));
        return "";
    }
    bool ok = platform::WriteAll(fd, bytes.data(), bytes.size());
    int savedErrno = errno;
    if (::close(fd) != 0) ok = false;
    if (!ok) {
        platform::PlatformLog('*', "Brand: cannot write %s: %s", name.data(),
                              std::strerror(savedErrno));
        ::unlink(name.data());
        return "";
    }
    std::lock_guard lock(mutex_);
    tempFiles_.emplace_back(name.data());
    return tempFiles_.back().c_str();
}

void CBrandApp::ExitInstance() {
    std::lock_guard lock(mutex_);
    while (!tempFiles_.empty()) {
        ::unlink(tempFiles_.back().c_str());  // already gone or not removable: go on
        tempFiles_.pop_back();
    }
}

}  // namespace brand
