/*
 * Tests the delayed-start program and the two functions it relies on. ParseSeconds turns a text
 * into seconds with C-style base prefixes, leading blanks and a sign, saturating at the 32-bit
 * maximum, and gives 0 for a null pointer. DelayMs multiplies by 1000 with 32-bit wraparound.
 * RunLatergo starts the built program with posix_spawn, collects its standard output through a
 * pipe, and times the whole run, so the program tests can check its usage text, exit status and
 * how long it waited.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/delayedstart/delay_args.h"

// The test's own environment, passed unchanged to the spawned program.
extern char** environ;

namespace {

struct ParseCase {
    const char* text;
    uint32_t seconds;
};

TEST(DelayedStartParse, ConvertsLikeA32BitUnsignedConversion) {
    // "0x" selects hex and a leading 0 selects octal, and parsing stops at the first digit the
    // base rejects. Magnitudes above 32 bits saturate to 0xFFFFFFFF before a minus sign applies,
    // so "-4294967296" stays at the maximum, while "-1" wraps to it.
    const ParseCase cases[] = {
        {"4", 4},
        {"0x10", 16},
        {"0X1f", 31},
        {"010", 8},
        {"08", 0},  // octal stops at the 8
        {"abc", 0},
        {"", 0},
        {"0", 0},
        {"0x", 0},  // no hex digit: the "0" alone is the number
        {"  \t7", 7},
        {"+3", 3},
        {"12abc", 12},
        {"-0", 0},
        {"-1", 0xFFFFFFFFu},
        {"-5", 0xFFFFFFFBu},
        {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 0xFFFFFFFFu},               // saturated
        {"99999999999999999999999", 0xFFFFFFFFu},  // saturated, far beyond 64 bits
        {"-4294967296", 0xFFFFFFFFu},              // saturated before the sign applies
        {"0x100000000", 0xFFFFFFFFu},
        {"037777777777", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latergo::ParseSeconds(c.text), c.seconds) << '"' << c.text << '"';
    }
    EXPECT_EQ(latergo::ParseSeconds(nullptr), 0u);
}

// The product is taken mod 2^32. For example, 4294968 * 1000 = 4294968000, and subtracting
// 4294967296 leaves 704. 2^31 * 1000 is a multiple of 2^32, so it gives 0, and 0xFFFFFFFF gives
// -1000, which is 0xFFFFFC18.
TEST(DelayedStartParse, MultipliesBy1000In32Bits) {
    const struct {
        uint32_t seconds;
        uint32_t ms;
    } cases[] = {
        {0, 0},
        {4, 4000},
        {4294967, 4294967000u},      // the largest that fits
        {4294968, 704},              // 4294968000 - 2^32: wrapped
        {0xFFFFFFFFu, 0xFFFFFC18u},  // "-1" and saturated values: -1000 in 32 bits
        {0x80000000u, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latergo::DelayMs(c.seconds), c.ms) << c.seconds;
    }
}

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::chrono::milliseconds elapsed{};
};

// The args are taken by value, so a.data() gives writable pointers that live until the spawn;
// posix_spawn needs the trailing null entry.
RunResult RunLatergo(std::vector<std::string> args) {
    const std::string program = std::string(VANTOR_DIST_DIR) + "/Latergo";
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its standard output into the pipe and does not hold the read end.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    RunResult r;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read sees end-of-file once the child exits; otherwise
    // the loop would block forever.
    close(fds[1]);
    EXPECT_EQ(rc, 0) << program;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    // exitCode stays -1 if the spawn failed, waitpid failed, or the child did not exit normally.
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        r.exitCode = WEXITSTATUS(status);
    }
    // The elapsed time covers the spawn and the reading as well as the wait.
    r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    return r;
}

TEST(DelayedStartProgram, WrongArgumentCountPrintsUsageWithoutWaiting) {
    // Both no arguments and two arguments give the usage line with exit status 0, and finish well
    // under the three seconds a 4-second sleep would pass.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"4", "5"}}) {
        const RunResult r = RunLatergo(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, "latergo 4 (for 4 second sleep)");
        EXPECT_LT(r.elapsed.count(), 3000);
    }
}

TEST(DelayedStartProgram, NoNumberReturnsAtOnceAndOneSecondWaits) {
    for (const char* arg : {"0", "abc"}) {
        const RunResult r = RunLatergo({arg});
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.out, "") << arg;
        EXPECT_LT(r.elapsed.count(), 3000) << arg;
    }
    // "1" must wait about a second; 990 ms leaves room for timer granularity.
    const RunResult r = RunLatergo({"1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GE(r.elapsed.count(), 990);
}

}  // namespace
