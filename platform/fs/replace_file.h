#pragma once
// Writing a whole file so that readers see the old content or the new one,
// never a part of either, and a failure leaves the old file as it was.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

// How a file is replaced by a new one written beside it and renamed into its
// place, the same for every writer that replaces whole files (settings, layouts,
// a report's export):
// - a file the user may not write, or one without any write bit (the read-only
//   attribute, which binds every user), is refused, whatever its folder allows;
// - the new file keeps the earlier one's mode, its group where the user may set
//   it (a member of the group may) and its owner where the process may keep it
//   (root may); else the writer owns it;
// - the folder is synced after the rename, so that the new name outlives a
//   crash; a folder that cannot be synced is logged, never a failed write, for
//   the new file is in place by then.
class FileReplacement {
public:
    // Looks at the file that path names (a symbolic link's target).
    explicit FileReplacement(const std::string& path);

    // 0 when the file may be replaced or is not there yet; else the errno why
    // not (EACCES for a file the user may not write).
    int Refusal() const { return refusal_; }
    bool Existed() const { return existed_; }
    // The file replaced: a symbolic link's target, else the path as given.
    const std::string& Path() const { return path_; }

    // Gives a new file what the file in its place keeps (above); a file that was
    // not there gets 0666 less the umask. 0 or the errno of the failed change.
    int Adopt(int fd) const;
    // Renames `made` (a file beside, once written and synced) into the place and
    // syncs the folder. 0 or the errno of the rename.
    int PutInPlace(const std::string& made) const;

private:
    std::string path_;
    bool existed_ = false;
    int refusal_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
};

// Writes data to a temporary file beside path (synced) and puts it in place as
// FileReplacement does; a symbolic link is written through to its target. False
// with the reason in *error ("the file is read-only" for a refused file).
bool ReplaceFileContent(const std::string& path, std::string_view data,
                        std::string* error = nullptr);

}  // namespace platform
