// The monitor end to end: the real engine masters the bus simulator's demo
// installation, Hubro.so serves the demo database's tanks; this process scans,
// lists and lays them out as Vistra2 does, and the Vistra2 program runs in
// warning mode and, watched by a preloaded probe, with layout files named
// relative to its starting folder. TESTCTL.so serves the demo's module types
// that no control library in the program folder serves.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "engineclient/computer_name.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_list.h"
#include "monitor/auto_layout.h"
#include "monitor/discovery.h"
#include "monitor/go_ocx.h"
#include "monitor/main_frame.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
#include "monitor/prop_view.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "support/creation_map.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/services/database/hubro_program_folder.h"
#include "tests/support/qt_test_application.h"

namespace {

using engine_test::WaitFor;
using monitor::LayoutRecord;
using Records = std::vector<LayoutRecord>;

constexpr int kStartMs = 30000;
const std::string kScreenshots = std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots";
constexpr char kTestClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";
const std::vector<std::string> kDemoTypes{"KVNX310", "QA410",  "PAD310",
                                          "NUM310",  "DIO310", "VTR310"};

// What the preloaded probe saw of the real program's main window once its
// fit timer had run (tests/monitor/monitor_window_probe.cpp).
struct ProbedWindow {
    std::string title;
    QRect frame;
    QRect client;
    QRect view;                // in the client area
    QRect visible;             // in the view
    std::vector<QRect> items;  // in the view
    int rows = -2;
};

ProbedWindow ReadProbe(const std::string& file) {
    ProbedWindow window;
    for (const std::string& line : support_test::ReadLines(file)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "title") {
            window.title = line.substr(6);
            continue;
        }
        if (key == "rows") {
            in >> window.rows;
            continue;
        }
        int x = 0, y = 0, w = 0, h = 0;
        in >> x >> y >> w >> h;
        const QRect rect(x, y, w, h);
        if (key == "frame") window.frame = rect;
        if (key == "client") window.client = rect;
        if (key == "view") window.view = rect;
        if (key == "visible") window.visible = rect;
        if (key == "item") window.items.push_back(rect);
    }
    return window;
}

class MonitorEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+m");
        discoveryPort_ = static_cast<uint16_t>(
            std::stoi(platform::Ini::GetString("Net", "BroadcastPort", "", folder_.Ini())));
        ::setenv("VANTOR_RUNDIR", folder_.File("run").c_str(), 1);
        // TESTCTL serves the demo types that no library of the folder serves.
        std::string unserved;
        {
            const controls::CControlCatalog real(folder_.Path());
            for (const std::string& type : kDemoTypes)
                if (!real.LibraryForType(type)) unserved += (unserved.empty() ? "" : ",") + type;
        }
        testTypes_ = unserved;
        ::setenv("VANTOR_TESTCTL_TYPES", unserved.c_str(), 1);
        ::setenv("VANTOR_TESTCTL_MAP2", (std::string(kTestClsid) + ",0,Test").c_str(), 1);
        folder_.AddFixture("TESTCTL.so");
        engine_ = folder_.StartEngine();
        ASSERT_TRUE(engine_->Started());
        // Every demo module known to the engine (the old-style one after its detection).
        ASSERT_TRUE(WaitFor([&] { return Modules().size() == kDemoTypes.size(); }, kStartMs))
            << folder_.Log() << support_test::ReadFile(folder_.File("engine.out"));
    }
    void TearDown() override {
        ::unsetenv("VANTOR_TESTCTL_TYPES");
        ::unsetenv("VANTOR_TESTCTL_MAP2");
    }
    static std::vector<EngineModule> Modules() {
        ComPtr<IEngineLink> engine = ConnectEngine(nullptr);
        if (!engine) return {};
        return ListEngineModules(*engine.Get()).value_or(std::vector<EngineModule>{});
    }

    vantor::testing::TempDatabase db_{vantor::testing::TempDatabaseOptions{.demo = true}};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path()};
    std::unique_ptr<engine_test::ChildProcess> engine_;
    monitor_test::CKeepCurrentFolder keep_;
    uint16_t discoveryPort_ = 0;
    std::string testTypes_;
};

TEST_F(MonitorEndToEndTest, ThePlugAndPlayScanAndTheSelectorListTheDemoModulesAndHubrosTanks) {
    monitor::MonitorApp app({"-PNP"}, folder_.Path(), folder_.Ini());
    ASSERT_TRUE(app.InitInstance());
    // The engine's modules in its order, each with its library's map, then Hubro's tanks.
    Records expected;
    for (const EngineModule& module : Modules()) {
        const controls::CControlLibrary* library = app.Catalog().LibraryForType(module.type);
        ASSERT_TRUE(library) << module.type;
        char address[8];
        std::snprintf(address, sizeof address, "%X", module.address);
        if (library->Name() == "TESTCTL") {
            expected.push_back({address, module.type, kTestClsid, "0", "Test"});
            continue;
        }
        const auto map = library->PnpMap2();
        if (!map) continue;
        for (const auto& triple : support::ReadCreationMap(*map, 3))
            expected.push_back(
                {address, module.type, triple.clsid, triple.subIndex, triple.caption});
    }
    expected.push_back({"0", "Hubro", support::kTankControlClsid, "1", "Tank1"});
    expected.push_back({"0", "Hubro", support::kTankControlClsid, "2", "Tank2"});
    EXPECT_EQ(app.LayoutRecords(), expected) << "TESTCTL serves " << testTypes_;

    // The selector: this PC's engine with its modules; the same engine
    // answering the discovery under its computer name, reached locally with
    // the same modules; Hubro's tanks under the software modules.
    monitor::SelectorSettings settings;
    settings.systemIni = folder_.Ini();
    settings.programFolder = folder_.Path();
    settings.discover = [this] {
        return monitor::DiscoverEngines({"127.0.0.1", discoveryPort_, 750});
    };
    monitor::ModuleSelectorBar bar(app.Catalog(), settings);
    bar.Refill();
    QTreeWidget& tree = *bar.Tree();
    ASSERT_EQ(tree.topLevelItemCount(), 3);
    QTreeWidgetItem* local = tree.topLevelItem(0);
    EXPECT_EQ(local->text(0), "Local Server");
    EXPECT_EQ(local->data(0, monitor::kImageRole).toInt(), 0);
    const auto children = [](const QTreeWidgetItem& root) {
        std::vector<std::string> texts;
        for (int i = 0; i < root.childCount(); ++i)
            texts.push_back(root.child(i)->text(0).toStdString());
        return texts;
    };
    const std::vector<std::string> modules = children(*local);
    for (const char* module :
         {"1000 KVNX310", "2000 QA410", "3000 PAD310", "4000 NUM310", "5000 DIO310", "8000 VTR310"})
        EXPECT_NE(std::find(modules.begin(), modules.end(), module), modules.end()) << module;
    QTreeWidgetItem* named = tree.topLevelItem(1);
    EXPECT_EQ(named->text(0).toStdString(), engine::ComputerName());
    EXPECT_EQ(named->data(0, monitor::kImageRole).toInt(), 0);
    EXPECT_EQ(children(*named), modules);
    QTreeWidgetItem* software = tree.topLevelItem(2);
    EXPECT_EQ(software->text(0), "Software modules");
    ASSERT_EQ(software->childCount(), 1);
    QTreeWidgetItem* hubro = software->child(0);
    EXPECT_EQ(hubro->text(0), "Hubro");
    ASSERT_EQ(hubro->childCount(), 2);
    EXPECT_EQ(hubro->child(0)->text(0), "Tank1");
    EXPECT_EQ(hubro->child(1)->data(0, monitor::kPickRole).toStringList(),
              (QStringList{"Local Server", "Hubro", "", support::kTankControlClsid, "Tank2", "2"}));
}

TEST_F(MonitorEndToEndTest, ThePlugAndPlayLayoutPlacesTheScansControlsInRowsAndSurvivesSaving) {
    monitor::MonitorApp app({"-PNP"}, folder_.Path(), folder_.Ini());
    ASSERT_TRUE(app.InitInstance());
    const auto records = app.LayoutRecords();
    ASSERT_FALSE(records.empty());
    std::vector<monitor::ItemRecord> laidOut;
    {
        monitor::CVistra2Doc doc(app);
        doc.SetScreenWidth([] { return 1280; });
        monitor::CMainFrame frame(app, doc);
        frame.View().SetScreenWidth([] { return 1280; });
        doc.OnNewDocument();
        ASSERT_EQ(doc.Items().size(), records.size());
        std::vector<QSize> sizes;
        for (size_t i = 0; i < records.size(); ++i) {
            const monitor::CGoOcx& item = *doc.Items()[i];
            EXPECT_EQ(item.Record().clsid, records[i].clsid) << i;
            EXPECT_EQ(item.Record().type, records[i].caption) << i;
            sizes.push_back(item.Hosted() ? item.Hosted()->Size() : QSize(0, 0));
        }
        // In record order, a new row at each new top digit of the address.
        const std::vector<QPoint> expected = monitor::AutoLayoutPositions(records, sizes, 1280);
        for (size_t i = 0; i < records.size(); ++i) {
            const monitor::ItemRecord& r = doc.Items()[i]->Record();
            EXPECT_EQ(QPoint(r.x, r.y), expected[i]) << i;
            const uint32_t previous = i > 0 ? monitor::RecordAddress(records[i - 1]) : 0;
            if (previous != 0 && ((r.address ^ previous) & 0xF000)) {
                EXPECT_EQ(r.x, 5) << i;
            }
        }
        ASSERT_TRUE(doc.OnSaveDocument(folder_.File("demo.pxl")));
        for (const auto& item : doc.Items()) laidOut.push_back(item->Record());
    }
    // Opened again in edit mode: the same records.
    monitor::MonitorApp editor({"/EDIT"}, folder_.Path(), folder_.Ini());
    ASSERT_TRUE(editor.InitInstance());
    monitor::CVistra2Doc doc(editor);
    monitor::CMainFrame frame(editor, doc);
    ASSERT_TRUE(frame.OpenDocumentFile(folder_.File("demo.pxl")));
    ASSERT_EQ(doc.Items().size(), laidOut.size());
    for (size_t i = 0; i < laidOut.size(); ++i) {
        const monitor::ItemRecord& r = doc.Items()[i]->Record();
        EXPECT_EQ(r.module, laidOut[i].module);
        EXPECT_EQ(r.type, laidOut[i].type);
        EXPECT_EQ(r.clsid, laidOut[i].clsid);
        EXPECT_EQ(QPoint(r.x, r.y), QPoint(laidOut[i].x, laidOut[i].y));
        EXPECT_EQ(r.address, laidOut[i].address);
        EXPECT_EQ(r.point, laidOut[i].point);
        EXPECT_EQ(r.blob, laidOut[i].blob);
    }
    EXPECT_EQ(frame.PropView()->topLevelItemCount(), static_cast<int>(laidOut.size()));
}

TEST_F(MonitorEndToEndTest,
       TheProgramInWarningModeEndsWithNothingInWarningAndRunsOnceWithATankInWarning) {
    folder_.AddProgram("Vistra2");
    // Only TESTCTL serves the modules here, and its controls report nothing in
    // warning (the real libraries find the simulated printer's tanks and the
    // tank monitor's inputs in warning).
    {
        const controls::CControlCatalog catalog(folder_.Path());
        for (const auto& library : catalog.Libraries())
            if (library->Name() != "TESTCTL") std::filesystem::remove(library->Path());
    }
    std::string allTypes;
    for (const std::string& type : kDemoTypes) allTypes += (allTypes.empty() ? "" : ",") + type;
    const std::vector<std::string> env{"VANTOR_TESTCTL_TYPES=" + allTypes,
                                       "VANTOR_TESTCTL_WARNING_MAP="};
    const std::string program = folder_.File("Vistra2");
    const auto [quiet, quietOutput] = folder_.Run({program, "-WARNING"}, env, 20000);
    EXPECT_EQ(quiet, 0) << quietOutput;

    // Tank 1 below its reorder level: in the service's warning map.
    db_.Connect().Execute("UPDATE Fluid SET Stock=100 WHERE TankNo='1'");
    std::vector<std::string> childEnv = folder_.Environment();
    childEnv.insert(childEnv.end(), env.begin(), env.end());
    engine_test::ChildProcess first({program, "-WARNING"}, childEnv, folder_.File("first.out"));
    // It holds the warning instance and runs.
    EXPECT_FALSE(first.WaitExit(3000).has_value())
        << support_test::ReadFile(folder_.File("first.out"));
    const auto [second, secondOutput] = folder_.Run({program, "-WARNING"}, env, 20000);
    EXPECT_EQ(second, 0) << secondOutput;
    first.Signal(SIGTERM);
    first.WaitExit(20000);
}

// The real program as a user starts it: from a working folder of their own,
// the layout named relative to it, offscreen, watched by the preloaded probe
// with no switch of its own. Outside edit mode the window stands where the
// file says, the layout + 9 wide and + 28 high; in edit mode the item list
// has a row per item; every item is inside the client area and the view's
// visible part. A window saved where this desktop has no screen opens at
// (20, 20).
TEST_F(MonitorEndToEndTest, TheProgramShowsALayoutNamedRelativeToItsStartingFolderWhole) {
    folder_.AddProgram("Vistra2");
    support_test::TempDir work;
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        support_test::WriteFile(work.File(name), std::string(bytes.begin(), bytes.end()));
    };
    write("worked.pxl", monitor_test::WorkedLayout());
    write("edges.pxl",
          monitor_test::LayoutFile(60, 50, 300, 200, kTestClsid, {{250, 5}, {5, 150}, {250, 150}}));
    // Saved on a screen this desktop does not have.
    write("away.pxl", monitor_test::LayoutFile(-5000, -5000, 300, 200, kTestClsid, {{250, 150}}));
    std::vector<std::string> env = folder_.Environment();
    std::string asan = "ASAN_OPTIONS=";
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it->rfind(asan, 0) == 0) {
            asan = *it + ":";
            env.erase(it);
            break;
        }
    }
    // The probe comes before the sanitizer's runtime in the preload order.
    env.push_back(asan + "verify_asan_link_order=0");
    env.push_back("LD_PRELOAD=" + std::string(VANTOR_TEST_BINARY_DIR) + "/monitor_window_probe.so");
    env.push_back("HOME=" + folder_.File("home"));
    env.push_back("XDG_CONFIG_HOME=" + folder_.File("home/.config"));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* title;
        size_t items;
        std::optional<QRect> window;  // run mode: the outer rectangle
    };
    const Case cases[] = {
        {"run_worked", {"worked.pxl"}, "worked.pxl - Vistra", 2, QRect(100, 80, 409, 428)},
        {"run_edges", {"edges.pxl"}, "edges.pxl - Vistra", 3, QRect(60, 50, 309, 228)},
        {"run_away", {"away.pxl"}, "away.pxl - Vistra", 1, QRect(20, 20, 309, 228)},
        {"edit_worked", {"/EDIT", "worked.pxl"}, "worked.pxl - Vistra", 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string probe = folder_.File(std::string(c.name) + ".probe");
        std::vector<std::string> run = env;
        run.push_back("VANTOR_MONITOR_PROBE=" + probe);
        std::vector<std::string> argv{folder_.File("Vistra2")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const std::string output = folder_.File(std::string(c.name) + ".out");
        std::filesystem::current_path(work.Path());  // where the user starts it
        engine_test::ChildProcess program(argv, run, output);
        std::filesystem::current_path(folder_.Path());
        EXPECT_EQ(program.WaitExit(60000), 0) << support_test::ReadFile(output);
        const ProbedWindow seen = ReadProbe(probe);
        EXPECT_EQ(seen.title, c.title) << support_test::ReadFile(probe);
        ASSERT_EQ(seen.items.size(), c.items) << support_test::ReadFile(probe);
        const QRect client(QPoint(0, 0), seen.client.size());
        for (const QRect& item : seen.items) {
            EXPECT_FALSE(item.isEmpty());
            EXPECT_TRUE(client.contains(item.translated(seen.view.topLeft())))
                << "item " << item.x() << "," << item.y() << " " << item.width() << "x"
                << item.height();
            EXPECT_TRUE(seen.visible.contains(item)) << "item " << item.x() << "," << item.y()
                                                     << " " << item.width() << "x" << item.height();
        }
        if (c.window) {
            EXPECT_EQ(seen.frame, *c.window);
            EXPECT_EQ(seen.rows, -1);  // no item list
        } else {
            EXPECT_EQ(seen.rows, static_cast<int>(c.items));
        }
        if (std::string(c.name) == "run_worked") {
            std::filesystem::create_directories(kScreenshots);
            std::filesystem::copy_file(probe + ".png", kScreenshots + "/monitor_run_mode.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
