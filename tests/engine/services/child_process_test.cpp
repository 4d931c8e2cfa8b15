/*
 * Tests CChildList and ReapIfEnded with real forked children. One child blocks on a pipe until the
 * test closes the write end; the other is already collected by waitpid before the list sees it. In
 * both cases the list's Count must fall to zero once the child is gone, whoever reaped it.
 */
#include "engine/services/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that ends once the returned descriptor is closed.
pid_t StartChildUntilClosed(int* release) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    // The child closes its copy of the write end first; otherwise its own open writer would keep
    // read from ever seeing end-of-file.
    if (pid == 0) {
        ::close(fds[1]);
        char byte;
        // read returns 0 once every write end is closed, or -1 on error; either ends the loop.
        // _exit then leaves the forked copy without running the test program's exit handlers.
        while (::read(fds[0], &byte, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(fds[0]);
    *release = fds[1];
    return pid;
}

// Calls ReapEnded up to `tries` times, sleeping 2 ms between them, so 1000 tries give the child
// about 2 s to end.
bool ReapedWithin(engine::CChildList& children, int tries) {
    for (int i = 0; i < tries && children.Count() > 0; ++i) {
        children.ReapEnded();
        if (children.Count() > 0) ::usleep(2000);
    }
    return children.Count() == 0;
}

TEST(ChildListTest, KeepsARunningChildAndReapsItOnceEnded) {
    int release = -1;
    const pid_t pid = StartChildUntilClosed(&release);
    ASSERT_GT(pid, 0);
    engine::CChildList children;
    children.Add(pid);
    // The child still blocks on the pipe, so a reap pass must keep it.
    children.ReapEnded();
    EXPECT_EQ(children.Count(), 1u);

    ::close(release);
    EXPECT_TRUE(ReapedWithin(children, 1000));
    // Reaped by the list: nothing is left for anyone else to wait for.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

TEST(ChildListTest, ChildReapedElsewhereCountsAsEnded) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
    // The pid was already collected here, and ReapIfEnded still reports it as ended.
    EXPECT_TRUE(engine::ReapIfEnded(pid));
    engine::CChildList children;
    children.Add(pid);
    children.ReapEnded();
    EXPECT_EQ(children.Count(), 0u);
}

}  // namespace
