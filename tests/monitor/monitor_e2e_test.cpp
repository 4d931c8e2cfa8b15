// The monitor end to end: the real engine masters the bus simulator's demo
// installation, Hubro.so serves the demo database's tanks; this process scans,
// lists and lays them out as Vistra2 does, and the Vistra2 program runs in
// warning mode. TESTCTL.so serves the demo's module types that no control
// library in the program folder serves.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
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
#include "tests/monitor/monitor_test_support.h"
#include "tests/services/database/hubro_program_folder.h"
#include "tests/support/qt_test_application.h"

namespace {

using engine_test::WaitFor;
using monitor::LayoutRecord;
using Records = std::vector<LayoutRecord>;

constexpr int kStartMs = 30000;
constexpr char kTestClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";
const std::vector<std::string> kDemoTypes{"KVNX310", "QA410",  "PAD310",
                                          "NUM310",  "DIO310", "VTR310"};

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

}  // namespace
