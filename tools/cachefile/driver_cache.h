#pragma once

// The cache of a dealer-system driver, made by the program that loads the driver.
//
// A driver keeps the hand-overs its dealer side refused in its cache "<driver>.$$$" beside
// itself, and whoever makes that file first decides who else may write to it. A driver built
// with an earlier cache module makes it with its maker's umask (0600 or 0644 for a desktop
// user trying the driver in the emulator), which then shuts the engine out. So every program
// that loads a driver makes the file the module would take by default as a file of the
// group, 0660, before the driver runs any code of its own; a driver that then refuses to
// start leaves no trace of the load behind.

#include <sys/types.h>

#include <string>

namespace cachefile {

class CDriverCache {
public:
    // For the library at libraryPath, loaded and found to export the driver layer, before
    // any of its exports is called: makes DefaultCachePath(libraryPath) as a file of the
    // group where it does not exist yet. Where it cannot be made (a folder the user may not
    // write) the load goes on: one '*' line names the file, its folder and the cause, in the
    // cache module's words and where its lines go.
    static CDriverCache MakeFor(const std::string& libraryPath);

    CDriverCache() = default;

    // After the driver refused to start (ExecuteService 0 or a throw): removes the file again
    // when this load made it and it is still empty. A file the driver or anyone else has
    // written to, or that the cache lock keeps from being looked at, stays.
    void DropAfterRefusal();

    const std::string& Path() const { return path_; }
    // Whether this load made the file (and it was not dropped since).
    bool Made() const { return made_; }

private:
    std::string path_;
    bool made_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};

}  // namespace cachefile
