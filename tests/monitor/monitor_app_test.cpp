// The monitor's start-up: the switches, the scan of the engine's modules and
// of the service libraries into layout records, and the warning mode's ends.

#include "monitor/monitor_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QSettings>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/go_ocx.h"
#include "monitor/main_frame.h"
#include "monitor/monitor_switches.h"
#include "monitor/service_libraries.h"
#include "monitor/vistra2_doc.h"
#include "platform/fs/file_owner.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::LayoutRecord;
using monitor::MonitorApp;
using monitor_test::CFakeEngine;
using monitor_test::CMonitorFolder;
using Records = std::vector<LayoutRecord>;

constexpr char kTestClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";
constexpr char kMap2Clsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F2}";
constexpr char kWarnClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F3}";

// A switch is a whole word after / or -, in any case. Any other word, including "/EDITOR" and a
// bare "EDIT", is a file name, and only the first of them is kept.
TEST(MonitorSwitches, OnlyWholeWordsInAnyCaseAreSwitchesAndTheFirstOtherWordIsTheFile) {
    struct Case {
        std::vector<std::string> words;
        bool edit, pnp, warning;
        const char* file;
    } cases[] = {
        {{}, false, false, false, nullptr},
        {{"/edit"}, true, false, false, nullptr},
        {{"-Edit"}, true, false, false, nullptr},
        {{"/EDITOR"}, false, false, false, "/EDITOR"},
        {{"-PNP", "-WARNING"}, false, true, true, nullptr},
        {{"/edit", "/pnp", "/warning"}, true, true, true, nullptr},
        {{"/home/ws/Layouts/Hall A.pxl", "/edit"},
         true,
         false,
         false,
         "/home/ws/Layouts/Hall A.pxl"},
        {{"First.pxl", "Second.pxl"}, false, false, false, "First.pxl"},
        {{"EDIT", "-edit"}, true, false, false, "EDIT"},
    };
    for (const Case& c : cases) {
        const monitor::MonitorSwitches s = monitor::ParseMonitorSwitches(c.words);
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(s.edit, c.edit);
        EXPECT_EQ(s.pnp, c.pnp);
        EXPECT_EQ(s.warning, c.warning);
        // An unset layout file and a null expected file both become "(none)", so the two compare
        // equal.
        EXPECT_EQ(s.layoutFile.value_or("(none)"), c.file ? c.file : "(none)");
    }
}

TEST(ServiceLibraries, AServiceItemIsNamedByItsFileNameWithoutExtension) {
    for (const char* item :
         {"Hubro.dll", "Hubro.so", "/opt/vantor/Hubro.so", "lib\\Hubro.dll", "Hubro"})
        EXPECT_EQ(monitor::ServiceName(item), "Hubro") << item;
}

// The environment gives each test library its module types and maps. In the expected records,
// TESTCTL serves QA410 and the 16-character type with two plug-and-play rows and one warning row,
// TESTMAP2 serves KVNX310 with Reel1, and TESTWARN serves VTR310 with a warning map only.
class MonitorScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VANTOR_TESTCTL_TYPES", "QA410,ABCDEFGHIJKLMNOP", 1);
        ::setenv("VANTOR_TESTCTL_MAP2", "{A},1,Tank1;{B},2,Tank2", 1);
        ::setenv("VANTOR_TESTCTL_WARNING_MAP", "{W},1,Warn1", 1);
        ::setenv("VANTOR_TESTMAP2_TYPES", "KVNX310", 1);
        ::setenv("VANTOR_TESTMAP2_MAP2", "{R},0x1,Reel1", 1);
        ::setenv("VANTOR_TESTWARN_TYPES", "VTR310", 1);
        ::setenv("VANTOR_TESTWARN_WARNING_MAP", "{V},2,Port2", 1);
    }
    void TearDown() override {
        for (const char* name :
             {"VANTOR_TESTCTL_TYPES", "VANTOR_TESTCTL_MAP2", "VANTOR_TESTCTL_WARNING_MAP",
              "VANTOR_TESTMAP2_TYPES", "VANTOR_TESTMAP2_MAP2", "VANTOR_TESTWARN_TYPES",
              "VANTOR_TESTWARN_WARNING_MAP"})
            ::unsetenv(name);
    }
    // The app lives only inside this call; run, if given, receives InitInstance's result, and the
    // records it gathered are returned.
    Records Start(const std::vector<std::string>& arguments, bool* run = nullptr) {
        MonitorApp app(arguments, folder_.Path(), folder_.Ini());
        const bool started = app.InitInstance();
        if (run) *run = started;
        return app.LayoutRecords();
    }

    testing_support::TempRunDir runDir_;
    monitor_test::CKeepCurrentFolder keep_;
    CMonitorFolder folder_;
};

// PAD310 gives no records and neither does VTR310, which has only a warning map. Addresses are hex
// without a prefix, and the number in a map, "0x1", is passed on as written.
TEST_F(MonitorScanTest, PlugAndPlayTakesTheMapsOfTheModulesLibrariesAndSkipsUnknownTypes) {
    CFakeEngine engine(
        {{0x1000, "KVNX310"}, {0x2000, "QA410"}, {0x3000, "PAD310"}, {0x8000, "VTR310"}});
    bool run = false;
    EXPECT_EQ(Start({"-PNP"}, &run), (Records{{"1000", "KVNX310", "{R}", "0x1", "Reel1"},
                                              {"2000", "QA410", "{A}", "1", "Tank1"},
                                              {"2000", "QA410", "{B}", "2", "Tank2"}}));
    EXPECT_TRUE(run);
}

// KVNX310 has no warning map, so only QA410's warning row and VTR310's give records.
TEST_F(MonitorScanTest, WarningModeTakesOnlyTheWarningMaps) {
    CFakeEngine engine({{0x1000, "KVNX310"}, {0x2000, "QA410"}, {0x8000, "VTR310"}});
    EXPECT_EQ(Start({"-WARNING"}), (Records{{"2000", "QA410", "{W}", "1", "Warn1"},
                                            {"8000", "VTR310", "{V}", "2", "Port2"}}));
}

TEST_F(MonitorScanTest, BothSwitchesScanTwiceTheSecondTimeWithTheWarningFlagToo) {
    CFakeEngine engine({{0x2000, "QA410"}, {0x8000, "VTR310"}});
    // First plug-and-play alone; then the plug-and-play map where there is
    // one and the warning map where there is only that.
    EXPECT_EQ(Start({"-PNP", "-WARNING"}), (Records{{"2000", "QA410", "{A}", "1", "Tank1"},
                                                    {"2000", "QA410", "{B}", "2", "Tank2"},
                                                    {"2000", "QA410", "{A}", "1", "Tank1"},
                                                    {"2000", "QA410", "{B}", "2", "Tank2"},
                                                    {"8000", "VTR310", "{V}", "2", "Port2"}}));
}

// The 18-character type keeps its first 16 characters. A second ScanPnpModules adds to the earlier
// records, here passed in as the list to scan into, so the result is the first scan twice.
TEST_F(MonitorScanTest, AScanAppendsAndASixteenCharacterTypeEndsAfterItsSixteenthCharacter) {
    CFakeEngine engine({{0x4000, "ABCDEFGHIJKLMNOPQR"}});
    MonitorApp app({"-PNP"}, folder_.Path(), folder_.Ini());
    ASSERT_TRUE(app.InitInstance());
    const Records once{{"4000", "ABCDEFGHIJKLMNOP", "{A}", "1", "Tank1"},
                       {"4000", "ABCDEFGHIJKLMNOP", "{B}", "2", "Tank2"}};
    EXPECT_EQ(app.LayoutRecords(), once);
    app.ScanPnpModules(app.LayoutRecords());
    Records twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(app.LayoutRecords(), twice);
}

// The library is copied under the name Hubro.so. Its three Hubro entries each give the Reel1
// record under the name Hubro with address "0". Missing.dll gives none, and TESTWARN.so has no
// plug-and-play map.
TEST_F(MonitorScanTest, ServiceItemsAreLoadedAsWrittenAndNamedWithoutTheirExtension) {
    folder_.Add("TESTMAP2.so", "Hubro.so");
    folder_.SetIni("Service", "Service",
                   "Hubro.dll;Hubro.so;" + folder_.File("Hubro.so") + ";Missing.dll;TESTWARN.so");
    const Records pnp = Start({"-PNP"});
    const LayoutRecord hubro{"0", "Hubro", "{R}", "0x1", "Reel1"};
    EXPECT_EQ(pnp, (Records{hubro, hubro, hubro}));
    // In warning mode only the library with a warning map gives records;
    // the service name travels as the type.
    ::setenv("VANTOR_TESTWARN_WARNING_MAP", "{V},3,Tank3", 1);
    EXPECT_EQ(Start({"-WARNING"}), (Records{{"0", "TESTWARN", "{V}", "3", "Tank3"}}));
}

// No fake engine is made here, so only the library named in the INI is scanned.
TEST_F(MonitorScanTest, WithoutAnEngineOnlyTheServicesAreScanned) {
    folder_.SetIni("Service", "Service", "TESTMAP2.so");
    EXPECT_EQ(Start({"-PNP"}), (Records{{"0", "TESTMAP2", "{R}", "0x1", "Reel1"}}));
}

// A desktop user not yet in the system's group starts the monitor in plug-and-play mode: no
// engine of this PC answers and the settings are closed to the user. Instead of an empty
// window without a word, one box says why, at the start and at each Rescan (the same scan).
// A monitor in warning mode, which the engine starts, stays silent; a user who may read the
// settings is told nothing.
TEST_F(MonitorScanTest, APlugAndPlayScanThatReachesNoEngineTellsWhyTheSettingsAreClosed) {
    // Skipped unless the process may change owners and act as other users.
    const auto found = support_test::NamedIds::Find();
    if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
    const support_test::NamedIds ids = *found;
    support_test::TempDir dir;
    // The temporary folder must be open to others, so the desktop user can reach the settings
    // folder inside it.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // As installed: the settings folder the group's.
    const std::string settings = dir.File("etc");
    const std::string ini = settings + "/Vantoris.ini";
    // chmod repeats the mode because the umask can remove bits at mkdir, and the setgid bit must
    // stay.
    ASSERT_EQ(::mkdir(settings.c_str(), 02770), 0);
    ASSERT_EQ(::chown(settings.c_str(), 0, ids.systemGroup), 0);
    ASSERT_EQ(::chmod(settings.c_str(), 02770), 0);
    // An INI with an empty service list, so that no library adds records.
    support_test::WriteFile(ini, "[Service]\r\nService=\r\n");
    const std::string user = platform::UserName(ids.desktopUser);
    const std::string group = platform::GroupName(ids.systemGroup);
    // The exact text expected in the box, built from the same names and paths the check uses.
    const std::string told = "No engine on this PC: the system INI file " + ini +
                             " cannot be read: folder " + settings + " (owner root, group " +
                             group + ", mode drwxrws---) is closed to user " + user + ": user " +
                             user + " is not in group " + group;
    const std::vector<gid_t> notMember = {ids.sessionGroup};
    const std::vector<gid_t> member = {ids.sessionGroup, ids.systemGroup};
    const struct {
        const char* name;
        std::vector<std::string> arguments;  // the start's
        std::vector<gid_t> groups;
        bool told;
    } cases[] = {
        {"not in the group, plug-and-play", {"-PNP"}, notMember, true},
        {"not in the group, plug-and-play and warnings", {"-PNP", "-WARNING"}, notMember, false},
        {"in the group, plug-and-play", {"-PNP"}, member, false},
    };
    platform::MessageBoxRecorder boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        MonitorApp app(c.arguments, folder_.Path(), ini);
        {
            // The start and the rescan both run as the desktop user with this case's groups, so
            // both meet the closed settings folder.
            const auto as =
                support_test::ThreadCredentials::As(ids.desktopUser, ids.sessionGroup, c.groups);
            app.InitInstance();
            app.ScanPnpModules(app.LayoutRecords());  // Rescan
        }
        EXPECT_TRUE(app.LayoutRecords().empty());
        if (!c.told) {
            EXPECT_EQ(boxes.Count(), 0u);
            continue;
        }
        // The same text twice: once from InitInstance and once from the rescan.
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{told, told}));
        const platform::MessageBoxRecorder::Box box = boxes.Boxes().front();
        EXPECT_EQ(box.caption, "Vistra");
        EXPECT_EQ(box.flags, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        // As the user sees it.
        support_test::EnsureQtApplication();
        const auto shown = platform::MakeQtMessageBox(box.text, box.caption, box.flags);
        shown->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(support_test::SaveScreenshot(*shown, controls_test::ScreenshotFolder(),
                                                 "monitor_no_engine"));
        shown->close();
    }
}

// A warning start that finds no module with a warning map returns false from InitInstance.
TEST_F(MonitorScanTest, AWarningStartWithNothingInWarningEnds) {
    CFakeEngine engine({{0x1000, "KVNX310"}});
    bool run = true;
    EXPECT_TRUE(Start({"-WARNING"}, &run).empty());
    EXPECT_FALSE(run);
    // Plain and edit starts run without records.
    EXPECT_TRUE(Start({"/EDIT"}, &run).empty());
    EXPECT_TRUE(run);
}

// With no switches, InitInstance makes the program folder current and turns on no mode.
TEST_F(MonitorScanTest, TheProgramFolderBecomesTheCurrentFolder) {
    MonitorApp app({}, folder_.Path(), folder_.Ini());
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder_.Path()));
    EXPECT_FALSE(app.EditMode() || app.PnpMode() || app.WarningMode());
}

// A layout named relative to the folder the monitor starts in, as in a shell:
// resolved there before the start-up makes the program folder current; a
// name found only under the program folder opens there. The title, the
// items, the recent list and the message name the file that was meant.
TEST(MonitorLayoutPath, ARelativePathIsTheStartingFoldersAndOpens) {
    support_test::EnsureQtApplication();
    monitor_test::CKeepCurrentFolder keep;
    CMonitorFolder folder;
    support_test::TempDir outside;
    support_test::TempDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(settings.Path()));
    namespace fs = std::filesystem;
    // The folder the process stands in when each case starts; relative names are resolved from
    // here.
    const std::string start = outside.File("layouts/hall");
    fs::create_directories(start);
    fs::create_directories(outside.File("elsewhere"));
    fs::create_directories(folder.File("plant"));
    const std::vector<uint8_t> worked = monitor_test::WorkedLayout();
    const std::string layout(worked.begin(), worked.end());
    // The same layout in four places, so each case's path opens a different but identical file.
    for (const std::string& file : {start + "/my.pxl", outside.File("layouts/my.pxl"),
                                    outside.File("elsewhere/my.pxl"), folder.File("plant/my.pxl")})
        support_test::WriteFile(file, layout);
    struct Case {
        std::string typed;
        std::string resolved;
        bool opens;
    };
    // A name found only in the program folder resolves there. A missing file still resolves
    // against the starting folder and then fails to open.
    const Case cases[] = {
        {"my.pxl", start + "/my.pxl", true},
        {"../my.pxl", outside.File("layouts/my.pxl"), true},
        {outside.File("elsewhere/my.pxl"), outside.File("elsewhere/my.pxl"), true},
        {"plant/my.pxl", folder.File("plant/my.pxl"), true},  // only in the program folder
        {"missing.pxl", start + "/missing.pxl", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set again for each case, because the previous InitInstance made the program folder
        // current.
        fs::current_path(start);
        MonitorApp app({"/EDIT", c.typed}, folder.Path(), folder.Ini());
        ASSERT_TRUE(app.InitInstance());
        ASSERT_TRUE(app.LayoutFile());
        EXPECT_EQ(*app.LayoutFile(), c.resolved);
        platform::MessageBoxRecorder boxes;
        monitor::CVistra2Doc doc(app);
        monitor::CMainFrame frame(app, doc);
        // As the program does: the file named on its command line.
        EXPECT_EQ(frame.OpenDocumentFile(*app.LayoutFile()), c.opens);
        if (c.opens) {
            EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
            EXPECT_EQ(frame.windowTitle().toStdString(), "my.pxl - Vistra");
            EXPECT_EQ(doc.PathName(), c.resolved);
            ASSERT_EQ(doc.Items().size(), 2u);
            // The worked layout holds two items, Base and Tank1.
            EXPECT_EQ(doc.Items()[0]->Record().type, "Base");
            EXPECT_EQ(doc.Items()[1]->Record().type, "Tank1");
            ASSERT_FALSE(frame.RecentFiles().empty());
            EXPECT_EQ(frame.RecentFiles().front(), c.resolved);
        } else {
            EXPECT_EQ(boxes.Texts(),
                      std::vector<std::string>{"The file " + c.resolved + " could not be opened."});
            EXPECT_EQ(frame.windowTitle().toStdString(), "Untitled - Vistra");
        }
        // After the open, the program folder is still current.
        EXPECT_EQ(fs::current_path(), fs::path(folder.Path()));
    }
}

// Two processes: the second warning-mode start ends at once while the first
// runs, and starts again once the first has ended.
TEST(MonitorWarningInstance, ASecondWarningMonitorEndsAtOnce) {
    testing_support::TempRunDir runDir;
    CMonitorFolder folder;
    folder.SetIni("Service", "Service", "TESTWARN.so");
    // A helper program that starts the monitor with the given folder, INI and switches, and writes
    // what happened to its output file.
    const std::string probe = std::string(VANTOR_TEST_BINARY_DIR) + "/monitor_start_probe";
    const std::vector<std::string> argv{probe, folder.Path(), folder.Ini(), "-WARNING"};
    // The children get the test's run folder and the offscreen Qt platform; sanitizer options are
    // passed on when set.
    std::vector<std::string> env{"VANTOR_RUNDIR=" + runDir.Path(), "QT_QPA_PLATFORM=offscreen"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    auto output = [&](const std::string& name) {
        return support_test::ReadFile(folder.File(name));
    };

    // The first child keeps running until its input is closed, which happens further down.
    engine_test::ChildProcess first(argv, env, folder.File("first.out"), true);
    // Waits up to 20 s for the first monitor to report that it runs.
    ASSERT_TRUE(engine_test::WaitFor([&] { return !output("first.out").empty(); }, 20000));
    EXPECT_EQ(output("first.out"), "RUN 1\n");

    // While the first runs, a second warning start writes END and exits with status 0.
    engine_test::ChildProcess second(argv, env, folder.File("second.out"));
    EXPECT_EQ(second.WaitExit(20000), 0);
    EXPECT_EQ(output("second.out"), "END\n");

    first.CloseInput();
    EXPECT_EQ(first.WaitExit(20000), 0);
    // Once the first has ended, a new warning monitor runs again.
    engine_test::ChildProcess third(argv, env, folder.File("third.out"), true);
    ASSERT_TRUE(engine_test::WaitFor([&] { return !output("third.out").empty(); }, 20000));
    EXPECT_EQ(output("third.out"), "RUN 1\n");
    third.CloseInput();
    EXPECT_EQ(third.WaitExit(20000), 0);
}

}  // namespace
