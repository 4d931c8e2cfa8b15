/*
 * Tests the engine's main window against a stub port and, in one case, a simulated bus driven
 * through a real COM port and server. Each test builds the window from a context that bundles the
 * texts, port, server, module table, service host, ini path and folder. The fixture gives every
 * test a private run folder named by VANTOR_RUNDIR, and an ini with SilentTime=0 so the warning
 * timer stays off unless a test changes it. Statistics travel from the port's notification to
 * OnStatusUpdate and into the value labels. Key, mouse, tray-command, suspend and stop-signal
 * paths each end RunModal with a run code.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/app/engine_app.h"
#include "engine/app/stop_signal.h"
#include "engine/link/com_bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engine/services/service_host.h"
#include "engine/ui/engine_dlg.h"
#include "engine/ui/program_launcher.h"
#include "engine/ui/suspend_watcher.h"
#include "platform/ini/ini.h"
#include "platform/serial/socket_pair_line.h"
#include "platform/ui/message_box.h"
#include "sim/simulator.h"
#include "tests/engine/link/sim_line.h"
#include "tests/engine/ui/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using engine::CEngineDlg;
using engine_ui_test::ProcessEvents;

// A port whose statistics the test sets and announces from any thread.
class StatsPort final : public engine::CBusPort {
public:
    StatsPort() : CBusPort("COM1") {}
    bool Open() override { return true; }
    void Close() override {}
    void StopRequests() override {}
    void ResetStatistics() override { resets++; }
    std::string GetDisplayName() override { return "COM1 [TEST]"; }
    int Transact(const uint8_t*, uint8_t*) override { return engine::BUS_OK; }
    void SetKeepAllocation(bool) override {}
    const uint8_t* GetReceivedFrame() const override { return nullptr; }
    engine::OldPnpScan ScanOldPnp(platform::Event*, int64_t) override { return engine::OldPnpScan::NothingToDetect; }
    // Every call counts as one read, so the notification tests can tell how many status updates
    // the window actually ran.
    void GetStatistics(engine::BusStatistics* out) override {
        reads++;
        *out = statistics;
    }
    // The fixed 3 shows up in the net-load row as the "(3)" of "42%(3)".
    int GetPeakChunk() override { return 3; }
    // Lets a test thread fire the protected notification the window listens to, without any
    // traffic.
    void Announce() { NotifyStatistics(); }

    // Tests write this record directly; GetStatistics hands out a copy of it.
    engine::BusStatistics statistics{};
    // Atomic because notifier threads and the GUI thread both touch these counters.
    std::atomic<int> resets{0};
    std::atomic<int> reads{0};
};

// Polls the predicate every 10 ms while pumping Qt events, so updates queued from other threads
// get delivered. With the default 5000 ms that is 500 polls plus one final check after the
// timeout.
template <class F>
bool EventuallyTrue(F&& predicate, int timeoutMs = 5000) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (predicate()) return true;
        ProcessEvents(10);
    }
    return predicate();
}

class EngineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A QApplication must exist before any widget is built.
        engine_ui_test::EnsureApplication();
        engine::InstallStopSignalHandlers();
        fs::create_directories(dir.File("run"));
        ::chmod(dir.File("run").c_str(), 0700);
        ::setenv("VANTOR_RUNDIR", dir.File("run").c_str(), 1);
        ini = dir.File("Vantoris.ini");
        // SilentTime=0 keeps the warning timer off, so only the warning-timer test sees it run.
        support_test::WriteFile(ini, "[Warning]\nSilentTime=0\n");
    }
    // The context holds the port by reference, so the port must outlive the window built from it.
    engine::EngineWindowContext Context(engine::CBusPort& port) {
        return engine::EngineWindowContext{engine_ui_test::DefaultTexts(), port, comServer, modules, services, ini,
                                           dir.Path(), {}};
    }

    // Members are built in declaration order: dir exists before services uses it, and modules
    // exists before comServer is given it.
    support_test::TempDir dir;
    std::string ini;
    engine::CModuleTable modules;
    engine::CComServer comServer{modules};
    // ini is only filled in SetUp, after the members are built, so the service host builds its
    // path from dir itself.
    engine::CServiceHost services{dir.File("Vantoris.ini"), dir.Path()};
    StatsPort port;
};

TEST_F(EngineWindowTest, ShowsTheSimulatorsPortAndItsStatisticsAfterTraffic) {
    sim::CSimulator bus{sim::SimTiming::Accelerated()};
    sim::ModuleConfig config;
    config.type = "NUM310";
    config.address = 0x4000;
    config.status = sim::StatusKind::OldStyle;
    // One module at the same address the engine's table gets below, so the port's requests have a
    // module to answer them.
    bus.AddModule(config);
    // A failure shows what the line carried last (the port's requests and the
    // module's replies).
    struct LineTailOnFailure {
        const sim::CSimulator& bus;
        // Runs when the test body leaves scope and adds the line tail only if some earlier check
        // has already failed.
        ~LineTailOnFailure() {
            if (::testing::Test::HasFailure()) ADD_FAILURE() << linktest::LineTail(bus);
        }
    } lineTail{bus};
    // Held in a shared_ptr so the line factory, captured by value, keeps the socket ends alive for
    // as long as the port keeps the factory.
    auto end = std::make_shared<sim::SocketPairPcEnd>(bus.OpenSocketPair());
    bus.Start();
    engine::CComBusPort simPort("COM1", ini, [end](std::string*) -> std::unique_ptr<platform::SerialLine> {
        return std::make_unique<platform::SocketPairLine>(platform::UniqueFd(end->data.Release()),
                                                          platform::UniqueFd(end->cts.Release()));
    });
    // Starts from a reset frame-received event before the port carries any traffic.
    engine::FrameReceivedEvent().Reset();
    ASSERT_TRUE(simPort.Open());
    // The COM server distributes what the modules send, as in a run.
    comServer.Start(simPort, engine::ReadComServerSettings(ini));
    {
        auto lock = modules.Acquire();
        modules.CreateModule(0x4000, engine::ModuleKind::Old).ApplyProperties(";a=4000;t=NUM310");
    }
    {
        // Scoped so the window is gone before the server stops and the port closes.
        CEngineDlg window(Context(simPort));
        EXPECT_EQ(window.windowTitle(), "Vantor Engine Pro");
        EXPECT_EQ(window.ValueLabel(0)->text(), "COM1 [EXE]");
        std::vector<std::string> captions;
        for (int row = 0; row < 8; ++row) captions.push_back(window.CaptionLabel(row)->text().toStdString());
        EXPECT_EQ(captions, (std::vector<std::string>{"Port:", "Packet/Bytes:", "CS/FR/TO:", "Net Load:",
                                                      "PC-side Clients:", "No of modules:", "Status:", "Version:"}));
        // No traffic yet: zero good frames and zero bytes.
        EXPECT_EQ(window.ValueLabel(1)->text(), "0:0");
        char type[16];
        // Three successful module-type reads should give at least three good frames.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(simPort.ReadModuleType(0x4000, type), engine::BUS_OK);
        ASSERT_TRUE(EventuallyTrue([&] { return window.ValueLabel(1)->text() != "0:0"; }))
            << window.ValueLabel(1)->text().toStdString();
        engine::BusStatistics s{};
        simPort.GetStatistics(&s);
        EXPECT_GE(s.goodFrames, 3u);
        // Polled because the port's counters may still move while the label catches up; the row
        // reads goodFrames:bytesReceived.
        EXPECT_TRUE(EventuallyTrue([&] {
            simPort.GetStatistics(&s);
            return window.ValueLabel(1)->text().toStdString() ==
                   std::to_string(s.goodFrames) + ":" + std::to_string(s.bytesReceived);
        }));
        // No checksum, framing or timeout errors, no PC-side clients, and one module taken from
        // the table.
        EXPECT_EQ(window.ValueLabel(2)->text(), "0:0:0");
        EXPECT_EQ(window.ValueLabel(4)->text(), "0 [0]");
        EXPECT_EQ(window.ValueLabel(5)->text(), "1");
        EXPECT_EQ(window.ValueLabel(7)->text().toStdString(), engine_ui_test::DefaultTexts().VersionText());
        EXPECT_EQ(window.LanguageText(), "English");
        window.show();
        ProcessEvents();
        EXPECT_TRUE(engine_ui_test::SaveScreenshot(window, "main_window"));
    }
    comServer.Stop();
    simPort.Close();
    bus.Stop();
}

// Status rows are read straight from the record: OnStatusUpdate is called directly, without a
// notification.
TEST_F(EngineWindowTest, RowsFollowTheStatisticsRecord) {
    CEngineDlg window(Context(port));
    // Positional: 56 good frames and 1234 bytes give "56:1234", the next three values print in
    // reverse as "9:8:7", 42 is the load, and the final 1 sets busOnline.
    port.statistics = {1234, 56, 7, 8, 9, 42, 1};
    window.OnStatusUpdate();
    EXPECT_EQ(window.ValueLabel(1)->text(), "56:1234");
    EXPECT_EQ(window.ValueLabel(2)->text(), "9:8:7");  // checksum, framing, timeouts
    EXPECT_EQ(window.ValueLabel(3)->text(), "42%(3)");
    EXPECT_EQ(window.ValueLabel(6)->text(), "Online");
    port.statistics.busOnline = 0;
    window.OnStatusUpdate();
    EXPECT_EQ(window.ValueLabel(6)->text(), "Offline");
}

// Covers coalescing, the first update after a burst, and detaching while another thread keeps
// notifying.
TEST_F(EngineWindowTest, NotificationsFromOtherThreadsAreCoalescedAndDetachIsSafe) {
    auto window = std::make_unique<CEngineDlg>(Context(port));
    // Many notifications while the GUI thread is busy: one update follows.
    std::thread burst([&] {
        for (int i = 0; i < 10000; ++i) port.Announce();
    });
    // The burst ends before the GUI thread pumps any events, so all 10000 notifications are
    // pending at once.
    burst.join();
    const int readsBefore = port.reads;
    EXPECT_TRUE(EventuallyTrue([&] { return port.reads - readsBefore >= 1; }));
    // Extra time to show that no second update trails the first.
    ProcessEvents(30);
    EXPECT_EQ(port.reads - readsBefore, 1);
    // A change right after an update is not lost: it shows with the next one.
    port.statistics.goodFrames = 5;
    std::thread([&] { port.Announce(); }).join();
    EXPECT_TRUE(EventuallyTrue([&] { return window->ValueLabel(1)->text() == "5:0"; }))
        << window->ValueLabel(1)->text().toStdString();

    // Ending and destroying the window while notifications keep coming.
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        while (!stop) port.Announce();
    });
    ProcessEvents(30);
    // From here on the window must stop reading the port even though notifications keep coming.
    window->EndEngineDialog(engine::RUN_STOP);
    const int readsAtEnd = port.reads;
    ProcessEvents(30);
    EXPECT_EQ(port.reads, readsAtEnd);  // no update after the window let go of the port
    // The window is destroyed while the notifier still runs; the thread is stopped only
    // afterwards, so detach-then-destroy is exercised under load.
    window.reset();
    ProcessEvents(20);
    stop = true;
    notifier.join();
}

TEST_F(EngineWindowTest, EscapeEnterAndCloseLeaveTheRunGoing) {
    CEngineDlg window(Context(port));
    // Runs inside RunModal's event loop, once the window is up.
    QTimer::singleShot(0, &window, [&] {
        // None of these keys may end or hide the run.
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(&window, &press);
        }
        EXPECT_TRUE(window.isVisible());
        EXPECT_FALSE(window.close());  // closing only hides it (no tray here: minimises it)
        EXPECT_TRUE(!window.isVisible() || window.isMinimized());
        EXPECT_FALSE(window.Ending());
        // Ends the run with the suspend code a little later, so RunModal returns it.
        QTimer::singleShot(30, &window, [&] { window.EndEngineDialog(engine::RUN_SUSPEND); });
    });
    EXPECT_EQ(window.RunModal(false), engine::RUN_SUSPEND);
}

TEST_F(EngineWindowTest, ShiftDoubleClickResetsTheStatistics) {
    CEngineDlg window(Context(port));
    // A double-click with no modifier must leave the statistics alone.
    QMouseEvent plain(QEvent::MouseButtonDblClick, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&window, &plain);
    EXPECT_EQ(port.resets, 0);
    // Only the shift-modified double-click calls ResetStatistics, once.
    QMouseEvent shifted(QEvent::MouseButtonDblClick, QPointF(50, 50), QPointF(50, 50), Qt::LeftButton,
                        Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&window, &shifted);
    EXPECT_EQ(port.resets, 1);
}

TEST_F(EngineWindowTest, StopEngineAsksAndStopsOnYesOnly) {
    // Records each message box and answers it from the queue, so no real box appears.
    platform::MessageBoxRecorder boxes;
    CEngineDlg window(Context(port));
    // The first answer is No: the engine keeps running.
    boxes.QueueAnswer(platform::IDNO);
    window.OnTrayCommand(engine::kCmdStopEngine);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Do you want to unload Vantor Engine?");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Vantor Engine");
    EXPECT_EQ(boxes.Boxes()[0].flags, platform::MB_YESNO | platform::MB_ICONEXCLAMATION);
    EXPECT_FALSE(window.Ending());
    // The Yes answer is given inside the modal loop, so RunModal ends with the stop code; that
    // makes two boxes in total.
    QTimer::singleShot(0, &window, [&] {
        boxes.QueueAnswer(platform::IDYES);
        window.OnTrayCommand(engine::kCmdStopEngine);
    });
    EXPECT_EQ(window.RunModal(true), engine::RUN_STOP);
    EXPECT_EQ(boxes.Count(), 2u);
}

TEST_F(EngineWindowTest, SuspendEndsTheRunWith118) {
    CEngineDlg window(Context(port));
    // The watcher forwards only a going-to-sleep signal to the window.
    engine::CSuspendWatcher watcher([&window] { window.OnPowerSuspend(); });
    QTimer::singleShot(0, &window, [&] {
        watcher.PrepareForSleep(false);  // waking up: nothing
        EXPECT_FALSE(window.Ending());
        watcher.PrepareForSleep(true);
    });
    EXPECT_EQ(window.RunModal(true), engine::RUN_SUSPEND);
}

// The tray menu is built from fixed commands, the configured services and the run folder's
// shortcuts.
TEST_F(EngineWindowTest, TrayMenuOffersTheCommandsServicesAndShortcuts) {
    fs::create_directories(dir.File("run/Tools"));
    // The Exec line writes a marker file, so the test can see that the program ran; %f must be
    // dropped.
    support_test::WriteFile(dir.File("run/Tools/Editor.desktop"),
                            "[Desktop Entry]\nType=Application\nName=Editor\nExec=/usr/bin/touch \"" +
                                dir.File("editor ran") + "\" %f\n");
    support_test::WriteFile(dir.File("run/notes.txt"), "notes\n");
    // Copied into the program folder, where the service host looks for the service added next.
    fs::copy_file(std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/svc_good.so", dir.File("svc_good.so"));
    services.AddService("svc_good.so");
    CEngineDlg window(Context(port));
    std::unique_ptr<QMenu> menu = window.BuildTrayMenu();
    std::vector<std::string> texts;
    // Maps item text to its command id; separators all share the empty text, which no check uses.
    std::map<std::string, int> ids;
    QAction* tools = nullptr;
    for (QAction* action : menu->actions()) {
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        if (action->menu()) tools = action;
        ids[action->text().toStdString()] = action->data().toInt();
    }
    ASSERT_GE(texts.size(), 8u);
    // The first seven items are fixed in order; item 1 is only checked for its " Neighbourhood"
    // suffix.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 7),
              (std::vector<std::string>{"Update PNP Array", texts[1], "-", "StopEngine", "-", "Properties",
                                        "Properties 'svc_good'"}));
    EXPECT_NE(texts[1].find(" Neighbourhood"), std::string::npos);
    // The first service gets the first service command id.
    EXPECT_EQ(ids["Properties 'svc_good'"], engine::kCmdServiceFirst);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "notes.txt"), texts.end());
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->text(), "Tools");
    ASSERT_EQ(tools->menu()->actions().size(), 1);
    QAction* editor = tools->menu()->actions().front();
    EXPECT_EQ(editor->text(), "Editor");

    // The desktop entry runs its Exec line (field code dropped), no shell.
    window.OnTrayCommand(editor->data().toInt());
    EXPECT_TRUE(EventuallyTrue([&] { return fs::exists(dir.File("editor ran")); }));
    // Started children stay counted until they are reaped; the count must fall back to zero.
    EXPECT_TRUE(EventuallyTrue([] {
        engine::ReapStartedPrograms();
        return engine::StartedProgramCount() == 0;
    }));
    // Any other file starts nothing.
    window.OnTrayCommand(ids["notes.txt"]);
    EXPECT_EQ(engine::StartedProgramCount(), 0u);
    // The service's own properties.
    window.OnTrayCommand(engine::kCmdServiceFirst);
    EXPECT_FALSE(window.Ending());
}

TEST_F(EngineWindowTest, WarningTimerStartsTheMonitorAgainAfterSilentTime) {
    {
        // SilentTime=0 from SetUp: the timer is never armed. The block ends this window before the
        // ini changes.
        CEngineDlg quiet(Context(port));
        EXPECT_FALSE(quiet.WarningTimer()->isActive());
    }
    platform::Ini::WriteString("Warning", "SilentTime", "5", ini);
    CEngineDlg window(Context(port));
    ASSERT_TRUE(window.WarningTimer()->isActive());
    // The first check comes after 30 s, whatever SilentTime is.
    EXPECT_EQ(window.WarningTimer()->interval(), 30000);
    // The monitor is not in the program folder: logged, the engine goes on.
    window.OnWarningTimer();
    EXPECT_TRUE(window.WarningTimer()->isActive());
    // After a check the timer is rearmed at SilentTime minutes: 5 gives 300000 ms.
    EXPECT_EQ(window.WarningTimer()->interval(), 5 * 60000);
    platform::Ini::WriteString("Warning", "SilentTime", "0", ini);
    // SilentTime is read again on each tick; 0 stops the timer.
    window.OnWarningTimer();
    EXPECT_FALSE(window.WarningTimer()->isActive());
}

TEST_F(EngineWindowTest, ServicePropertiesItemShowsTheFileNameWithoutExtension) {
    // The folder and the last extension are dropped, whatever the extension's case; a name with no
    // dot stays as it is.
    EXPECT_EQ(engine::ServicePropertiesItemText("Properties", "Alert.dll"), "Properties 'Alert'");
    EXPECT_EQ(engine::ServicePropertiesItemText("Properties", "alert.so"), "Properties 'alert'");
    EXPECT_EQ(engine::ServicePropertiesItemText("Eigenschaften", "/opt/x/mail.SVR"), "Eigenschaften 'mail'");
    EXPECT_EQ(engine::ServicePropertiesItemText("Properties", "plain"), "Properties 'plain'");
}

// SIGTERM while a dialog of the window is open: the dialog closes and the
// run ends with the stop code. (The stop request stays for the process.)
TEST_F(EngineWindowTest, StopSignalEndsTheRunWhileAModalDialogIsOpen) {
    CEngineDlg window(Context(port));
    bool opened = false;
    // Called with each modal dialog the window opens; a stop requested from here must close the
    // dialog and end the run.
    window.onModalDialog = [&](QWidget* dialog) {
        opened = dialog->isVisible();
        engine::RequestStop();
    };
    // The PNP command opens a modal dialog from inside the run's event loop.
    QTimer::singleShot(0, &window, [&] { window.OnTrayCommand(engine::kCmdUpdatePnp); });
    EXPECT_EQ(window.RunModal(false), engine::RUN_STOP);
    EXPECT_TRUE(opened);
}

}  // namespace
