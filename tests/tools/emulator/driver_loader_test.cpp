// Loading a driver library the emulator's way: exports, API level, refusals,
// start and stop; and the display name made from the file and the driver.

#include "tools/emulator/driver_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ui/message_box.h"
#include "tests/fixtures/drivers/ulx_test_probe.h"
#include "tests/fixtures/test_files.h"

namespace mirrex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace driverlayer::test;

class DriverLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetProbe(); }
    void TearDown() override { ResetProbe(); }
    platform::MessageBoxRecorder boxes_;
};

std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const DriverCall& c : RecordedCalls()) calls.push_back(c.call);
    return calls;
}

TEST_F(DriverLoaderTest, BindsTheExportsAndLearnsTheLevel) {
    struct Case {
        const char* variant;
        int level;
        std::vector<std::string> loadCalls;  // the driver's calls while loading
        bool callback, forward2, properties, version;
    } cases[] = {
        {"ulx_api100", 100, {}, false, false, true, false},
        // SetCallback without GetAPIVersion.
        {"ulx_callback_now", 101, {}, true, false, false, false},
        // GetAPIVersion's answer is taken whatever it is, ForwardTransaction2 or not.
        {"ulx_api101", 250, {"GetAPIVersion"}, true, false, false, true},
        {"ulx_recorder", 102, {"GetAPIVersion"}, true, true, true, true},
        {"ulx_api102_noft2", 102, {"GetAPIVersion"}, false, false, false, true},
        {"ulx_api103", 103, {"GetAPIVersion"}, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        ResetProbe();
        const std::string path = TestDriverPath(c.variant);
        {
            std::unique_ptr<DriverLoader> driver = DriverLoader::LoadDriverLibrary(path);
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(driver->ApiLevel(), c.level);
            EXPECT_EQ(Calls(), c.loadCalls);
            const DriverExports& e = driver->Exports();
            EXPECT_TRUE(e.executeService && e.stopService && e.getServiceName &&
                        e.forwardTransaction && e.isJobnoValid);
            EXPECT_EQ(e.setCallback != nullptr, c.callback);
            EXPECT_EQ(e.forwardTransaction2 != nullptr, c.forward2);
            EXPECT_EQ(e.properties != nullptr, c.properties);
            EXPECT_EQ(e.getAPIVersion != nullptr, c.version);
            EXPECT_TRUE(IsLibraryLoaded(path));
            ResetProbe();
            EXPECT_TRUE(driver->Start());
        }
        // Stopped, then freed.
        EXPECT_EQ(Calls(), (std::vector<std::string>{"ExecuteService", "StopService"}));
        EXPECT_FALSE(IsLibraryLoaded(path));
    }
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(DriverLoaderTest, RefusesWhatIsNoDriver) {
    support_test::TempDir dir;
    support_test::WriteFile(dir.File("text.so"), "not a library");
    struct Case {
        std::string path;
        const char* box;
    } cases[] = {
        {TestDriverPath("ulx_no_executeservice"), "This is not a Ulx File"},
        {TestDriverPath("ulx_no_stopservice"), "This is not a Ulx File"},
        {TestDriverPath("ulx_no_getservicename"), "This is not a Ulx File"},
        {TestDriverPath("ulx_no_forwardtransaction"), "This is not a Ulx File"},
        {TestDriverPath("ulx_no_isjobnovalid"), "This is not a Ulx File"},
        {dir.File("text.so"), "Could not load the Ulx file"},
        {dir.File("missing.so"), "Could not load the Ulx file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ResetProbe();
        boxes_.Clear();
        EXPECT_EQ(DriverLoader::LoadDriverLibrary(c.path), nullptr);
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.box);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        EXPECT_FALSE(IsLibraryLoaded(c.path));
        EXPECT_THAT(Calls(), IsEmpty());
    }
}

TEST_F(DriverLoaderTest, ARefusedStartIsNeverStopped) {
    const std::string path = TestDriverPath("ulx_nostart");
    {
        std::unique_ptr<DriverLoader> driver = DriverLoader::LoadDriverLibrary(path);
        ASSERT_NE(driver, nullptr);
        EXPECT_FALSE(driver->Start());
    }
    EXPECT_THAT(Calls(), ElementsAre("ExecuteService"));
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Ulx Did not load correctly.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "ERROR");
    EXPECT_FALSE(IsLibraryLoaded(path));
}

// The driver's cache "<driver>.$$$" is made at load, for the group (0660 whatever the umask),
// before the driver is first asked anything (GetAPIVersion), so that a desktop user trying the
// driver does not shut the engine out of it. A start the driver refuses, by 0 or a throw, takes
// it away again while it is empty.
TEST_F(DriverLoaderTest, TheLoadMakesTheDriversCacheAndARefusedStartTakesItAway) {
    struct Case {
        const char* name;
        const char* variant;
        int start;  // ExecuteService: -1 the driver's own answer, 2 throws
        bool cacheAfter;
    } cases[] = {
        {"a driver that starts", "ulx_recorder", -1, true},
        {"a driver that refuses", "ulx_nostart", -1, false},
        {"a driver that throws", "ulx_recorder", 2, false},
    };
    support_test::TempDir dir;
    const std::string cache = dir.File("Dealer.$$$");
    const mode_t umask = ::umask(0077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProbe();
        const std::string path = dir.File("Dealer.so");
        std::filesystem::copy_file(TestDriverPath(c.variant), path,
                                   std::filesystem::copy_options::overwrite_existing);
        ::unlink(cache.c_str());
        std::vector<bool> there;  // at each call of the driver
        SetProbeHook([&](const DriverCall& call, int own) -> int {
            there.push_back(::access(cache.c_str(), F_OK) == 0);
            if (call.call == "ExecuteService" && c.start == 2) throw 7;
            return own;
        });
        {
            std::unique_ptr<DriverLoader> driver = DriverLoader::LoadDriverLibrary(path);
            ASSERT_NE(driver, nullptr);
            EXPECT_EQ(driver->Start(), c.cacheAfter);
            ASSERT_FALSE(there.empty());
            EXPECT_THAT(there, ::testing::Each(true));
            struct stat st {};
            ASSERT_EQ(::stat(cache.c_str(), &st) == 0, c.cacheAfter);
            if (c.cacheAfter) {
                EXPECT_EQ(st.st_mode & 07777, 0660u);
            }
        }
        EXPECT_EQ(::access(cache.c_str(), F_OK) == 0, c.cacheAfter);
    }
    ::umask(umask);
}

TEST_F(DriverLoaderTest, AThrowFromADriverCallIsShownAndTheRunGoesOn) {
    SetProbeHook([](const DriverCall& call, int answer) -> int {
        if (call.call == "ExecuteService") return answer;
        throw std::runtime_error("driver fault");
    });
    std::unique_ptr<DriverLoader> driver =
        DriverLoader::LoadDriverLibrary(TestDriverPath("ulx_recorder"));
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->ApiLevel(), 101);  // as if it had no GetAPIVersion
    ASSERT_TRUE(driver->Start());
    EXPECT_EQ(driver->ServiceName(), "");
    driver->Properties();
    driver->Stop();
    EXPECT_THAT(boxes_.Texts(),
                ElementsAre("The Ulx failed in [GetAPIVersion]: it threw an exception",
                            "The Ulx failed in [GetServiceName]: it threw an exception",
                            "The Ulx failed in [Properties]: it threw an exception",
                            "The Ulx failed in [StopService]: it threw an exception"));

    // A throw from ExecuteService is its refusal.
    ResetProbe();
    boxes_.Clear();
    SetProbeHook([](const DriverCall&, int) -> int { throw 7; });
    driver = DriverLoader::LoadDriverLibrary(TestDriverPath("ulx_api100"));
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->Start());
    EXPECT_THAT(boxes_.Texts(), ElementsAre("Ulx Did not load correctly."));
}

TEST(MirrexDisplayName, PutsTheFileNameBeforeUlx) {
    struct Case {
        const char* file;
        const char* service;
        const char* shown;
    } cases[] = {
        {"/opt/vantor/Dealer.dll", "Generic Ulx driver", "Dealer Ulx driver"},
        // The text before "Ulx" already is the file's name.
        {"/opt/vantor/Dealer.so", "Dealer Ulx driver", "Dealer Ulx driver"},
        // No "Ulx" (the search is case-sensitive): the file name directly before the name.
        {"Dealer.so", "Generic ULX driver", "DealerGeneric ULX driver"},
        {"Dealer.so", "", "Dealer"},
        // "Ulx" at the start, or after one character: nothing before it to replace.
        {"Dealer.so", "Ulx driver", "DealerUlx driver"},
        {"Dealer.so", "AUlx", "DealerAUlx"},
        // The extension is what follows the last '.'.
        {"/x/a.b.so", "Some Ulx", "a.b Ulx"},
        {"/x/NoExtension", "Other Ulx", "NoExtension Ulx"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MakeDisplayName(c.file, c.service), c.shown) << c.file << " / " << c.service;
    }
}

}  // namespace
}  // namespace mirrex
