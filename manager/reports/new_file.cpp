#include "manager/reports/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace manager::reports {
namespace {

// Another file of the same stem made at the same moment is the only reason to try again.
constexpr int kNameTries = 100;

std::mutex openerMutex;
CNewFileOpener openerOverride;

int OpenExclusive(const std::string& path) {
    {
        std::lock_guard lock(openerMutex);
        if (openerOverride) return openerOverride(path);
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

}  // namespace

int MakeNewFile(const std::string& stem, std::string& made) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string name = stem + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)];
        const int fd = OpenExclusive(name);
        if (fd >= 0) {
            made = std::move(name);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;  // errno is still EEXIST
}

int MakeUnnamedFile(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string templ = folder + "/vantor-report-XXXXXX";
    fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(templ.c_str());
    return fd;
}

CNewFileOpener SetNewFileOpener(CNewFileOpener opener) {
    std::lock_guard lock(openerMutex);
    std::swap(openerOverride, opener);
    return opener;
}

std::string SystemErrorText(int error) {
    return std::error_code(error, std::system_category()).message();
}

}  // namespace manager::reports
