// The emulator's main dialog, offscreen, against the test drivers: title,
// info and the part-number edit by API level, the texts each export receives,
// the job-number test plain and through the callback, properties.

#include "tools/emulator/mirrex_dlg.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/fs/file_owner.h"
#include "platform/log/log_hook.h"
#include "support/file_version.h"
#include "tests/fixtures/drivers/ulx_test_probe.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/tools/qt_tool_test.h"
#include "tools/cachefile/cache_record.h"
#include "tools/emulator/driver_loader.h"

namespace mirrex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using namespace driverlayer::test;
using tools_test::BoxSpy;
using tools_test::ShownBox;

// The dialog is built on a reference to the loaded driver (`*driver_`). For that reason dialog_ is
// always destroyed before driver_, in Open as well as in TearDown.
class MirrexDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        tools_test::App();
        ResetProbe();
    }
    void TearDown() override {
        dialog_.reset();
        driver_.reset();
        ResetProbe();
    }

    // Loads and starts the variant and makes the dialog for it.
    CMirrexDlg& Open(const std::string& variant) {
        dialog_.reset();
        driver_.reset();
        // Each Open loads a fresh library through DriverLoader. A null result fails the test
        // through the EXPECT on the next line.
        driver_ = DriverLoader::LoadDriverLibrary(TestDriverPath(variant));
        EXPECT_NE(driver_, nullptr);
        EXPECT_TRUE(driver_->Start());
        dialog_ = std::make_unique<CMirrexDlg>(*driver_, variant + " Ulx");
        // The probe is cleared after loading, starting and building the dialog. The recorded calls
        // then hold only what the test's clicks cause, not the GetAPIVersion or GetServiceName
        // calls made during setup.
        ResetProbe();
        return *dialog_;
    }
    template <class W>
    W* Control(int id) const {
        // For example, id 1016 looks up the child named "id1016". A missing control is reported
        // with its id and yields null.
        W* w = dialog_->findChild<W*>(QStringLiteral("id%1").arg(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    void Type(int id, const char* text) {
        Control<QLineEdit>(id)->setText(QString::fromUtf8(text));
    }
    // This fills the job edit 1010 and sets the callback checkbox 1017 before clicking 1011. The
    // checkbox therefore decides between the plain test and the callback test.
    void TestJob(const char* job, bool callback) {
        Type(1010, job);
        Control<QCheckBox>(1017)->setChecked(callback);
        Control<QPushButton>(1011)->click();
    }
    // Calls of one entry point with their texts.
    std::vector<std::vector<std::string>> Texts(const std::string& call) const {
        std::vector<std::vector<std::string>> out;
        for (const DriverCall& c : RecordedCalls())
            if (c.call == call) out.push_back(c.texts);
        return out;
    }

    BoxSpy boxes_;
    std::unique_ptr<DriverLoader> driver_;
    std::unique_ptr<CMirrexDlg> dialog_;
};

// PRIxPTR prints lower-case hex without a "0x" prefix. A missing export (null) prints as "0",
// which is the form the dialog's info label is expected to show.
std::string Hex(void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(address));
    return text;
}

TEST_F(MirrexDlgTest, ShowsTheDriverItsExportsAndItsLevel) {
    // `level` is the API level the dialog is expected to show, and `partNo` is whether the
    // part-number edit 1016 is enabled. In this table only the level-100 and level-101 drivers
    // leave it disabled.
    struct Case {
        const char* variant;
        int level;
        bool partNo;
    } cases[] =
        {
            {"ulx_api100", 100, false},  {"ulx_callback_now", 101, false},
            {"ulx_recorder", 102, true}, {"ulx_api103", 103, true},
            {"ulx_api101", 250, true},  // GetAPIVersion's answer, whatever it is
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        CMirrexDlg& d = Open(c.variant);
        EXPECT_EQ(d.windowTitle().toStdString(), "Mirrex Ulx 1.xx link tester v[" +
                                                     support::GetFileVersionString(nullptr) +
                                                     "] -> [" + c.variant + " Ulx]");
        EXPECT_EQ(Control<QLineEdit>(1016)->isEnabled(), c.partNo);
        EXPECT_FALSE(d.windowIcon().isNull());

        // The nine entries in the dialog's order, each at its address, 0 when missing.
        void* handle = dlopen(TestDriverPath(c.variant).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        std::string expected =
            std::string(c.variant) + " Ulx\nUlx Api [" + std::to_string(c.level) + "]\n\n";
        for (const char* name : {"ExecuteService", "StopService", "SetCallback", "GetServiceName",
                                 "ForwardTransaction", "ForwardTransaction2", "IsJobnoValid",
                                 "Properties", "GetAPIVersion"}) {
            expected += std::string(name) + " @[" + Hex(dlsym(handle, name)) + "]\n";
        }
        // This releases the reference dlopen added, leaving the library loaded through the
        // loader's own handle.
        dlclose(handle);
        EXPECT_EQ(Control<QLabel>(1015)->text().toStdString(), expected);
    }
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(MirrexDlgTest, SendsTheTypedTransactionAsTheLevelSays) {
    // These are the texts typed into the twelve fields. In the sent texts, commas in the last two
    // fields become dots ("12,5" becomes "12.5", "1,000,5" becomes "1.000.5"). The commas in
    // "J,1", "Doe, John" and "Oil, 5W30" are sent unchanged.
    const std::vector<std::string> typed = {"T1", "J,1", "240101",    "120000", "U7",   "Doe, John",
                                            "2",  "3",   "Oil, 5W30", "P-9",    "12,5", "1,000,5"};
    const std::vector<std::string> twelve = {"T1",        "J,1",       "240101", "120000",
                                             "U7",        "Doe, John", "2",      "3",
                                             "Oil, 5W30", "P-9",       "12.5",   "1.000.5"};
    std::vector<std::string> eleven = twelve;
    // Index 9 is "P-9", typed into the part-number edit 1016. It is the only text dropped for
    // ForwardTransaction.
    eleven.erase(eleven.begin() + 9);  // no part number
    struct Case {
        const char* variant;
        const char* call;
        std::vector<std::string> texts;
    } cases[] = {
        {"ulx_recorder", "ForwardTransaction2", twelve},
        // Only level 102 itself uses ForwardTransaction2.
        {"ulx_api103", "ForwardTransaction", eleven},
        {"ulx_callback_now", "ForwardTransaction", eleven},
        // Level 102 without ForwardTransaction2: the eleven texts.
        {"ulx_api102_noft2", "ForwardTransaction", eleven},
    };
    // ids[i] is the field that receives typed[i], so 1016 sits at index 9, matching the
    // part-number position in `twelve`.
    const int ids[] = {1000, 1001, 1002, 1007, 1012, 1013, 1003, 1008, 1004, 1016, 1005, 1009};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        Open(c.variant);
        for (size_t i = 0; i < typed.size(); ++i) Type(ids[i], typed[i].c_str());
        Control<QPushButton>(1006)->click();
        // One click on 1006 must make exactly one recorded driver call, whichever of the two
        // exports the level picks.
        ASSERT_EQ(RecordedCalls().size(), 1u);
        EXPECT_EQ(RecordedCalls()[0].call, c.call);
        EXPECT_EQ(RecordedCalls()[0].texts, c.texts);
    }
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

// A desktop user (umask 0022) tries the site's driver with Send Transaction while the dealer
// side refuses: the driver's cache it makes is the group's, so the engine's user keeps its own
// refused hand-overs in it afterwards; one it cannot open is told, not dropped.
TEST_F(MirrexDlgTest, SendTransactionOfADesktopUserLeavesACacheTheEngineKeepsUsing) {
    const auto found = support_test::NamedIds::Find();
    // Changing file owners and switching thread credentials needs root and the named system users
    // and groups, so the test is skipped without them.
    if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
    const support_test::NamedIds ids = *found;
    using support_test::ThreadCredentials;
    support_test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string site = dir.File("site"), run = dir.File("run");
    for (const std::string& folder : {site, run}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chown(folder.c_str(), 0, ids.systemGroup), 0);
        // The setgid bit in 02770 makes files created in the folders take the folder's group,
        // systemGroup.
        ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
    }
    ::setenv("VANTOR_RUNDIR", run.c_str(), 1);
    std::filesystem::copy_file(TestDriverPath("ulx_caching"), site + "/Dealer.so");
    // The desktop umask would normally leave new files 0644. The later check for 0660 therefore
    // shows the driver sets the cache's mode itself, and the old mask is kept for restoring
    // afterwards.
    const mode_t umask = ::umask(0022);
    {
        // The desktop user loads the driver (which makes its cache) and sends TransNo 1.
        const auto desktop = ThreadCredentials::As(ids.desktopUser, ids.sessionGroup,
                                                   {ids.sessionGroup, ids.systemGroup});
        driver_ = DriverLoader::LoadDriverLibrary(site + "/Dealer.so");
        ASSERT_NE(driver_, nullptr);
        ASSERT_TRUE(driver_->Start());
        dialog_ = std::make_unique<CMirrexDlg>(*driver_, "Dealer Ulx");
        Type(1000, "1");
        Control<QPushButton>(1006)->click();
    }
    {
        // The engine user is only in systemGroup. It can append to a cache owned by the desktop
        // user only because the file is group systemGroup with group write.
        const auto engine =
            ThreadCredentials::As(ids.engineUser, ids.systemGroup, {ids.systemGroup});
        Type(1000, "3");
        Control<QPushButton>(1006)->click();
    }
    ::umask(umask);
    const std::string cache = site + "/Dealer.$$$";
    struct stat st {};
    ASSERT_EQ(::stat(cache.c_str(), &st), 0);
    // This is the mode and group the engine user needs; ownership stays with the desktop user who
    // created the file.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(st.st_gid, ids.systemGroup);
    EXPECT_EQ(st.st_uid, ids.desktopUser);
    std::vector<std::string> kept;
    // Each cache line is parsed and its TransNo kept. Both refused hand-overs, 1 from the desktop
    // user and 3 from the engine user, must be there in order.
    for (const std::string& line : support_test::ReadLines(cache))
        kept.push_back(cachefile::ParseCacheLine(line).TransNo);
    EXPECT_THAT(kept, ElementsAre("1", "3"));

    // A cache an earlier version left 0644: the driver, which keeps no log, tells it in the
    // log of the program that loaded it (the engine's, through the log hook it installs).
    ASSERT_EQ(::chmod(cache.c_str(), 0644), 0);
    // The vector is static so the lambda, which has no captures, can reach it. It is cleared in
    // case the test body runs again in the same process.
    static std::vector<std::string> hosted;
    hosted.clear();
    const platform::LogHook previous = platform::SetLogHook([](char category, const char* text) {
        hosted.push_back(std::string(1, category) + "-" + text);
    });
    {
        const auto engine =
            ThreadCredentials::As(ids.engineUser, ids.systemGroup, {ids.systemGroup});
        Type(1000, "4");
        Control<QPushButton>(1006)->click();
    }
    // The earlier hook is put back before the assertions, so a failing check cannot leave this
    // test's hook in place.
    platform::SetLogHook(previous);
    ::unsetenv("VANTOR_RUNDIR");
    // The cache still has its two lines, so TransNo 4 was not appended.
    EXPECT_EQ(support_test::ReadLines(cache).size(), 2u);
    ASSERT_EQ(hosted.size(), 2u);
    // The first log line reports the failed add after its retries. The Trid between the brackets
    // varies, so only the start and end are checked.
    EXPECT_TRUE(hosted[0].starts_with("*-Cache: Add Transaction[4] to cache file with Trid["))
        << hosted[0];
    EXPECT_TRUE(hosted[0].ends_with("] Try[3] -> Could not open cache file -> FAILED"))
        << hosted[0];
    // The second line names owner, group, mode and user, and the remedy. All names come from the
    // platform lookups, so the expectation holds for any system's ids.
    EXPECT_EQ(hosted[1],
              "*-Cache: File[" + cache + "] owner[" + platform::UserName(ids.desktopUser) +
                  "] group[" + platform::GroupName(ids.systemGroup) + "] mode[-rw-r--r--] user[" +
                  platform::UserName(ids.engineUser) + "] -> Permission denied -> make it group " +
                  platform::GroupName(ids.systemGroup) + ", mode 0660, then send TransNo[4] again");
    EXPECT_THAT(boxes_.Texts(), IsEmpty());
}

TEST_F(MirrexDlgTest, ThePlainJobTestShowsTheAnswerInTheDialogsBoxes) {
    CMirrexDlg& d = Open("ulx_recorder");
    int answer = 1;
    // The hook replaces the result the driver gives for IsJobnoValid and leaves every other call's
    // own result as it is. `answer` is read on each call, so changing it between tests changes the
    // verdict.
    SetProbeHook([&](const DriverCall& call, int own) {
        return call.call == "IsJobnoValid" ? answer : own;
    });
    TestJob("W100-1", false);
    answer = 0;
    TestJob("W100-2", false);
    // Every plain test first unregisters any callback.
    EXPECT_THAT(Texts("SetCallback"), ElementsAre(ElementsAre("(null)"), ElementsAre("(null)")));
    EXPECT_THAT(Texts("IsJobnoValid"), ElementsAre(ElementsAre("W100-1"), ElementsAre("W100-2")));
    const std::vector<ShownBox> boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "This Jobnumber is VALID");
    // A valid verdict shows a plain MB_OK box; NOTVALID adds MB_ICONERROR. Both boxes are owned by
    // the dialog.
    EXPECT_EQ(boxes[0].flags, platform::MB_OK);
    EXPECT_EQ(boxes[1].text, "This Jobnumber is NOTVALID");
    EXPECT_EQ(boxes[1].flags, platform::MB_OK | platform::MB_ICONERROR);
    for (const ShownBox& b : boxes) {
        EXPECT_EQ(b.caption, "Job number validation");
        EXPECT_EQ(b.owner, &d);
    }

    // A driver without SetCallback is only asked.
    Open("ulx_api100");
    TestJob("W1", false);
    EXPECT_THAT(Texts("SetCallback"), IsEmpty());
    EXPECT_THAT(Texts("IsJobnoValid"), ElementsAre(ElementsAre("W1")));
}

TEST_F(MirrexDlgTest, WhatTheDriverThrowsIsShownAsNotValid) {
    CMirrexDlg& d = Open("ulx_throw");
    // The job text's prefix picks what ulx_throw throws, and each throw is shown as NOTVALID with
    // the text it carried. An unrecognised job gives an empty t[]. The "%s %n" case shows the
    // thrown text is displayed literally and never used as a format string.
    const std::pair<const char*, const char*> cases[] = {
        {"text:Dealer system offline",
         "This Jobnumber is NOTVALID, e[CString] t[Dealer system offline]"},
        {"chars:", "This Jobnumber is NOTVALID, e[CString] t[the driver's C text]"},
        {"exception:no such job", "This Jobnumber is NOTVALID, e[CString] t[no such job]"},
        {"anything else", "This Jobnumber is NOTVALID, e[CString] t[]"},
        {"text:100%s %n", "This Jobnumber is NOTVALID, e[CString] t[100%s %n]"},
    };
    for (const auto& [job, box] : cases) {
        boxes_.Clear();
        TestJob(job, false);
        ASSERT_EQ(boxes_.Boxes().size(), 1u) << job;
        const ShownBox b = boxes_.Boxes()[0];
        EXPECT_EQ(b.text, box);
        EXPECT_EQ(b.caption, "Job number validation");
        EXPECT_EQ(b.flags, platform::MB_OK | platform::MB_ICONERROR);
        EXPECT_EQ(b.owner, &d);
    }
}

TEST_F(MirrexDlgTest, TheCallbackTestShowsTheDriversVerdictOnTheGuiThread) {
    // Without SetCallback there is nothing to test.
    Open("ulx_api100");
    TestJob("J0", true);
    // The box text is compared exactly as the dialog spells it.
    EXPECT_THAT(boxes_.Texts(), ElementsAre("Subfunction SetCallback is not avalible"));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_THAT(Texts("IsJobnoValid"), IsEmpty());

    // Called back at once, from inside IsJobnoValid.
    boxes_.Clear();
    // Open returns a reference, so d is kept as a pointer to allow re-pointing it at the later
    // dialog.
    CMirrexDlg* d = &Open("ulx_callback_now");
    SetProbeHook(
        [](const DriverCall& call, int own) { return call.call == "IsJobnoValid" ? 1 : own; });
    TestJob("J1", true);
    EXPECT_THAT(Texts("SetCallback"), ElementsAre(ElementsAre("set")));
    std::vector<ShownBox> boxes = boxes_.Boxes();
    // The callback box comes first because the driver calls back before IsJobnoValid returns. It
    // has no owner, while the "Returned" box with the elapsed milliseconds is owned by the dialog.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "[J1] IS valid");
    EXPECT_EQ(boxes[0].caption, "Callback Function");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_TRUE(std::regex_match(boxes[1].text, std::regex("Processed in [0-9]+ mS")))
        << boxes[1].text;
    EXPECT_EQ(boxes[1].caption, "Returned");
    EXPECT_EQ(boxes[1].owner, d);

    // The callback stays registered until a plain test.
    boxes_.Clear();
    SetProbeHook(nullptr);
    // The hook is gone, so the driver's own verdict applies and the plain test shows NOTVALID.
    TestJob("J3", false);
    EXPECT_THAT(boxes_.Texts(), ElementsAre("This Jobnumber is NOTVALID"));

    // Called back later from the driver's own thread: shown on the GUI thread.
    boxes_.Clear();
    d = &Open("ulx_callback_later");
    TestJob("J2", true);
    // Right after the click only the "Returned" box exists, because this driver answers later.
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Returned");
    // The callback's box appears only once Qt events are processed, for up to 5000 ms. This shows
    // the verdict was handed to the GUI thread and not shown from the driver's thread.
    EXPECT_TRUE(tools_test::ProcessEventsUntil([&] { return boxes_.Boxes().size() == 2; }, 5000));
    boxes = boxes_.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "[J2] is NOT valid");
    EXPECT_EQ(boxes[1].caption, "Callback Function");
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_TRUE(boxes[1].onGuiThread);
}

TEST_F(MirrexDlgTest, PropertiesOpenTheDriversOwnDialog) {
    Open("ulx_recorder");
    Control<QPushButton>(1014)->click();
    EXPECT_THAT(CallNames(), ElementsAre("ulx_recorder.so:Properties"));
    EXPECT_THAT(boxes_.Texts(), IsEmpty());

    CMirrexDlg& d = Open("ulx_accept");
    Control<QPushButton>(1014)->click();
    // ulx_accept has no Properties export: no call is recorded, and an error box owned by the
    // dialog is shown instead.
    EXPECT_THAT(CallNames(), IsEmpty());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "This Ulx do not support Properties");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(boxes_.Boxes()[0].owner, &d);
}

TEST_F(MirrexDlgTest, Screenshot) {
    CMirrexDlg& d = Open("ulx_recorder");
    Type(1010, "W100-1");
    d.show();
    // The job text is typed first so the saved screenshot shows a filled field.
    EXPECT_TRUE(tools_test::SaveScreenshot(d, "mirrex_dialog"));
}

}  // namespace
}  // namespace mirrex
