// The items a module keeps as the factory tool and the controls write them:
// reel points with their valve codes, PLC and tank channels with texts and
// the profile area, LED displays, and the printer module's clock and the
// commands that empty its tables.
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/bytes/little_endian.h"
#include "sim/control.h"
#include "sim/family.h"
#include "sim/hex_text.h"
#include "sim/printer_store.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class ModuleItemsTest : public SimTest {
protected:
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& req) {
        auto r = pc->Transact(req, true, 1000);
        if (!r.reply) return {};
        return *r.reply;
    }
    std::vector<uint8_t> Text16(const char* text) {
        std::vector<uint8_t> b(16, 0);
        std::memcpy(b.data(), text, std::strlen(text));
        return b;
    }
};

// Reads back each item's typed setting and checks the 57-byte reply layout: the item code as
// little-endian 16 bits at offset 5, the type byte at 7, and the value as little-endian 32 bits at
// 8.
TEST_F(ModuleItemsTest, TypedItemsOfReelPointsChannelsAndDisplays) {
    sim->AddModule("KVNX310");
    sim->AddModule("NUM311");
    sim->AddModule("VTR410");
    sim->AddModule("DIO310");
    Begin();
    // The NUM311's reel point takes 0x0104 for its pulses per unit (the
    // NUM310's is a plain number): the module keeps what it is sent.
    const struct {
        // Each row names the module by its address and the item by its code, with the type and
        // value the read reply must carry.
        uint16_t address;
        uint16_t code;
        uint8_t type;
        uint32_t value;
    } cases[] = {
        {0x1000, 0x0300, sim::kSettingWord, 3},
        {0x1000, 0x0301, sim::kSettingWord, 0xFF},
        {0x1000, 0x0305, sim::kSettingBcd, 0x50},
        {0x1000, 0x0306, sim::kSettingBcd, 0x1000},
        {0x1000, 0x0307, sim::kSettingHexWord, 0x2999},
        {0x1000, 0x0309, sim::kSettingByte, 3},
        {0x1000, 0x0311, sim::kSettingHexWord, 0},
        {0x1000, 0x0423, sim::kSettingHexWord, 0},
        {0x4000, 0x0108, sim::kSettingHexWord, 0x4000},
        {0x4000, 0x0801, sim::kSettingWord, 1},
        {0x4000, 0x0047, sim::kSettingBcd, 0},
        {0x4000, 0x0104, sim::kSettingFloat, 0x43A40000},
        {0x8000, 0x0400, sim::kSettingWord, 4},
        {0x8000, 0x0408, sim::kSettingRaw, 0},
        {0x8000, 0x0409, sim::kSettingRaw, 0},
        {0x8000, 0x0410, sim::kSettingFloat, 0x3ECCCCCD},
        {0x8000, 0x0462, sim::kSettingFloat, 0},
        {0x5000, 0x0209, sim::kSettingRaw, 0},
    };
    for (const auto& c : cases) {
        // Tracing the code labels each failure with the row it came from, because all rows share
        // the same assertions.
        SCOPED_TRACE(c.code);
        auto r = Ask(Request12(c.address, c.code, CMD_READ_SETTING));
        ASSERT_EQ(r.size(), 57u);
        EXPECT_EQ(platform::ReadLe16(&r[5]), c.code);
        EXPECT_EQ(r[7], c.type);
        EXPECT_EQ(platform::ReadLe32(&r[8]), c.value);
    }
    // The 310 channels have no analogue items.
    auto r = Ask(Request12(0x5000, 0x0262, CMD_READ_SETTING));
    ASSERT_EQ(r.size(), 57u);
    // A code the module does not have still gets a full 57-byte reply, with 0xFFFF in place of the
    // echoed code.
    EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF);

    // A channel's texts are 16 bytes; the tank of a reel point follows its item 9.
    const auto name = Text16("Fluid4");
    // The text goes out in a 24-byte request. The check reads the stored raw bytes as a C string,
    // so it relies on the zero padding from Text16 to end the string.
    Ask(Request24(0x8000, 0x0408, CMD_WRITE_SETTING, name.data()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                  sim->FindModule(0x8000)->Setting(0x0408)->raw.data())),
              "Fluid4");
    // Item 0x0209 of the reel host is written as a plain number and read back through
    // SettingNumber.
    Ask(Request12(0x1000, 0x0209, CMD_WRITE_SETTING, 7));
    EXPECT_EQ(sim->FindModule(0x1000)->SettingNumber(0x0209), 7u);
    // Valve codes keep the 12 bytes' value as written.
    Ask(Request12(0x1000, 0x0223, CMD_WRITE_SETTING, 0x0100));
    EXPECT_EQ(sim->FindModule(0x1000)->SettingNumber(0x0223), 0x0100u);
}

TEST_F(ModuleItemsTest, ADisplayRestartsOnTwoWrittenToItsMenuEntry0803) {
    sim->AddModule("NUM310");
    sim->AddModule("QDSP311");
    sim->AddModule("PAD310");
    Begin();
    sim::CSimModule& num = *sim->FindModule(0x4000);
    sim::CSimModule& qdsp = *sim->FindModule(0x4001);
    // Another value is an entry the display does not know; 2 restarts it unanswered.
    auto r = Ask(Request12(0x4000, 0x0803, CMD_WRITE_SETTING, 1));
    ASSERT_EQ(r.size(), 57u);
    EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF);
    r = Ask(Request12(0x4000, 0x0803, CMD_READ_SETTING));
    ASSERT_EQ(r.size(), 57u);
    EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF);
    EXPECT_EQ(num.RebootCount(), 0);
    // Both displays restart on 2, the NUM310 at 0x4000 and the QDSP311 at 0x4001. Ask returns
    // whatever frame comes next, so any size other than 57 means no setting reply came.
    for (uint16_t address : {0x4000, 0x4001}) {
        // Not answered: what the PC hears next is the restarted display's status.
        const auto heard = Ask(Request12(address, 0x0803, CMD_WRITE_SETTING, 2));
        EXPECT_NE(heard.size(), 57u) << address;
    }
    EXPECT_EQ(num.RebootCount(), 1);
    EXPECT_EQ(qdsp.RebootCount(), 1);
    // A keypad's 0x0803 is its speed setting.
    Ask(Request12(0x3000, 0x0803, CMD_WRITE_SETTING, 2));
    EXPECT_EQ(sim->FindModule(0x3000)->SettingNumber(0x0803), 2u);
    EXPECT_EQ(sim->FindModule(0x3000)->RebootCount(), 0);
}

// Each type gets its own CSimulator with no PC and no start here, so the checks read the module's
// memory as it was built.
TEST_F(ModuleItemsTest, AKeypadLeavesTheFactoryWithItsPromptsUnfilteredAndAnEmptyFastMenu) {
    for (const char* type : {"PAD310", "ZPAD310"}) {
        SCOPED_TRACE(type);
        sim::CSimulator bus(sim::SimTiming::Accelerated());
        sim::CSimModule& keypad = bus.AddModule(type);
        EXPECT_EQ(keypad.ReadMemory(0x0004, 1), std::vector<uint8_t>{1});  // [Reel:] first
        EXPECT_EQ(keypad.ReadMemory(0x0008, 4), std::vector<uint8_t>(4, 0));
        EXPECT_EQ(keypad.ReadMemory(0x0020, 128), std::vector<uint8_t>(128, 0xFF));
        const char* const prompts[] = {"Reel", "PIN", "WO", "Vol"};
        for (uint32_t i = 0; i < 4; ++i) {
            // Each prompt record is 24 bytes from 0x00A0, holding the zero-padded text with byte
            // 23 set. Prompt i sits at 0x00A0 + 24*i, so PIN is at 0x00B8.
            std::vector<uint8_t> record(24, 0);
            std::memcpy(record.data(), prompts[i], std::strlen(prompts[i]));
            record[23] = 0x01;  // Block
            EXPECT_EQ(keypad.ReadMemory(0x00A0 + 24 * i, 24), record) << i;
        }
        EXPECT_EQ(keypad.ReadMemory(0x0800, 512), std::vector<uint8_t>(512, 0));
        // No test start-up with these.
        EXPECT_FALSE(keypad.Keypad().polling);
    }
}

TEST_F(ModuleItemsTest, TheAreaIsAnsweredAfterTheProfileButInsideTheReplyWindow) {
    sim->AddModule("DIO410");
    Begin();
    // The mark is passed to WaitForFrame so that start-up frames recorded before this point cannot
    // match.
    const size_t mark = sim->FrameCount();
    const float area = 1.0f;
    uint32_t bits;
    // The item carries the float's bit pattern, so 1.0f is copied bit for bit rather than
    // converted to an integer.
    std::memcpy(&bits, &area, 4);
    auto r = Ask(Request12(0x5000, 0x0262, CMD_WRITE_SETTING, bits));
    ASSERT_EQ(r.size(), 57u);
    EXPECT_EQ(sim->FindModule(0x5000)->SettingNumber(0x0262), bits);
    const auto request = sim->WaitForFrame(
        [](const sim::LineFrame& f) { return f.source == sim::kSourcePc && f.Address() == 0x5000; },
        1000, mark);
    const auto reply =
        sim->WaitForFrame([](const sim::LineFrame& f) { return f.source == 0x5000; }, 1000, mark);
    ASSERT_TRUE(request && reply);
    // The gap runs from the request's last byte to the reply's first on the line's own clock. It
    // must be at least the profile delay and stay under the 50 ms reply window.
    const int64_t gapNs = reply->startNs - request->endNs;
    EXPECT_GE(gapNs, sim->Timing().profileDelay.count());
    EXPECT_LT(gapNs, 50000000);
}

TEST_F(ModuleItemsTest, PrinterClockAndTheCommandsThatEmptyItsTables) {
    // Transactions=3 sets the next transaction number to 4, as checked further down. Clock=86400
    // is the clock's starting value.
    const sim::Scenario sc = sim::ParseScenario(
        "[Module printer]\nType=QA411\nAddress=2000\nTransactions=3\nUser1=7,ANNA\nClock=86400\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    sim::CSimModule& printer = *sim->FindModule(0x2000);
    // These bytes give the delete commands something at 0x0E00 to clear.
    printer.WriteMemory(0x0E00, {'W', 'O', '-', '1'});
    auto clock = [&] {
        auto r = Ask(Request12(0x2000, sim::kPrinterClock, CMD_READ_SETTING));
        EXPECT_EQ(r.size(), 57u);
        EXPECT_EQ(platform::ReadLe16(&r[5]), sim::kPrinterClock);
        // If the reply is not 57 bytes, the lambda returns 0; the checks above have already
        // reported the failure.
        return r.size() == 57 ? platform::ReadLe32(&r[8]) : 0;
    };
    EXPECT_EQ(clock(), 86400u);
    sim::CControl control(*sim, sc);
    EXPECT_EQ(control.Execute("clock 2000 1700000000"), "ok\n");
    EXPECT_EQ(clock(), 1700000000u);
    EXPECT_EQ(control.Execute("clock 2000 soon"), "error: seconds since 1970 or local expected\n");
    EXPECT_EQ(control.Execute("clock 2000 local"), "ok\n");
    // For "local", the clock is expected to equal now plus the local offset from UTC, within 5
    // seconds. So it holds local time counted in seconds, using tm_gmtoff from localtime_r.
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    EXPECT_NEAR(static_cast<double>(clock()), static_cast<double>(now + local.tm_gmtoff), 5);

    EXPECT_EQ(printer.NextTransactionNumber(), 4u);
    // Each delete command is answered with a setting reply. Afterwards transaction numbering
    // restarts at 1, and the user and job tables read as zeros.
    for (uint16_t code :
         {sim::kPrinterDeleteTransactions, sim::kPrinterDeleteUsers, sim::kPrinterDeleteJobs})
        EXPECT_EQ(Ask(Request12(0x2000, code, CMD_WRITE_SETTING, 1)).size(), 57u);
    EXPECT_EQ(printer.NextTransactionNumber(), 1u);
    EXPECT_EQ(printer.ReadMemory(0xF000, 1024), std::vector<uint8_t>(1024, 0));  // QA411: 64 users
    EXPECT_EQ(printer.ReadMemory(0x0E00, 512), std::vector<uint8_t>(512, 0));
}

}  // namespace
}  // namespace simtest

namespace simtest {
namespace {

class PlcModuleTest : public SimTest {
protected:
    // Waits only 300 ms and returns the optional reply itself, so tests can expect that a module
    // stays silent.
    std::optional<std::vector<uint8_t>> Ask(const std::vector<uint8_t>& req) {
        return pc->Transact(req, true, 300).reply;
    }
    // A save request: the text and its NUL after the command.
    static std::vector<uint8_t> Save(uint16_t address, const std::string& text) {
        // The buffer is the payload plus 8 bytes, and the payload is the text plus its NUL. For
        // example, "x" makes a 2-byte payload and a 10-byte frame.
        std::vector<uint8_t> f(text.size() + 9);
        std::vector<uint8_t> payload(text.begin(), text.end());
        payload.push_back(0);
        BuildRequestFrame(f.data(), address, sim::kSelectorProgram, sim::kProgramSave,
                          payload.data(), payload.size());
        return f;
    }
};

TEST_F(PlcModuleTest, TheProgramIsLoadedAsItsTextAndKeptWhenSaved) {
    // Inside the C string, \\r\\n puts a backslash escape into the scenario text, which the parser
    // turns into CR LF. "none" leaves the DIO310 without a program.
    const sim::Scenario sc = sim::ParseScenario(
        "[Module tank]\nType=VTR410\nAddress=8000\nPlcProgram=LD p1rq OUT p1o\\r\\n\n"
        "[Module mute]\nType=DIO310\nAddress=5000\nPlcProgram=none\n"
        "[Module reel host]\nType=KVNX310\nAddress=1000\n"
        "[Module printer]\nType=QA410\nAddress=2000\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    const auto load = Request12(0x8000, sim::kSelectorProgram, sim::kProgramLoad);
    auto r = Ask(load);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Reply({'L', 'D', ' ', 'p', '1', 'r', 'q', ' ', 'O', 'U', 'T', ' ', 'p', '1', 'o',
                         '\r', '\n', 0}));

    r = Ask(Save(0x8000, "LD p2rq OUT p2o\r\n"));
    ASSERT_TRUE(r);
    // A save is answered with these four bytes, and the module then holds the new text as its
    // program.
    EXPECT_EQ(*r, (std::vector<uint8_t>{0, 0, 4, 4}));
    EXPECT_EQ(sim->FindModule(0x8000)->Program(), "LD p2rq OUT p2o\r\n");
    sim::CControl control(*sim, sc);
    // The control command prints the program escaped again, in the same form the scenario uses.
    EXPECT_EQ(control.Execute("program 8000"), "program 8000 \"LD p2rq OUT p2o\\r\\n\"\n");

    // A reel host keeps one too, empty at first; "none" answers nothing, and a
    // printer module has no program at all.
    r = Ask(Request12(0x1000, sim::kSelectorProgram, sim::kProgramLoad));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, Reply({0}));
    EXPECT_FALSE(Ask(Request12(0x5000, sim::kSelectorProgram, sim::kProgramLoad)));
    EXPECT_FALSE(Ask(Save(0x5000, "x")));
    EXPECT_FALSE(Ask(Request12(0x2000, sim::kSelectorProgram, sim::kProgramLoad)));
    EXPECT_EQ(control.Execute("program 5000"), "program 5000 none\n");
    EXPECT_EQ(control.Execute("program 2000"), "program 2000 none\n");

    // The longest program fills the load reply's 255 bytes.
    const std::string longest(246, 'x');
    // 246 characters plus the NUL make a 247-byte payload, and the load reply read back is 251
    // bytes.
    ASSERT_TRUE(Ask(Save(0x1000, longest)));
    r = Ask(Request12(0x1000, sim::kSelectorProgram, sim::kProgramLoad));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 251u);
}

TEST_F(PlcModuleTest, ScenarioProgramsTakeEscapesAndRefuseTheRest) {
    // Escapes cover tab, backslash, CR, LF and \x with two hex digits.
    EXPECT_EQ(sim::ParseScenario("[Module m]\nType=VTR310\nPlcProgram=a\\tb\\\\\\xE9\\r\\n\n")
                  .modules[0]
                  .config.program,
              "a\tb\\\xE9\r\n");
    // Three inputs are refused: the unknown escape \q, \x with only one digit, and any program on
    // a QA410.
    for (const char* bad :
         {"[Module m]\nType=VTR310\nPlcProgram=a\\q\n",
          "[Module m]\nType=VTR310\nPlcProgram=a\\x4\n", "[Module m]\nType=QA410\nPlcProgram=x\n"})
        EXPECT_THROW(sim::ParseScenario(bad), std::runtime_error) << bad;
    // EscapeText turns these bytes back into escapes, and UnescapeText restores the bytes it
    // escaped, control characters included.
    EXPECT_EQ(sim::EscapeText("a\tb\\\xE9\r\n"), "a\\tb\\\\\\xE9\\r\\n");
    EXPECT_EQ(sim::UnescapeText(sim::EscapeText("\x01\x7F ok")), "\x01\x7F ok");
}

TEST_F(PlcModuleTest, AChannelsAreaLivesInMemoryAndAnUploadResetsIt) {
    sim->AddModule("VTR410");
    sim->AddModule("DIO310");
    Begin();
    const float area = 2.5f;
    uint32_t bits;
    std::memcpy(&bits, &area, 4);
    ASSERT_TRUE(Ask(Request12(0x8000, 0x0262, CMD_WRITE_SETTING, bits)));
    sim::CSimModule& tank = *sim->FindModule(0x8000);
    // Writing the item over the line stores the float's bits in module memory at channel 2's area
    // address.
    const auto stored = tank.ReadMemory(sim::ChannelAreaMemory(2), 4);
    uint32_t inMemory = 0;
    std::memcpy(&inMemory, stored.data(), 4);
    EXPECT_EQ(inMemory, bits);
    EXPECT_EQ(sim::ChannelAreaMemory(2), 0x3A90u);

    // The PC zeroes the area in memory after a geometry upload: the item reads 0.
    tank.WriteMemory(0x3A90, {0, 0, 0, 0});
    // After the memory is zeroed, the item read gives value bytes 8 to 11 as zero and the format
    // text "%.3f" from offset 12. So the item reflects memory, not a separate copy.
    auto r = Ask(Request12(0x8000, 0x0262, CMD_READ_SETTING));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 57u);
    EXPECT_EQ(std::vector<uint8_t>(r->begin() + 8, r->begin() + 12), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data() + 12)), "%.3f");
    EXPECT_EQ(tank.SettingNumber(0x0262), 0u);
    // Other channels keep theirs.
    tank.WriteMemory(0x3A50, {0x00, 0x00, 0x80, 0x3F});
    EXPECT_EQ(tank.SettingNumber(0x0162), 0x3F800000u);
}

// The modules are added without Begin, and their pairs are read directly.
TEST_F(PlcModuleTest, The410ModelsReportTheirAnaloguePairs) {
    sim->AddModule("DIO410");
    sim->AddModule("VTR310");
    auto keys = [](const sim::CSimModule& m) {
        std::vector<std::string> k;
        for (const auto& [key, value] : m.Pairs())
            if (key.rfind("P3/", 0) == 0) k.push_back(key + "=" + value);
        return k;
    };
    EXPECT_EQ(keys(*sim->FindModule(0x5000)),
              (std::vector<std::string>{"P3/mv=0", "P3/v=0.00", "P3/rv=0.00", "P3/sv=0.00",
                                        "P3/p=0.00"}));
    EXPECT_EQ(keys(*sim->FindModule(0x8000)), (std::vector<std::string>{"P3/mv=0", "P3/v=0.00"}));
}

}  // namespace
}  // namespace simtest
