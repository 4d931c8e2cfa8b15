#pragma once
// Who a file belongs to and why this process may not use it, in the words a user reads:
// users and groups by name (the number only where the system knows no name), modes as
// `ls -l` shows them.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace platform {

std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);
// The name of the user this process acts as.
std::string ThisUserName();

// "-rw-r-----", "drwxrws---": type and rights as `ls -l` shows them.
std::string ModeText(mode_t mode);

// "owner alice, group vantor, mode -rw-r--r--".
std::string OwnershipText(const struct stat& st);

// Whether this process has the group among its groups (effective or supplementary).
bool InGroup(gid_t gid);

// "" when this process has the group. Else why not, for the user it acts as: "user alice
// is not in group vantor", or, when the group database lists the user in it (an
// `adduser alice vantor` this session predates), "user alice was added to group vantor
// and has not logged in again since".
std::string GroupAbsence(gid_t gid);

// "" when this process can open path for reading (and writing, when asked). Else why not:
// what the system said, and for a refusal the folder on the way that is closed to this
// user, or the file itself, with its owner, group and mode and, where its group's rights
// would let this user in, why the user lacks that group.
std::string WhyCannotOpen(const std::string& path, bool forWriting = false);

// A file the system shares with its group that this process could not open (error: the
// errno of the open), in the words of the system's fault lines: "File[<path>] owner[alice]
// group[vantor] mode[-rw-r--r--] user[vantor] -> Permission denied", for a missing file
// "File[<path>] missing, folder[<folder>] owner[..] group[..] mode[..] user[..] -> <cause>".
// cause replaces the system's text of the error where given. A refusal of a file that
// exists is followed by its remedy (GroupFileRemedy).
std::string GroupFileFault(const std::string& path, int error, std::string_view cause = {});

// "make it group vantor, mode 0660" where error refuses this process a file that exists: the
// group of its folder, which the system's folders (set-group-id) give what is made in them,
// may then use it whoever made it. "" otherwise.
std::string GroupFileRemedy(const std::string& path, int error);

}  // namespace platform
