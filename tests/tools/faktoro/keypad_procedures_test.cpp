// The keypads: the memory and settings the two models get, the keypad test's
// steps on the record callback alone and through the engine with the
// simulated keypad and its operator, time-outs, failures and whole runs.
#include "tools/faktoro/keypad_procedures.h"

#include <cstring>
#include <thread>

#include "tests/tools/faktoro/faktoro_fixture.h"
#include "tools/faktoro/factory_tool.h"
#include "tools/faktoro/keypad_test.h"

namespace faktoro_test {
namespace {

// Address the procedure tests use for their keypads; it shows in the transcript as "at 3000".
constexpr uint16_t kPad = 0x3000;
// Enters for a retry prompt after a reply that a heavily loaded machine lost on
// the line; unused otherwise.
constexpr char kSpareEnters[] = "\n\n";
// What a failed keypad step prints: R repeats the step and Enter goes on without it.
constexpr char kTimeOut[] =
    "\n****An error occured****\n  -> Press <R> to retry or <Enter> to continue.\n\n";

// Builds the string from an exact length, so zero bytes inside are kept for the comparisons.
std::string Text(const uint8_t* bytes, size_t n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each row feeds one record to OfKeypadTestRecord and checks what it writes back. The selector
// carries the step: 1 is the start screen, 2 the login and 3 done, and any other value (0, 7)
// starts over at 1. For example, selector 1 with command 3 (Enter) becomes selector 2 and command
// 255, shows the login lines, answers 140 and sets the login event.
TEST(KeypadTestRecord, TheStepTravelsInTheSelector) {
    const struct {
        const char* what;
        uint16_t selector;
        uint8_t command;
        const char* typed;
        uint16_t nextSelector;
        uint8_t nextCommand;
        const char* line1;
        const char* line2;
        uint8_t further;
        bool login, done;
    } cases[] = {
        {"first contact", 0, 0, "", 1, 0, "PAD Test Program", "* Press Enter  *", 0, false, false},
        {"a selector of no step", 7, 0, "", 1, 0, "PAD Test Program", "* Press Enter  *", 0, false,
         false},
        {"another key on the start screen", 1, 4, "", 1, 4, "PAD Test Program", "* Press Enter  *",
         0, false, false},
        {"Enter on the start screen", 1, 3, "", 2, 255, ":               ", "Type 159.<ENTER>", 140,
         true, false},
        {"159 without the point", 2, 3, "159", 2, 3, ":               ", "Type 159.<ENTER>", 140,
         false, false},
        {"more after the point", 2, 3, "159.x", 2, 3, ":               ", "Type 159.<ENTER>", 140,
         false, false},
        {"not Enter", 2, 4, "159.", 2, 4, ":               ", "Type 159.<ENTER>", 140, false,
         false},
        {"159.", 2, 3, "159.", 3, 255, "** Programing **", "****** OK ******", 0, false, true},
        {"after done", 3, 0, "", 3, 0, "** Programing **", "****** OK ******", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both events are reset for every row, so a row sees only what its own record set.
        faktoro::KeypadLoginEvent().Reset();
        faktoro::KeypadTestDoneEvent().Reset();
        FrameRecord r{};
        r.address = 0x9999;
        r.selector = c.selector;
        r.command = c.command;
        // Data is filled with 0xAA and its first 8 bytes are cleared, so the typed text ends in a
        // zero. Byte 8 keeps 0xAA, which shows whether the callback touched it.
        std::memset(r.data, 0xAA, sizeof r.data);
        std::memset(r.data, 0, 8);
        std::memcpy(r.data, c.typed, std::strlen(c.typed));
        faktoro::OnKeypadTestRecord(&r);
        EXPECT_EQ(r.selector, c.nextSelector);
        EXPECT_EQ(r.command, c.nextCommand);
        EXPECT_EQ(Text(r.replyData, 16), c.line1);
        EXPECT_EQ(Text(r.replyData + 16, 16), c.line2);
        EXPECT_EQ(r.replyByte, c.further);
        EXPECT_EQ(Text(r.data, 4), std::string(4, '\0'));  // data bytes 0-3 go back as 0
        EXPECT_EQ(r.data[8], 0xAA);                        // the rest as they came
        EXPECT_EQ(faktoro::KeypadLoginEvent().IsSet(), c.login);
        EXPECT_EQ(faktoro::KeypadTestDoneEvent().IsSet(), c.done);
    }
}

// The menu is 512 bytes of 32-byte entries, each entry 4 header bytes, 12 zero bytes and 16 text
// bytes. Five entries fill bytes 0-159, and bytes 160-511 are zero.
TEST(KeypadFastMenu, FiveEntriesForThePrinterModuleAndTheEndMark) {
    const auto menu = faktoro::FactoryFastMenu();
    EXPECT_EQ(Text(menu.data(), 4), std::string("\x00\x20\x20\x02", 4));
    EXPECT_EQ(Text(menu.data() + 128, 4), std::string("\x00\x20\x24\x02", 4));
    EXPECT_EQ(Text(menu.data() + 128 + 16, 16), "Print tank repor");
    EXPECT_EQ(Text(menu.data() + 32 + 16, 16), "Print by transno");
    EXPECT_EQ(Text(menu.data() + 4, 12), std::string(12, '\0'));
    EXPECT_EQ(Text(menu.data() + 160, 352), std::string(352, '\0'));  // the end mark and after
}

class KeypadProcedureTest : public FaktoroTest {
protected:
    // Memory from 0 to 0x0FFF starts as 0xEE, so any 0xEE left afterwards was not written. The
    // engine starts after the pad is added, and the language file gives PAD310 two prompts and
    // ZPAD310 one.
    sim::CSimModule& AddPad(const char* type, sim::KeypadOperatorMode mode) {
        sim::ModuleConfig c;
        c.type = type;
        c.address = kPad;
        c.keypadOperator = mode;
        // What was there before shows what the procedure leaves alone.
        c.memory[0] = std::vector<uint8_t>(0x1000, 0xEE);
        sim::CSimModule& m = bus.AddModule(c);
        StartEngine();
        WriteLanguageFile(dir.File("lang.lan"), {{"PAD310", {{"0100", "Reel"}, {"0110", "PIN"}}},
                                                 {"ZPAD310", {{"0100", "Reel"}}}});
        return m;
    }
    // Waits until the keypad shows the step and then queues the input.
    void When(sim::CSimModule& pad, uint16_t selector, const sim::KeypadInput& input) {
        // Eventually polls for up to 10 s, so the input is queued only once the pad shows that
        // step.
        ASSERT_TRUE(Eventually([&] { return pad.Keypad().selector == selector; }));
        pad.QueueKeypadInput(input);
    }
};

TEST_F(KeypadProcedureTest, Pad310MemorySettingsTestAndReboots) {
    sim::CSimModule& pad = AddPad("PAD310", sim::KeypadOperatorMode::Auto);
    // Only the spare Enters are typed; the Auto operator answers the keypad test itself.
    console.Type(kSpareEnters);
    faktoro::ProgramKeypad(tool, "PAD310", kPad);
    const std::string out = console.Output();
    EXPECT_NE(out.find("      Programing PAD310 done with no errors.     \n"), std::string::npos)
        << out;

    const auto menu = faktoro::FactoryFastMenu();
    EXPECT_EQ(pad.ReadMemory(0x0800, 512), std::vector<uint8_t>(menu.begin(), menu.end()));
    // Byte 0x001F is cleared and the 128 bytes from 0x0020 are set to 0xFF.
    EXPECT_EQ(pad.ReadMemory(0x0020, 128), std::vector<uint8_t>(128, 0xFF));
    EXPECT_EQ(pad.ReadMemory(0x001F, 1), std::vector<uint8_t>{0x00});
    // Input prompts in records of 24 bytes, their last byte the block flag.
    const std::string records = Text(pad.ReadMemory(0x00A0, 96));
    for (const auto& [at, text] :
         {std::pair<size_t, std::string>{0, "Reel"}, {24, "PIN"}, {48, "WO"}, {72, "Vol"}}) {
        std::string expected = text;
        expected.resize(16, '\0');
        EXPECT_EQ(records.substr(at, 16), expected);
        EXPECT_EQ(records.substr(at + 16, 7), std::string(7, '\xEE'));
        EXPECT_EQ(records[at + 23], '\x01');
    }
    // Only 0x0004-0x000B is written here; 0x0000-0x0003 and 0x000C-0x001E (19 bytes up to 0x001F)
    // keep 0xEE.
    EXPECT_EQ(pad.ReadMemory(0x0004, 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pad.ReadMemory(0x0000, 4), std::vector<uint8_t>(4, 0xEE));
    EXPECT_EQ(pad.ReadMemory(0x000C, 19), std::vector<uint8_t>(19, 0xEE));
    EXPECT_EQ(pad.SettingNumber(0x0801), 0u);
    EXPECT_EQ(pad.SettingNumber(0x0010), 60u);
    EXPECT_EQ(pad.SettingNumber(0x0803), 2400u);
    EXPECT_EQ(pad.RebootCount(), 2);  // into the test, and at the end
    // The display is checked only after the pad stops polling, so the lines are the final ones.
    ASSERT_TRUE(Eventually([&] { return !pad.Keypad().polling; }));
    EXPECT_EQ(pad.Keypad().line1, "** Programing **");
    EXPECT_EQ(pad.Keypad().line2, "****** OK ******");
}

TEST_F(KeypadProcedureTest, Zpad310ConnectPromptPauseAndItsMemory) {
    sim::CSimModule& pad = AddPad("ZPAD310", sim::KeypadOperatorMode::None);
    // The first connection is refused, so the ZPAD310 connect prompt comes first.
    seam.Refuse({1});
    // The x is not taken as the pause's answer, so the pause prompt shows again before C. That is
    // why both pause + "\n" and pause + "Initialize..." are looked for.
    console.Type("\nxC" +
                 std::string(kSpareEnters));  // Enter retries the connection; C ends the pause
    faktoro::ProgramKeypadG(tool, "ZPAD310", kPad);
    const std::string out = console.Output();
    // Position 0: the transcript starts with the header and this prompt, which offers Enter or C,
    // unlike the PAD310's R/Enter prompt.
    EXPECT_EQ(out.find("\nZPAD310 found, warehouse defult programing and testing\n\n\n****An "
                       "error occured****\nPress <Enter> to retry or <C> to cancel.\n\n"),
              0u)
        << out;
    const std::string pause = "Press <C> to set its default startup again.\n\n";
    EXPECT_NE(out.find(pause + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(pause + "Initialize default startup type\n  Wait ....OK\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("     Programing ZPAD310 done with no errors.     \n"), std::string::npos);

    const auto menu = faktoro::FactoryFastMenu();
    EXPECT_EQ(pad.ReadMemory(0x0800, 512), std::vector<uint8_t>(menu.begin(), menu.end()));
    // 129 bytes from 0x001F: one zero byte, then 128 bytes of 0xFF.
    EXPECT_EQ(pad.ReadMemory(0x001F, 129), [] {
        std::vector<uint8_t> v(129, 0xFF);
        v[0] = 0;
        return v;
    }());
    // Only byte 0x0004 and bytes 0x0008-0x000B are written; 0x0005-0x0007 keep 0xEE.
    EXPECT_EQ(pad.ReadMemory(0x0004, 8), (std::vector<uint8_t>{1, 0xEE, 0xEE, 0xEE, 0, 0, 0, 0}));
    EXPECT_EQ(pad.ReadMemory(0x00A0, 96), std::vector<uint8_t>(96, 0xEE));  // no input prompts
    EXPECT_EQ(pad.SettingNumber(0x0010), 60u);                              // no settings
    EXPECT_EQ(pad.RebootCount(), 1);
}

TEST_F(KeypadProcedureTest, Zpad310EndsAtCAtItsConnectPrompt) {
    AddPad("ZPAD310", sim::KeypadOperatorMode::None);
    // Every connection is refused, so only C can end the prompt; the lowercase c is accepted too.
    seam.RefuseFrom(1);
    console.Type("c");
    faktoro::ProgramKeypadG(tool, "ZPAD310", kPad);
    EXPECT_EQ(console.Output(),
              "\nZPAD310 found, warehouse defult programing and testing\n\n\n****An error "
              "occured****\nPress <Enter> to retry or <C> to cancel.\n\n");
}

TEST_F(KeypadProcedureTest, TimeOutThenRetryPassesTheTest) {
    // The first wait runs out with no operator; the retry's must hold the
    // reboot, the login and both of the operator's steps on a loaded machine.
    tool.timing = FastTiming(3000);
    sim::CSimModule& pad = AddPad("PAD310", sim::KeypadOperatorMode::None);
    // With the input open, ReadKey waits for a key instead of ending the input, so the test can
    // answer prompts as they appear.
    console.KeepInputOpen();
    // A failed step below closes the input, which ends the procedure, and joins it.
    std::jthread procedure([&] {
        try {
            faktoro::ProgramKeypad(tool, "PAD310", kPad);
        } catch (const faktoro::CEndOfInput&) {
        }
    });
    // Declared after the thread, so it is destroyed first: the input closes and any waiting read
    // ends before the jthread's destructor joins. An early ASSERT return therefore cannot hang.
    struct CloseInput {
        CScriptedConsole& console;
        ~CloseInput() { console.CloseInput(); }
    } closeInput{console};
    ASSERT_TRUE(console.WaitForOutput(kTimeOut));
    console.Type("r");
    // The repeated test reboots the keypad again; this time the operator is there.
    ASSERT_TRUE(Eventually([&] { return pad.RebootCount() == 2; }));
    When(pad, 1, {sim::KeypadInput::Enter, ""});
    When(pad, 2, {sim::KeypadInput::Type, "159."});
    procedure.join();
    const std::string out = console.Output();
    EXPECT_NE(out.find(std::string(kTimeOut) +
                       "Restarting PAD and wait for PAD to Login, wait ....\n  -> OK\n\nType the "
                       "text 159.<ENTER> on the PAD, wait ....\n  -> OK\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Programing PAD310 done with no errors."), std::string::npos);
    // Three reboots: the first test, the retry and the one at the end.
    EXPECT_EQ(pad.RebootCount(), 3);
}

TEST_F(KeypadProcedureTest, TimeOutThenEnterSkipsTheTestAndCountsIt) {
    // A 300 ms keypad wait; the single Enter answers the time-out prompt by going on.
    tool.timing = FastTiming(300);
    sim::CSimModule& pad = AddPad("PAD310", sim::KeypadOperatorMode::None);
    console.Type("\n");
    faktoro::ProgramKeypad(tool, "PAD310", kPad);
    const std::string out = console.Output();
    EXPECT_NE(out.find("Restarting PAD and wait for PAD to Login, wait ....\n" +
                       std::string(kTimeOut) + "Initialize default startup type, wait ....\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("      Programing PAD310 done with 1 error(s).     \n"), std::string::npos)
        << out;
    // The skipped test is counted as an error, but the memory at 0x0004 is still written.
    EXPECT_EQ(pad.ReadMemory(0x0004, 8), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(pad.RebootCount(), 2);
}

TEST_F(KeypadProcedureTest, AFailedWriteStartsAgainAtTheConnectionWithTheDownload) {
    sim::CSimModule& pad = AddPad("PAD310", sim::KeypadOperatorMode::Auto);
    // Drops one request with selector 0x0802 and command 0x0B, after letting two such requests
    // through.
    sim::RequestDrop drop(1);  // the fast menu's first block: after the two prompts
    drop.selector = 0x0802;
    drop.command = 0x0B;
    drop.skip = 2;
    pad.DropRequests(drop);
    // The first Enter answers "Press <Enter> to retry", which restarts at the connection and
    // downloads the prompts again.
    console.Type("\n" + std::string(kSpareEnters));
    faktoro::ProgramKeypad(tool, "PAD310", kPad);
    const std::string out = console.Output();
    EXPECT_NE(out.find("Initialize internal fast menu, wait ....\n\n****An error occured****\n"
                       "Press <Enter> to retry\n\nPrograming Host\n  -> Downloading English for "
                       "PAD310, wait ....\n  -> Programing PAD310 at 3000 to English "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("done with no errors."), std::string::npos);
    // The restart repeats the download but still ends with two reboots.
    EXPECT_EQ(pad.RebootCount(), 2);
}

// A whole run from the reset button, byte for byte (beeps, bars and backspaces included).
class KeypadGoldenTest : public FaktoroTest {
protected:
    // The pad starts at 0x3100 held in reset, so HandleNewModule goes through the whole main flow
    // for it: announcement, identification, address change and procedure. The transcript is
    // compared byte for byte with the golden file.
    std::string RunFromReset(const char* type, sim::KeypadOperatorMode mode, const char* keys) {
        sim::ModuleConfig c;
        c.type = type;
        c.address = 0x3100;
        c.keypadOperator = mode;
        bus.AddModule(c).HoldInReset(true);
        StartEngine();
        WriteLanguageFile(dir.File("lang.lan"),
                          {{"PAD310", {{"0100", "Reel"}, {"0110", "PIN"}, {"0120", "Volume"}}},
                           {"ZPAD310", {{"0100", "Reel"}, {"0110", "PIN"}}}});
        console.Type(keys);
        faktoro::CFactoryTool factory(tool);
        factory.HandleNewModule();
        return console.Output();
    }
};

TEST_F(KeypadGoldenTest, Pad310) {
    ExpectGolden("pad310.txt", RunFromReset("PAD310", sim::KeypadOperatorMode::Auto, ""));
}

TEST_F(KeypadGoldenTest, Zpad310) {
    ExpectGolden("zpad310.txt", RunFromReset("ZPAD310", sim::KeypadOperatorMode::None, "C"));
}

}  // namespace
}  // namespace faktoro_test
