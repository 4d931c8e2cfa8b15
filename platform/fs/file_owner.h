#pragma once
// Who a file belongs to and why this process may not use it, in the words a user reads:
// users and groups by name (the number only where the system knows no name), modes as
// `ls -l` shows them.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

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

}  // namespace platform
