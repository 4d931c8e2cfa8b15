// Whose a replaced file is: a file the writer may not write stays as it was, a replaced
// one keeps its mode, its group where the writer is a member of it and its owner where
// the writer may keep it. Other users are this test's thread acting as them (as root).

#include "platform/fs/replace_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"

namespace platform {
namespace {

using support_test::ThreadCredentials;

constexpr uid_t kFirstOwner = 61001;
constexpr uid_t kWriter = 61002;
constexpr gid_t kShared = 61000;  // both users are members
constexpr gid_t kOther = 61003;   // the writer is not

TEST(ReplaceFileTest, AReplacedFileKeepsWhatItsWriterMayKeep) {
    struct Case {
        const char* what;
        bool otherUsers;  // needs root
        uid_t owner;      // of the earlier file; -1: the process's own
        gid_t group;
        mode_t mode;
        std::optional<uid_t> writer;  // the user who writes, a member of kShared; none: the process
        bool replaced;
        uid_t ownerAfter;  // -1: the process's own
        gid_t groupAfter;
    };
    const uid_t self = static_cast<uid_t>(-1);
    const gid_t own = static_cast<gid_t>(-1);
    const std::vector<Case> cases = {
        {"the writer's own file", false, self, own, 0640, {}, true, self, own},
        {"no write bit", false, self, own, 0444, {}, false, self, own},
        {"another user's file", true, kFirstOwner, kFirstOwner, 0644, kWriter, false, kFirstOwner,
         kFirstOwner},
        {"a file shared through a group", true, kFirstOwner, kShared, 0660, kWriter, true, kWriter,
         kShared},
        {"the writer's file in a group it is not a member of", true, kWriter, kOther, 0664, kWriter,
         true, kWriter, kWriter},
        {"another user's file written by root",
         true,
         kFirstOwner,
         kShared,
         0640,
         {},
         true,
         kFirstOwner,
         kShared},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.otherUsers && !ThreadCredentials::CanActAsOthers()) {
            skipped += std::string(c.what) + "; ";
            continue;
        }
        // Another user reaches a folder in /tmp, whatever $TMPDIR is.
        support_test::TempDir dir("vantor-test", "/tmp");
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0777), 0);
        const std::string path = dir.File("layout.dat");
        support_test::WriteFile(path, "earlier");
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        std::string error;
        bool written = false;
        {
            std::optional<ThreadCredentials> as;
            if (c.writer) as.emplace(ThreadCredentials::As(*c.writer, *c.writer, {kShared}));
            written = ReplaceFileContent(path, "new", &error);
        }
        EXPECT_EQ(written, c.replaced) << error;
        EXPECT_EQ(support_test::ReadFile(path), c.replaced ? "new" : "earlier");
        EXPECT_EQ(error, c.replaced ? "" : "the file is read-only");
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_uid, c.ownerAfter == self ? ::geteuid() : c.ownerAfter);
        EXPECT_EQ(st.st_gid, c.groupAfter == own ? ::getegid() : c.groupAfter);
        if (c.group == kShared && c.owner == kFirstOwner) {
            EXPECT_TRUE(support_test::ReadableAs(path, kFirstOwner, kFirstOwner, {kShared}));
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"layout.dat"});
    }
    if (!skipped.empty()) GTEST_SKIP() << "not root, so not acting as other users: " << skipped;
}

}  // namespace
}  // namespace platform
