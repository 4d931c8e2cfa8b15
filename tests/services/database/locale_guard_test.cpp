// The locale guard: after another plug-in has switched the process to a
// decimal-comma locale, the next request resets it, logs the reset once, and
// its volume texts keep the decimal point.

#include "services/database/locale_guard.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <memory>

#include "hubro_test_support.h"
#include "platform/dynlib/dynamic_library.h"
#include "services/database/service_bus_callback.h"

namespace {

using hubro_test::Cat;
using hubro_test::RecordingHandlers;
using hubro_test::ScopedTestLog;
using hubro_test::ValidationFrame;

// The switcher plug-in built beside the tests; it changes the whole process's locale from a thread
// of its own, as a careless plug-in would.
const std::string kSwitcher =
    std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/hubro_locale_switcher.so";

class HubroLocaleGuardTest : public ::testing::Test {
protected:
    // RestoreLocale runs while the switcher is still loaded, because it drops the locale holder
    // that the library owns. Then "C" is set so that the next test starts from the default
    // whatever happened here.
    void TearDown() override {
        if (switcher_) {
            if (auto* restore = Fn<void()>("RestoreLocale")) restore();
            switcher_.reset();
        }
        std::setlocale(LC_ALL, "C");
    }

    template <typename F>
    F* Fn(const char* name) {
        // Callers treat a null result as a missing symbol and test it before calling.
        return switcher_->SymbolAs<F*>(name);
    }

    // Another plug-in switches the process; false (with reason_) when the
    // machine has no decimal-comma locale.
    bool SwitchProcessLocale() {
        std::string error;
        switcher_ = platform::DynamicLibrary::Open(kSwitcher, &error);
        EXPECT_NE(switcher_, nullptr) << error;
        if (!switcher_) return false;
        auto* fn = Fn<const char*()>("SwitchToDecimalCommaLocale");
        EXPECT_NE(fn, nullptr);
        // An empty name means the machine has no decimal-comma locale. The reason is read before
        // returning false so that the test can skip with it.
        if (!fn || !*fn()) {
            if (auto* why = Fn<const char*()>("DecimalCommaReason")) reason_ = why();
            return false;
        }
        // The name setlocale reports after the switch, which the expected reset line quotes in its
        // was[...] field.
        switched_ = std::setlocale(LC_ALL, nullptr);
        return true;
    }

    std::unique_ptr<platform::DynamicLibrary> switcher_;
    std::string switched_;
    std::string reason_;
};

TEST_F(HubroLocaleGuardTest, RequestAfterADecimalCommaSwitchResetsAndKeepsTheDecimalPoint) {
    ScopedTestLog log;
    if (!SwitchProcessLocale()) GTEST_SKIP() << reason_;
    const std::string switched = switched_;
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 12.5);
    // This proves the switch reached this thread's formatting: 12.5 prints as "12,50".
    ASSERT_STREQ(probe, "12,50");

    RecordingHandlers handlers;
    std::array<uint8_t, 256> reply{};
    // This is a tank validation request: tank 7 in two bytes, volume bytes that the handler call
    // shows arriving as "12.50", and ten zero bytes.
    std::vector<uint8_t> frame =
        ValidationFrame(0x0C, Cat({{7, 0}, {0x50, 0x12, 0x00, 0x00}, std::vector<uint8_t>(10, 0)}));
    hubro::DispatchServiceFrame(handlers, frame.data(), reply.data());
    EXPECT_EQ(handlers.calls, std::vector<std::string>{"IsTankValid(7,12.50)"});
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    std::snprintf(probe, sizeof probe, "%.2f", 12.5);
    EXPECT_STREQ(probe, "12.50");

    // One line for the reset of all categories; the request line names the locale it found.
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "*-HubroS: error[Setting locale to default[C]] category[LC_ALL] was[\"" +
                      switched + "\"]",
                  "c-HubroS: cb[TankValidation] locale[" + switched + "]",
              }));

    // The next request finds "C" and logs no reset.
    hubro::DispatchServiceFrame(handlers, frame.data(), reply.data());
    // Only the second request line is added, so there are three lines and no second reset.
    EXPECT_EQ(log.Lines().size(), 3u);
}

TEST_F(HubroLocaleGuardTest, OneCategoryOffIsResetThroughAll) {
    ScopedTestLog log;
    if (!SwitchProcessLocale()) GTEST_SKIP() << reason_;
    std::setlocale(LC_ALL, "C");
    // Only LC_NUMERIC differs from "C", so LC_ALL now reports a composite name, and that is what
    // the reset line must quote.
    ASSERT_NE(std::setlocale(LC_NUMERIC, switched_.c_str()), nullptr);
    const std::string all = std::setlocale(LC_ALL, nullptr);

    // The guard is called directly, with no request, to show that a single changed category
    // triggers the reset of all of them.
    hubro::GuardProcessLocale();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(log.Lines(), std::vector<std::string>{
                               "*-HubroS: error[Setting locale to default[C]] category[LC_ALL] "
                               "was[\"" +
                               all + "\"]"});
}

TEST_F(HubroLocaleGuardTest, CategoriesAreNamedByTheServiceNumbers) {
    const char* expected[] = {"LC_ALL",      "LC_COLLATE", "LC_CTYPE",
                              "LC_MONETARY", "LC_NUMERIC", "LC_TIME"};
    // Service numbers 0 to 5 name the categories in this order; 6 and -1 fall outside and read
    // "unknown".
    for (int i = 0; i < hubro::kLocaleCategoryCount; ++i)
        EXPECT_STREQ(hubro::LocaleCategoryName(i), expected[i]);
    EXPECT_STREQ(hubro::LocaleCategoryName(6), "unknown");
    EXPECT_STREQ(hubro::LocaleCategoryName(-1), "unknown");
    // Nothing loaded the switcher here, so category 0 still reads "C" and needs no reset.
    EXPECT_FALSE(hubro::CheckLocaleCategory(9));
    EXPECT_FALSE(hubro::CheckLocaleCategory(0));  // already "C"
}

}  // namespace
