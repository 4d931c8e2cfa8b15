// The rule a client's key file is held to, told for every refusal with its owner and group
// by name: a second PC's desktop user learns which file, whose it is and why it is refused
// (not in the key's group, or not logged in again since being added to it).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/com/rpc_transport.h"
#include "platform/fs/file_owner.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"

namespace platform::rpc {
namespace {

using support_test::NamedIds;
using support_test::ThreadCredentials;

// A key of 64 hex characters and a newline; the cases that accept it expect 32 bytes loaded from
// it.
constexpr char kKey[] = "3c1f0e9a8b7d6c5e4f3a2b1c0d9e8f7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e\n";
// Every refusal ends with this text after one space, so it must match the loader's wording
// exactly.
constexpr char kRule[] =
    "A client's key must belong to root or the running user, with mode 0600, or 0640 and a group "
    "the running "
    "user is in; others may not read it.";

TEST(RpcKeyFile, EveryRefusalOfAClientsKeyNamesOwnerGroupAndTheRule) {
    const auto found = NamedIds::Find();
    // The cases change files to root, the desktop user, another user and several named groups, so
    // the test is skipped when those ids are not found.
    if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
    const NamedIds ids = *found;
    const std::string user = UserName(ids.desktopUser);
    const auto name = [](gid_t g) { return GroupName(g); };
    support_test::TempDir dir;
    // The key file sits directly in this directory, which others may enter, so only the file's own
    // owner, group and mode decide the cases that use it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string closed = dir.File("closed");
    // Made 0700 here, but every case first resets it to root, the system's group and 02770, which
    // the last refusal shows as drwxrws---.
    ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);
    const std::string key = dir.File("remote.key");
    const std::string hidden = closed + "/remote.key";
    // The session's groups: without the system's group the user cannot enter the closed folder, so
    // the last case is refused before the file's own mode is looked at.
    const std::vector<gid_t> member = {ids.sessionGroup, ids.systemGroup};
    const std::vector<gid_t> notMember = {ids.sessionGroup};
    struct Case {
        const char* name;
        const std::string* path;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<gid_t> groups;  // the session's
        // Built with the group and user names looked up at run time, so the expected text follows
        // the base system's names.
        std::string refusal;        // after "key file <path> "; "" where the key is taken
    } cases[] = {
        {"the user's", &key, ids.desktopUser, ids.sessionGroup, 0600, member, ""},
        {"root's, for the system's group", &key, 0, ids.systemGroup, 0640, member, ""},
        {"root's, for a group the user is not in", &key, 0, ids.foreignGroup, 0640, member,
         "(owner root, group " + name(ids.foreignGroup) + ", mode 0640) is readable by group " +
             name(ids.foreignGroup) + ": user " + user + " is not in group " +
             name(ids.foreignGroup) + "."},
        {"root's, for a group the user joined after logging in", &key, 0, ids.listedGroup, 0640,
         member,
         "(owner root, group " + name(ids.listedGroup) + ", mode 0640) is readable by group " +
             name(ids.listedGroup) + ": user " + user + " was added to group " +
             name(ids.listedGroup) + " and has not logged in again since."},
        {"root's alone", &key, 0, 0, 0600, member,
         "(owner root, group " + name(0) + ", mode 0600) can be read by root alone."},
        {"root's, others may read it", &key, 0, ids.systemGroup, 0644, member,
         "(owner root, group " + name(ids.systemGroup) + ", mode 0644) is open to others."},
        {"the user's, everyone may write it", &key, ids.desktopUser, ids.sessionGroup, 0666, member,
         "(owner " + user + ", group " + name(ids.sessionGroup) +
             ", mode 0666) is open to others."},
        {"root's, the group may write it", &key, 0, ids.systemGroup, 0660, member,
         "(owner root, group " + name(ids.systemGroup) + ", mode 0660) lets group " +
             name(ids.systemGroup) + " do more than read it."},
        {"another user's", &key, ids.otherUser, ids.systemGroup, 0640, member,
         "(owner " + UserName(ids.otherUser) + ", group " + name(ids.systemGroup) +
             ", mode 0640) belongs to user " + UserName(ids.otherUser) + ", not to root or user " +
             user + "."},
        {"in the system's folder, not in its group", &hidden, 0, ids.systemGroup, 0640, notMember,
         "cannot be reached: folder " + closed + " (owner root, group " + name(ids.systemGroup) +
             ", mode drwxrws---) is closed to user " + user + ": user " + user +
             " is not in group " + name(ids.systemGroup) + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before the chown and chmod of the key, which need root; they run
        // before the thread's credentials are switched.
        ASSERT_EQ(::chown(closed.c_str(), 0, ids.systemGroup), 0);
        ASSERT_EQ(::chmod(closed.c_str(), 02770), 0);
        // Written again for each case, because each case unlinks it at the end.
        support_test::WriteFile(*c.path, kKey);
        ASSERT_EQ(::chown(c.path->c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(c.path->c_str(), c.mode), 0);
        std::vector<uint8_t> loaded;
        std::string why;
        bool taken;
        {
            const auto as = ThreadCredentials::As(ids.desktopUser, ids.sessionGroup, c.groups);
            // Loaded as a client's key, which is the use the rule in kRule describes.
            taken = LoadPskKeyFile(*c.path, &loaded, &why, KeyUse::kConnect);
        }
        if (c.refusal.empty()) {
            EXPECT_TRUE(taken) << why;
            EXPECT_EQ(loaded.size(), 32u);
        } else {
            EXPECT_FALSE(taken);
            // The message is "key file", the path, the case's refusal and the rule, each separated
            // by one space.
            EXPECT_EQ(why, "key file " + *c.path + " " + c.refusal + " " + kRule);
        }
        ::unlink(c.path->c_str());
    }
}

}  // namespace
}  // namespace platform::rpc
