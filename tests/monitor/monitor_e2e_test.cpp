// The monitor's start-up and selector end to end: the real engine masters the
// bus simulator's demo installation, Hubro.so serves the demo database's tanks,
// and this process scans and lists them as Vistra2 does. TESTCTL.so serves the
// demo's module types that no control library in the program folder serves.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_list.h"
#include "monitor/discovery.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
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
    // answering the discovery under its computer name (not reachable by name
    // without remote access); Hubro's tanks under the software modules.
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
    std::vector<std::string> modules;
    for (int i = 0; i < local->childCount(); ++i)
        modules.push_back(local->child(i)->text(0).toStdString());
    for (const char* module :
         {"1000 KVNX310", "2000 QA410", "3000 PAD310", "4000 NUM310", "5000 DIO310", "8000 VTR310"})
        EXPECT_NE(std::find(modules.begin(), modules.end(), module), modules.end()) << module;
    EXPECT_EQ(tree.topLevelItem(1)->data(0, monitor::kImageRole).toInt(), 1);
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

}  // namespace
