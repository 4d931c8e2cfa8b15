// Scenario files and the demo installation.
#include "sim/scenario.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <stdexcept>

#include "sim/simulator.h"

namespace {

// demo.ini from the source tree: the reel at 1000 has tanks 1 and 2 for its two points (codes
// 0x0109 and 0x0209), modules exist at 2000, 3000 and 8000, and the dispense "reel1" targets the
// reel with its PIN and job.
TEST(SimScenario, DemoLoadsWithTheDocumentedInstallation) {
    const auto sc = sim::LoadScenario(std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini");
    sim::CSimulator s;
    sim::ApplyScenario(s, sc);
    auto* reel = s.FindModule(0x1000);
    ASSERT_TRUE(reel);
    EXPECT_EQ(reel->Type(), "KVNX310");
    EXPECT_EQ(reel->SettingNumber(0x0109), 1u);
    EXPECT_EQ(reel->SettingNumber(0x0209), 2u);
    ASSERT_TRUE(s.FindModule(0x2000));
    ASSERT_TRUE(s.FindModule(0x3000));
    auto* tanks = s.FindModule(0x8000);
    ASSERT_TRUE(tanks);
    bool binary = false, old = false;
    // The flags collect over all modules, so the installation needs at least one binary-status
    // module and one old-style module somewhere, not on each module.
    for (auto* m : s.Modules()) {
        binary = binary || m->Kind() == sim::StatusKind::Binary31 ||
                 m->Kind() == sim::StatusKind::Binary36;
        old = old || m->Kind() == sim::StatusKind::OldStyle;
    }
    EXPECT_TRUE(binary);
    EXPECT_TRUE(old);
    // Looked up by the name of its Dispense section; a null result would mean the section is
    // absent.
    const auto* d = sim::FindDispense(sc, "reel1");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->module, 0x1000);
    EXPECT_EQ(d->spec.pin, "1234");
    EXPECT_EQ(d->spec.job, "WO-1");
}

// bench.ini names each of the 15 models exactly once, with no other model and no module in reset.
// Every address has a nonzero second hex digit, so none takes the default addresses.
TEST(SimScenario, BenchHasEveryModelOnceAwayFromTheDefaultAddresses) {
    const auto sc = sim::LoadScenario(std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/bench.ini");
    sim::CSimulator s;
    sim::ApplyScenario(s, sc);
    std::map<std::string, int> names;
    // Counts by typeName where set, falling back to the type.
    for (const auto& m : sc.modules) ++names[m.config.typeName.value_or(m.config.type)];
    for (const char* model : {"KVNX310", "PAD310", "ZPAD310", "QA310", "QA311", "QA410", "QA411",
                              "NUM310", "NUM311", "DIO310", "DIO410", "VTR310", "VTR410",
                              "QDSP310", "HOSE310"})
        EXPECT_EQ(names[model], 1) << model;
    EXPECT_EQ(names.size(), 15u);
    for (auto* m : s.Modules()) {
        EXPECT_FALSE(m->InReset());
        // For example 0x3100 & 0x0F00 = 0x0100 passes, while 0x3000 would give 0 and fail.
        EXPECT_NE(m->Address() & 0x0F00, 0) << m->Type();  // 1000, 2000, ... are free
    }
    EXPECT_EQ(s.FindModule(0x3100)->Type(), "PAD310");
}

TEST(SimScenario, FaultsNameTheLine) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"[Module a]\nType=KVNX999\n", "scenario:2: unknown module type"},
        {"[Module a]\nType=KVNX310\nAddress=12345\n", "scenario:3:"},
        {"[Module a]\nType=KVNX310\nColour=red\n", "scenario:3: unknown module key"},
        {"Type=KVNX310\n", "scenario:1: key outside a section"},
        {"[Modul a]\n", "scenario:1: unknown section"},
        {"[Dispense x]\nPin=12345678901234567\n", "scenario:2:"},
        {"[Module a]\nType=KVNX310\nPoint1.Tank=3\n", "scenario:3: Points must come before"},
        {"[Dispense x]\nPoint=1\n", "has no Module"},
        {"[Module a]\nAddress=1000\n", "has no Type"},
        {"[Module a]\nType=NUM310\nStatusBytes=00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
         "10\n",
         "scenario:3: StatusBytes holds at most 16 bytes"},
        {"[Module a]\nType=NUM310\nStatusBytes=0G\n", "scenario:3: \"0G\" is not hexadecimal"},
        {"[Module a]\nType=NUM310\nSetting.0010=loud\n", "scenario:3:"},
        {"[Dispense x]\nDispensed=nan\n", "scenario:2: \"nan\" is not a volume"},
        {"[Dispense x]\nDispensedFloat=lots\n", "scenario:2: \"lots\" is not a number"},
        {"[Module a]\nType=KVNX310\nTransactions=3\n",
         "scenario:3: KVNX310 keeps no transactions, users or tank names"},
        {"[Module a]\nType=QA410\nUser0=1,A\n", "scenario:3: users are numbered from 1"},
        {"[Module a]\nType=QA410\nUser1=ANNA\n", "scenario:3: a user is EMPLOYEE,NAME"},
        {"[Module a]\nType=QA410\nUser1=1,NINECHARS\n", "scenario:3: \"NINECHARS\" is longer"},
        {"[Module a]\nType=QA410\nFluid9=X\n", "scenario:3:"},
        {"[Module a]\nType=QA410\nTank0.Stock=1\n", "scenario:3: tanks are numbered 1 to 8"},
        {"[Module a]\nType=QA410\nTank1.Level=1\n", "scenario:3: a tank key is Tank<t>.Maximum"},
        {"[Module a]\nType=QA410\nTank1=1\n", "scenario:3: a tank key is Tank<t>.Maximum"},
        {"[Module a]\nType=QA410\nTank1.Stock=-5\n", "scenario:3: \"-5\" is not a volume"},
        {"[Module a]\nType=KVNX310\nTank1.Stock=5\n", "scenario:3: KVNX310 keeps no"},
    };
    // Returning normally adds a failure; an exception of any other type escapes the try and fails
    // the test.
    for (const auto& c : cases) {
        try {
            sim::ParseScenario(c.text);
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

// A faulty module's record: any float in the float volume, the BCD volume as
// Dispensed says.
TEST(SimScenario, DispensedFloatOfAFaultyModule) {
    // DispensedFloat takes nan and negative values, unlike the Dispensed volume refused above; a
    // section without the key leaves the optional empty.
    const auto sc = sim::ParseScenario(
        "[Dispense bad]\nModule=1000\nDispensedFloat=nan\n[Dispense "
        "minus]\nModule=1000\nDispensedFloat=-50\n"
        "[Dispense plain]\nModule=1000\n");
    // The indexes follow the order of the sections in the text.
    ASSERT_EQ(sc.dispenses.size(), 3u);
    ASSERT_TRUE(sc.dispenses[0].spec.dispensedFloat);
    EXPECT_TRUE(std::isnan(*sc.dispenses[0].spec.dispensedFloat));
    EXPECT_EQ(sc.dispenses[1].spec.dispensedFloat, -50.0F);
    EXPECT_FALSE(sc.dispenses[2].spec.dispensedFloat);
}

// The Bus keys set the timing and the port. Module keys are checked on the parsed config before
// the module is built, and memory and setting text are checked on the built module.
TEST(SimScenario, ModuleKeys) {
    const auto sc = sim::ParseScenario(
        "[Bus]\nTiming=accelerated\nComPort=3\n"
        "[Module p]\nType=QA410\nAddress=2001\nStatus=binary36\nPaper=out\nSetting.0222=\"WO-9\"\n"
        "Memory.0C00=31 32 33 34\nPair.sl=1\n");
    EXPECT_FALSE(sc.realTiming);
    EXPECT_EQ(sc.comPort, 3);
    ASSERT_EQ(sc.modules.size(), 1u);
    const auto& m = sc.modules[0];
    EXPECT_EQ(m.paper, sim::PaperState::PaperOut);
    EXPECT_EQ(*m.config.address, 0x2001);
    EXPECT_EQ(*m.config.status, sim::StatusKind::Binary36);
    sim::CSimulator s;
    sim::ApplyScenario(s, sc);
    auto* qa = s.FindModule(0x2001);
    ASSERT_TRUE(qa);
    // Memory.0C00 writes its hex bytes from 0x0C00; 31 to 34 are the ASCII digits "1" to "4".
    EXPECT_EQ(qa->ReadMemory(0x0C00, 4), (std::vector<uint8_t>{'1', '2', '3', '4'}));
    auto text = qa->Setting(0x0222);
    ASSERT_TRUE(text);
    // The quotes are stripped and the text is stored NUL-terminated, so it reads back as "WO-9".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->raw.data())), "WO-9");
}

// A QA411 with no Address lands at 0x2000. Transactions=20 makes the next number 21. User64 fills
// slot 63 of 16-byte slots from 0xF000, with employee 513 as bytes 01 02 after 0xFF and the name
// at offset 8, the space after the comma being accepted.
TEST(SimScenario, PrinterTransactionsUsersAndFluids) {
    const auto sc = sim::ParseScenario(
        "[Module p]\nType=QA411\nTransactions=20\nUser64=513, BO\nFluid8=HYDRO 46\n"
        "Tank8.Maximum=1000\nTank8.Stock=45.5\ntank8.reorder=45.50\nTank8.Stop=10\n");
    sim::CSimulator s;
    sim::ApplyScenario(s, sc);
    auto* qa = s.FindModule(0x2000);
    ASSERT_TRUE(qa);
    EXPECT_EQ(qa->NextTransactionNumber(), 21u);
    EXPECT_EQ(qa->ReadMemory(0xF000 + 63 * 16, 10),
              (std::vector<uint8_t>{0xFF, 0x01, 0x02, 0, 0, 0, 0, 0, 'B', 'O'}));
    // Tanks take 32 bytes each from 0x700, and the fluid name starts 16 bytes into its tank; the
    // lower-case "tank8.reorder" key is accepted as well.
    EXPECT_EQ(qa->ReadMemory(0x700 + 7 * 32 + 16, 3), (std::vector<uint8_t>{'H', 'Y', 'D'}));
    // Tank 8's volumes in front of its name, as packed BCD: 1000.00, 45.50, 45.50, 10.00.
    EXPECT_EQ(qa->ReadMemory(0x700 + 7 * 32, 16),
              (std::vector<uint8_t>{0x00, 0x00, 0x10, 0x00, 0x50, 0x45, 0x00, 0x00, 0x50, 0x45,
                                    0x00, 0x00, 0x00, 0x10, 0x00, 0x00}));
    // A user slot the type does not have is refused when the module is made.
    sim::CSimulator other;
    // Parsing accepts User33; only ApplyScenario refuses it, and with invalid_argument rather than
    // the parser's runtime_error.
    EXPECT_THROW(sim::ApplyScenario(other, sim::ParseScenario("[Module p]\nType=QA410\nUser33=1,A\n")),
                 std::invalid_argument);
}

// The DIO310 lands at 0x5000. Status bytes may be split by spaces or run together ("0304" gives 3
// and 4), and the rest of the 16-byte array stays zero. "Unknown" is accepted in any case, and the
// untouched 0x0209 still answers a value.
TEST(SimScenario, StatusBytesAndSettingsThatAreUnknownOrSilent) {
    const auto sc = sim::ParseScenario(
        "[Module d]\nType=DIO310\nStatus=old\nStatusBytes=01 02 0304\n"
        "Setting.0010=Unknown\nSetting.0109=silent\nSetting.0777=unknown\n");
    sim::CSimulator s;
    sim::ApplyScenario(s, sc);
    auto* dio = s.FindModule(0x5000);
    ASSERT_TRUE(dio);
    const std::array<uint8_t, 16> expected{1, 2, 3, 4};
    EXPECT_EQ(dio->StatusBytes(), expected);
    EXPECT_EQ(dio->Setting(0x0010)->answer, sim::SettingAnswer::Unknown);
    EXPECT_EQ(dio->Setting(0x0109)->answer, sim::SettingAnswer::Silent);
    EXPECT_EQ(dio->Setting(0x0777)->answer, sim::SettingAnswer::Unknown);
    EXPECT_EQ(dio->Setting(0x0209)->answer, sim::SettingAnswer::Value);
}

}  // namespace
