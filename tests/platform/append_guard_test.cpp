// The append guard: what was added after the noted end is cut off again unless
// kept, by CutBack() or at the end of the scope; a device or a pipe is left as
// it is; a cut that fails says so.

#include "platform/fs/append_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fs/fd_io.h"
#include "platform/fs/unique_fd.h"
#include "tests/fixtures/test_files.h"

namespace {

TEST(AppendGuard, WhatWasAddedGoesUnlessKept) {
    enum End { kKeep, kCutBack, kScope };
    const struct {
        const char* what;
        End end;
        const char* left;
    } cases[] = {
        {"kept", kKeep, "earlier\r\nadded\r\n"},
        {"cut back", kCutBack, "earlier\r\n"},
        {"neither, at the end of the scope", kScope, "earlier\r\n"},
    };
    support_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.File("lines.txt");
        support_test::WriteFile(path, "earlier\r\n");
        platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(fd.Valid());
        {
            platform::AppendGuard append(fd.Get());
            EXPECT_EQ(append.Length(), 9);
            ASSERT_TRUE(platform::WriteAll(fd.Get(), "added\r\n"));
            if (c.end == kKeep) append.Keep();
            if (c.end == kCutBack) {
                errno = ENOSPC;  // the failure that led to the cut
                EXPECT_TRUE(append.CutBack());
                EXPECT_EQ(errno, ENOSPC);
            }
        }
        EXPECT_EQ(support_test::ReadFile(path), c.left);
        // The next line goes where the file now ends.
        EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), static_cast<off_t>(std::string(c.left).size()));
    }
}

TEST(AppendGuard, ADeviceOrAPipeIsLeftAndAFailedCutIsTold) {
    platform::UniqueFd device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(device.Valid());
    platform::AppendGuard onDevice(device.Get());
    ASSERT_TRUE(platform::WriteAll(device.Get(), "added\r\n"));
    EXPECT_TRUE(onDevice.CutBack());

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    platform::UniqueFd in(ends[0]);
    platform::UniqueFd out(ends[1]);
    platform::AppendGuard onPipe(out.Get());
    EXPECT_EQ(onPipe.Length(), -1);
    ASSERT_TRUE(platform::WriteAll(out.Get(), "added"));
    EXPECT_TRUE(onPipe.CutBack());
    char read[8] = {};
    EXPECT_EQ(::read(in.Get(), read, sizeof read), 5);

    // A descriptor that may not change the file: the cut fails, with its reason.
    support_test::TempDir dir;
    const std::string path = dir.File("lines.txt");
    support_test::WriteFile(path, "earlier\r\n");
    platform::UniqueFd readOnly(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly.Valid());
    platform::AppendGuard cannotCut(readOnly.Get());
    errno = 0;
    EXPECT_FALSE(cannotCut.CutBack());
    EXPECT_NE(errno, 0);
}

}  // namespace
