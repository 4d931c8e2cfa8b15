// One cache editor per driver: the lock file in the runtime folder.

#include "tools/cacheeditor/instance_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/test_files.h"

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

}  // namespace
}  // namespace ulxgui
