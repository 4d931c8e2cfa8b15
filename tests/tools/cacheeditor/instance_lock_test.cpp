// One cache editor per driver: the lock file in the runtime folder.

#include "tools/cacheeditor/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs/unique_fd.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"

namespace ulxgui {
namespace {

TEST(InstanceLock, OneHolderAtATimeAndTheFileGoesWithIt) {
    support_test::TempDir dir;
    const std::string path = dir.File("Dealer.loc");
    {
        CInstanceLock first;
        ASSERT_TRUE(first.TryLock(path));
        EXPECT_TRUE(std::filesystem::exists(path));
        CInstanceLock second;
        EXPECT_FALSE(second.TryLock(path));
        CInstanceLock other;
        EXPECT_TRUE(other.TryLock(dir.File("Other.loc")));
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.File("Other.loc")));
    // A refused lock deletes nothing of the holder's.
    CInstanceLock holder;
    ASSERT_TRUE(holder.TryLock(path));
    {
        CInstanceLock refused;
        EXPECT_FALSE(refused.TryLock(path));
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(InstanceLock, AFileLeftBehindIsEmptiedAndReused) {
    support_test::TempDir dir;
    const std::string path = dir.File("Dealer.loc");
    support_test::WriteFile(path, "left by an editor that died");
    CInstanceLock lock;
    ASSERT_TRUE(lock.TryLock(path));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(InstanceLock, ASymbolicLinkIsNoLock) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("target"), "keep");
    std::filesystem::create_symlink(dir.File("target"), dir.File("Dealer.loc"));
    CInstanceLock lock;
    EXPECT_FALSE(lock.TryLock(dir.File("Dealer.loc")));
    EXPECT_EQ(support_test::ReadFile(dir.File("target")), "keep");
    EXPECT_FALSE(lock.TryLock(""));
}

constexpr uid_t kFirst = 4301, kSecond = 4302;
constexpr gid_t kGroup = 4300;

// A runtime folder of the group's, with the given mode, holding the lock file as the
// first user's editor left it: "first" in it, with the given mode.
std::string LeftBehind(const support_test::TempDir& dir, mode_t folderMode, mode_t fileMode) {
    EXPECT_EQ(::chown(dir.Path().c_str(), 0, kGroup), 0);
    EXPECT_EQ(::chmod(dir.Path().c_str(), folderMode), 0);
    const std::string path = dir.File("Dealer.loc");
    support_test::WriteFile(path, "first");
    EXPECT_EQ(::chown(path.c_str(), kFirst, kGroup), 0);
    EXPECT_EQ(::chmod(path.c_str(), fileMode), 0);
    return path;
}

TEST(InstanceLock, AFileMadeHereIsGroupWritableWhateverTheUmask) {
    support_test::TempDir dir;
    const mode_t old = ::umask(077);
    {
        CInstanceLock lock;
        EXPECT_TRUE(lock.TryLock(dir.File("Dealer.loc")));
        struct stat st {};
        ASSERT_EQ(::stat(dir.File("Dealer.loc").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
    }
    ::umask(old);
}

// One desktop user's editor was killed: its lock file stays in the shared runtime folder.
// Another user of the group takes it unless an editor still holds it; a file it may only
// read is taken without being emptied.
TEST(InstanceLock, AnotherUsersFileLeftBehind) {
    if (!support_test::ThreadCredentials::CanActAsOthers()) GTEST_SKIP() << "needs root";
    struct Case {
        const char* name;
        mode_t mode;  // as the first user's editor left it
        bool held;    // its editor still runs
        bool taken;
    } cases[] = {
        {"made under umask 0022", 0640, false, true},
        {"group-writable", 0660, false, true},
        {"still held", 0660, true, false},
        {"still held, read-only", 0640, true, false},
        {"unreadable", 0600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support_test::TempDir dir;
        const std::string path = LeftBehind(dir, 02770, c.mode);
        platform::UniqueFd holder(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (c.held) {
            ASSERT_EQ(::flock(holder.Get(), LOCK_EX | LOCK_NB), 0);
        }
        {
            const auto second = support_test::ThreadCredentials::As(kSecond, kSecond, {kGroup});
            CInstanceLock lock;
            EXPECT_EQ(lock.TryLock(path), c.taken);
            if (c.taken) {
                // Held now: nobody else gets it.
                CInstanceLock other;
                EXPECT_FALSE(other.TryLock(path));
            }
        }
        if (c.taken) {
            EXPECT_FALSE(std::filesystem::exists(path));  // deleted at the end, as the holder
        } else {
            EXPECT_EQ(support_test::ReadFile(path), "first");
        }
    }
}

TEST(InstanceLock, AReadOnlyFileIsUsedAsItIs) {
    if (!support_test::ThreadCredentials::CanActAsOthers()) GTEST_SKIP() << "needs root";
    support_test::TempDir dir;
    // A runtime folder where the second user may not delete: the file stays and keeps
    // what it held.
    const std::string path = LeftBehind(dir, 0750, 0640);
    {
        const auto second = support_test::ThreadCredentials::As(kSecond, kSecond, {kGroup});
        CInstanceLock lock;
        EXPECT_TRUE(lock.TryLock(path));
        CInstanceLock other;
        EXPECT_FALSE(other.TryLock(path));
    }
    EXPECT_EQ(support_test::ReadFile(path), "first");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kFirst);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace ulxgui
