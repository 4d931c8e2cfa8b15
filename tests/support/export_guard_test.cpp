// The C-export guard: every kind of throw ends in `failed` with its text, and
// a call that does not throw never reaches it.

#include "support/export_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "support/msg_error.h"

namespace {

// A MsgError and a std::exception pass their text to failed, and any other throw passes
// "unexpected failure". failed runs exactly once, and its -7 becomes the answer in place of the
// work's unreached 1.
TEST(ExportGuardTest, EachThrowReachesFailedWithItsTextAndAnswersItsFallback) {
    struct Case {
        const char* what;
        std::function<void()> raise;
        const char* text;
    };
    const Case cases[] = {
        {"system error", [] { throw support::MsgError("no such tank"); }, "no such tank"},
        {"std::exception", [] { throw std::runtime_error("disk full"); }, "disk full"},
        {"anything else", [] { throw 42; }, "unexpected failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int calls = 0;
        std::string seen;
        const int answer = support::GuardExport(
            [&] {
                c.raise();
                return 1;
            },
            [&](const char* text) {
                ++calls;
                seen = text;
                return -7;
            });
        EXPECT_EQ(answer, -7);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.text);

        // A void export runs its clean-up the same way.
        calls = 0;
        // The void form has no answer, so only the single call and its text are checked.
        support::GuardExport([&] { c.raise(); },
                             [&](const char* text) {
                                 ++calls;
                                 seen = text;
                             });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(seen, c.text);
    }
}

// Without a throw, the work's own value 5 comes back, and failed is never called in either form.
TEST(ExportGuardTest, WorkThatDoesNotThrowAnswersItselfAndSkipsFailed) {
    bool failedCalled = false;
    auto failed = [&](const char*) {
        failedCalled = true;
        return 0;
    };
    EXPECT_EQ(support::GuardExport([] { return 5; }, failed), 5);
    EXPECT_FALSE(failedCalled);

    bool ran = false;
    support::GuardExport([&] { ran = true; }, [&](const char*) { failedCalled = true; });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(failedCalled);
}

}  // namespace
