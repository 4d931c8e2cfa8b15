// The creation maps of both printer-module libraries as their exports give
// them: the plug-and-play maps byte for byte, and the warning map read from
// the tank tables of simulated printer modules behind the engine double.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_library.h"
#include "platform/dynlib/dynamic_library.h"
#include "sim/sim_types.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

constexpr char kTank[] = "{F3B0C9E5-374C-11D6-8E49-0010A4F2282F}";

class PrinterLibraryExports {
public:
    explicit PrinterLibraryExports(const std::string& name)
        : library_(platform::DynamicLibrary::Open(std::string(VANTOR_DIST_DIR) + "/" + name)) {
        if (!library_) return;
        library_->Leak();  // a control's code may still be referenced by Qt
        map_ = library_->SymbolAs<CreationMapFn>("GetPNPCreationMap");
        map2_ = library_->SymbolAs<CreationMapFn>("GetPNPCreationMap2");
        warning_ = library_->SymbolAs<CreationWarningMapFn>("GetPNPCreationWarningMap");
    }
    bool Loaded() const { return map_ && map2_ && warning_; }
    std::string Map() const { return controls_test::MapBlock(map_()); }
    std::string Map2() const { return controls_test::MapBlock(map2_()); }
    std::string Warning(long address, const char* type) const {
        return controls_test::MapBlock(warning_(address, type));
    }

private:
    std::unique_ptr<platform::DynamicLibrary> library_;
    CreationMapFn map_ = nullptr;
    CreationMapFn map2_ = nullptr;
    CreationWarningMapFn warning_ = nullptr;
};

TEST(PrinterMapsTest, PlugAndPlayMapsOfBothLibrariesByteForByte) {
    struct Case {
        const char* library;
        const char* own;  // as the maps write it
    };
    for (const Case c : {Case{"QA410.so", "{57604646-3DE0-4d97-AACB-2B9869D02C0D}"},
                         Case{"QA310.so", "{73440B65-08CF-11D6-8E48-0010A4F2282F}"}}) {
        SCOPED_TRACE(c.library);
        PrinterLibraryExports exports(c.library);
        ASSERT_TRUE(exports.Loaded());
        EXPECT_EQ(exports.Map(),
                  controls_test::MapTexts({c.own, "0", kTank, "0", kTank, "1", kTank, "2", kTank,
                                           "3", kTank, "4", kTank, "5", kTank, "6", kTank, "7"}));
        EXPECT_EQ(exports.Map2(),
                  controls_test::MapTexts(
                      {c.own, "0", "Base",  kTank, "0", "Tank1", kTank, "1", "Tank2",
                       kTank, "2", "Tank3", kTank, "3", "Tank4", kTank, "4", "Tank5",
                       kTank, "5", "Tank6", kTank, "6", "Tank7", kTank, "7", "Tank8"}));
    }
}

class PrinterWarningMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qa410_.Loaded());
        ASSERT_TRUE(qa310_.Loaded());
    }
    // Every tank of the module above its reorder volume, except those given.
    sim::CSimModule& Printer(const char* type, uint16_t address,
                             const std::vector<std::pair<int, sim::PrinterTankLevels>>& tanks) {
        sim::CSimModule& m = engine_.Sim().AddModule(type, address);
        for (int t = 1; t <= 8; ++t) m.SetTankLevels(t, {1000, 500, 200, 50});
        for (const auto& [tank, levels] : tanks) m.SetTankLevels(tank, levels);
        return m;
    }

    testing_support::TempRunDir run_;
    printer_test::CIniFolder ini_;
    fake::EngineDouble engine_;
    PrinterLibraryExports qa410_{"QA410.so"};
    PrinterLibraryExports qa310_{"QA310.so"};
};

TEST_F(PrinterWarningMapTest, TanksAtOrBelowTheirReorderVolumeOfTheOneModuleAsked) {
    Printer("QA410", 0x2000, {{3, {1000, 200, 200, 50}}, {8, {1000, 0, 0.01, 0}}});
    Printer("QA411", 0x2001, {{1, {1000, 199.99, 200, 50}}, {2, {1000, 200.01, 200, 50}}});
    Printer("QA311", 0x2002, {{5, {800, 10, 100, 5}}});
    Printer("QA410", 0x2003, {});
    struct Case {
        const PrinterLibraryExports* library;
        long address;
        const char* type;
        std::string map;
    };
    const Case cases[] = {
        // Stock equal to reorder is listed; one hundredth above is not.
        {&qa410_, 0x2000, "QA410",
         controls_test::MapTexts({kTank, "2", "Tank3", kTank, "7", "Tank8"})},
        {&qa410_, 0x2001, "QA411", controls_test::MapTexts({kTank, "0", "Tank1"})},
        {&qa410_, 0x2003, "QA410", controls_test::MapTexts({})},
        // The exact types of the library only.
        {&qa410_, 0x2000, "qa410", controls_test::MapTexts({})},
        {&qa410_, 0x2002, "QA311", controls_test::MapTexts({})},
        {&qa410_, 0x2000, nullptr, controls_test::MapTexts({})},
        {&qa310_, 0x2002, "QA311", controls_test::MapTexts({kTank, "4", "Tank5"})},
        {&qa310_, 0x2000, "QA410", controls_test::MapTexts({})},
        // A module type the library serves at an address where no module answers.
        {&qa410_, 0x2999, "QA410", controls_test::MapTexts({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + (c.type ? c.type : "(null)"));
        EXPECT_EQ(c.library->Warning(c.address, c.type), c.map);
    }
    EXPECT_EQ(engine_.LiveClients(), 0);  // each call let its link go
}

TEST_F(PrinterWarningMapTest, AnUnreadableRecordAddsNothingAndNoEngineGivesAnEmptyMap) {
    sim::CSimModule& m = Printer("QA410", 0x2000, {{2, {100, 1, 50, 0}}, {3, {100, 2, 50, 0}}});
    // The first block of Tank3's record (the fifth block read) goes unanswered.
    sim::RequestDrop drop(1);
    drop.selector = 0x0802;
    drop.command = 0x0A;
    drop.skip = 4;
    m.DropRequests(drop);
    EXPECT_EQ(qa410_.Warning(0x2000, "QA410"), controls_test::MapTexts({kTank, "1", "Tank2"}));
    EXPECT_EQ(qa410_.Warning(0x2000, "QA410"),
              controls_test::MapTexts({kTank, "1", "Tank2", kTank, "2", "Tank3"}));
    engine_.SetUnreachable(true);
    EXPECT_EQ(qa410_.Warning(0x2000, "QA410"), controls_test::MapTexts({}));
}

}  // namespace
