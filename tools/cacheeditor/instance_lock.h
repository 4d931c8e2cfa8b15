#pragma once
// One cache editor per driver: a lock file that the running editor holds
// (flock, released by the kernel if the editor dies) and deletes at its end.

#include <string>

#include "platform/fs/unique_fd.h"

namespace ulxgui {

class CInstanceLock {
public:
    CInstanceLock() = default;
    // Deletes the lock file while still holding it, then lets it go; a file
    // that cannot be deleted stays, and the next start reuses it.
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;

    // Creates or opens the file, takes it without waiting and empties it; a
    // file made here is 0660 whatever the umask. A file another user left that
    // this one may only read is taken as it is, not emptied. False when another
    // editor holds it or it cannot be used. A file that an ending editor deleted
    // between the open and the lock is not the lock any more: the path is
    // opened again.
    bool TryLock(const std::string& path);

private:
    std::string path_;
    platform::UniqueFd fd_;
};

}  // namespace ulxgui
