// The factory tool's main flow: identification and address change, the wait
// loop with its events, and the program without an engine.
#include <signal.h>

#include <stdexcept>
#include <thread>

#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/tools/faktoro/faktoro_fixture.h"
#include "tools/faktoro/factory_tool.h"
#include "tools/faktoro/model_table.h"

namespace faktoro_test {
namespace {

// Each of the five BEL characters is one Beep.
constexpr char kNewModule[] = "\nNew module found, release the reset button\n\a\a\a\a\a";
constexpr char kWaiting[] =
    "\nStarting faktoro......OK\nPress and hold the reset button on module\n"
    "Press CTRL^C at any time to exit\n";
constexpr char kPadHeader[] = "\nPAD310 found, warehouse defult programing and testing\n\n";
// The PAD310's connect prompt: R retries and Enter goes on.
constexpr char kConnectPrompt[] =
    "\n****An error occured****\nPress <R> to retry or <Enter> to continue.\n\n";

// The frame is 4 bytes longer than its content, so 53 bytes of content make the 57-byte reply.
std::vector<uint8_t> ReplyFrame(const std::vector<uint8_t>& content) {
    std::vector<uint8_t> f(content.size() + 4);
    BuildReplyFrame(f.data(), content.data(), content.size());
    return f;
}

// The name is the reply body up to its first zero, and at most 16 characters:
// "ABCDEFGHIJKLMNOPQRS" gives its first 16. A reply of under 4 bytes, such as {0,0,3,3}, gives an
// empty name.
TEST(FaktoroTypeName, TakenFromTheReplyBodyUpToItsFirstZero) {
    std::vector<uint8_t> typed(53, 0);  // a 57-byte reply: the name at 8-23
    std::memcpy(typed.data() + 5, "QA410\0garbage", 13);
    std::vector<uint8_t> full(53, 0);
    std::memcpy(full.data() + 5, "ABCDEFGHIJKLMNOPQRS", 19);  // the first 16 count
    const struct {
        const char* what;
        std::vector<uint8_t> reply;
        std::string name;
    } cases[] = {
        {"20 bytes, zero-padded",
         ReplyFrame({'P', 'A', 'D', '3', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "PAD310"},
        {"57 bytes", ReplyFrame(typed), "QA410"},
        {"57 bytes, no zero", ReplyFrame(full), "ABCDEFGHIJKLMNOP"},
        {"11 bytes: 7 characters", ReplyFrame({'K', 'V', 'N', 'X', '3', '1', '0'}), "KVNX310"},
        {"4 bytes: nothing between", ReplyFrame({}), ""},
        {"under 4 bytes", {0, 0, 3, 3}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(faktoro::TypeNameOfReply(c.reply.data()), c.name) << c.what;

    // Control and non-ASCII bytes become uppercase \xHH, one per byte, so é's two UTF-8 bytes give
    // \xC3\xA9. The literal is split because "\xa9D" would be read as a single hex escape.
    EXPECT_EQ(faktoro::PrintableName("PA\x1b[2J\x7f\xc3\xa9"
                                     "D"),
              "PA\\x1B[2J\\x7F\\xC3\\xA9D");
    // FindModel matches the whole name exactly and is case-sensitive, so neither "qa310" nor
    // "QA3101" is found.
    ASSERT_EQ(faktoro::ModelTable().size(), 13u);
    EXPECT_STREQ(faktoro::ModelTable()[2].typeName, "ZPAD310");
    EXPECT_EQ(faktoro::FindModel("qa310"), nullptr);
    EXPECT_EQ(faktoro::FindModel("QA3101"), nullptr);
    ASSERT_NE(faktoro::FindModel("VTR410"), nullptr);
    EXPECT_EQ(faktoro::FindModel("VTR410")->defaultAddress, 0x8000);
}

class MainFlowTest : public FaktoroTest {
protected:
    // A module of `type` at `address` answering `typeName` (none: its own).
    sim::CSimModule& Add(const char* type, uint16_t address,
                         std::optional<std::string> typeName = std::nullopt,
                         bool ignoreAddress = false) {
        // With ignoreAddress the module keeps its address when asked to change it.
        sim::ModuleConfig c;
        c.type = type;
        c.address = address;
        c.typeName = std::move(typeName);
        c.ignoreAddress = ignoreAddress;
        return bus.AddModule(c);
    }
    // Pulses TerminateEvent once the loop waits for it.
    void CtrlCWhenWaiting(faktoro::CFactoryTool& factory) {
        // Polls every 5 ms for up to 2000 rounds (10 s) until the loop waits on TerminateEvent. A
        // Ctrl-C sent before that is lost, as the busy test shows.
        for (int i = 0; i < 2000 && factory.TerminateEvent().WaitingCount() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        factory.OnCtrlC(SIGINT);
    }
};

TEST_F(MainFlowTest, IdentificationAddressChangeAndRefusals) {
    Add("PAD310", 0x3100);
    Add("PAD310", 0x3200, "qa310");
    Add("DIO310", 0x5300, "HOSE310");
    Add("QA410", 0x2300, "PA\x1b[2JD");
    Add("NUM310", 0x4100, "");  // answers nothing at 0xDFF0
    Add("PAD310", 0x3300);
    StartEngine();
    struct Case {
        const char* what;
        uint16_t module;
        std::set<int> refused;  // connections: 1 identification, 2 address, 3 procedure
        std::string expected;   // the transcript after the beeps
        uint16_t endsAt;        // where the module answers afterwards
    };
    const std::string header = kPadHeader;
    // Connections are numbered per case: 1 is identification, 2 the address change and 3 the
    // procedure. Only the supported PAD310 is moved to its default 0x3000; every other case leaves
    // its module at ADDRESS_RESET.
    const Case cases[] = {
        {"a PAD310 is moved and its procedure starts",
         0x3100,
         {3},
         header + kConnectPrompt,
         0x3000},
        {"no connection", 0x3300, {1}, "Could not connect to the server\n", ADDRESS_RESET},
        {"another case", 0x3200, {}, "Module qa310 is NOT supported\n", ADDRESS_RESET},
        {"unknown", 0x5300, {}, "Module HOSE310 is NOT supported\n", ADDRESS_RESET},
        {"bus bytes escaped", 0x2300, {}, "Module PA\\x1B[2JD is NOT supported\n", ADDRESS_RESET},
        {"no answer", 0x4100, {}, "Module on reset address is NOT responding\n", ADDRESS_RESET},
    };
    faktoro::CFactoryTool factory(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::CSimModule& m = Module(c.module);
        m.HoldInReset(true);
        // A fresh seam each time, so the count starts again at 1 for every case.
        seam = CConnectionSeam();
        seam.Refuse(c.refused);
        // The x is read at the PAD310's connect prompt in the first case; in the others it is
        // never read.
        console.Type("x");  // gives up at the connect prompt
        // Only what this case adds to the transcript is compared.
        const size_t before = console.Output().size();
        factory.HandleNewModule();
        EXPECT_EQ(console.Output().substr(before), kNewModule + c.expected);
        EXPECT_EQ(m.Address(), c.endsAt);
        m.HoldInReset(false);
        console.CloseInput();
    }
}

TEST_F(MainFlowTest, AModuleThatKeepsItsAddressGetsItsProcedureAtTheDefault) {
    // ignoreAddress keeps the pad at 0x3100 while the procedure runs at the default 0x3000, where
    // nothing answers. With no keys typed, the first prompt ends the input with CEndOfInput.
    sim::CSimModule& pad = Add("PAD310", 0x3100, std::nullopt, true);
    StartEngine();
    WriteLanguageFile(dir.File("lang.lan"), {{"PAD310", {{"0100", "Reel"}}}});
    pad.HoldInReset(true);
    faktoro::CFactoryTool factory(tool);
    // Nobody answers at 0x3000: the settings fail, the first memory write asks for Enter.
    EXPECT_THROW(factory.HandleNewModule(), faktoro::CEndOfInput);
    const std::string out = console.Output();
    EXPECT_NE(out.find(kPadHeader), std::string::npos) << out;
    EXPECT_NE(out.find("Programing PAD310 at 3000 to English \n****An error occured****\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(pad.Address(), 0x3100);
    // The pad was let out of reset even though the procedure failed.
    EXPECT_FALSE(pad.InReset());
}

TEST_F(MainFlowTest, CtrlCWhileWaitingEndsTheLoop) {
    StartEngine();
    faktoro::CFactoryTool factory(tool);
    std::thread loop([&] { factory.RunFactoryLoop(); });
    ASSERT_TRUE(console.WaitForOutput(kWaiting));
    // Only SIGINT pulses the event; SIGTERM leaves the loop waiting.
    factory.OnCtrlC(SIGTERM);  // not the interrupt: nothing happens
    CtrlCWhenWaiting(factory);
    loop.join();
    EXPECT_EQ(console.Output(), kWaiting + std::string("Terminating....OK\n"));
}

TEST_F(MainFlowTest, WhileBusyAnnouncementsAreAcknowledgedAndCtrlCIsLost) {
    sim::CSimModule& first = Add("PAD310", 0x3100);
    sim::CSimModule& second = Add("ZPAD310", 0x3200);
    StartEngine();
    // Refusing the third connection holds the PAD310's procedure at its connect prompt with the
    // input open, which keeps the tool busy.
    seam.Refuse({3});  // the PAD310's procedure waits at its connect prompt
    console.KeepInputOpen();
    faktoro::CFactoryTool factory(tool);
    std::thread loop([&] { factory.RunFactoryLoop(); });
    ASSERT_TRUE(console.WaitForOutput(kWaiting));
    first.HoldInReset(true);
    ASSERT_TRUE(console.WaitForOutput(kConnectPrompt));
    // Blocks until the procedure is really reading a key, so the events below arrive while it is
    // busy.
    ASSERT_TRUE(console.WaitUntilWaiting());

    // Busy: a second module's announcement is acknowledged, Ctrl-C goes nowhere.
    second.HoldInReset(true);
    EXPECT_TRUE(Eventually([&] { return second.AnnouncementsAcknowledged() > 0; }));
    second.HoldInReset(false);
    factory.OnCtrlC(SIGINT);
    console.Type("x");

    // Back to waiting: the four lines again, one module handled, then Ctrl-C.
    ASSERT_TRUE(console.WaitForOutput(kConnectPrompt + std::string(kWaiting)));
    CtrlCWhenWaiting(factory);
    loop.join();
    const std::string out = console.Output();
    EXPECT_EQ(Occurrences(out, "New module found"), 1) << out;
    EXPECT_EQ(Occurrences(out, "Terminating....OK\n"), 1);
    // "Terminating....OK\n" is 18 characters, so it must be the very end of the transcript.
    EXPECT_EQ(out.substr(out.size() - 18), "Terminating....OK\n");
    EXPECT_EQ(first.Address(), 0x3000);
}

TEST_F(MainFlowTest, AProcedureEndedByAnErrorSaysWhyOnTheConsoleAndTheLoopGoesOn) {
    sim::CSimModule& pad = Add("PAD310", 0x3100);
    StartEngine();
    // The procedure's own connection (the third) fails with an error.
    const faktoro::EngineConnector connect = seam.Connector();
    // Count is checked before the seam is called: after two connections (identification and
    // address), the third throws and never reaches the seam. The error is printed and the loop
    // goes on, with the pad already moved to 0x3000.
    tool.connect = [&] {
        if (seam.Count() == 2) throw std::runtime_error("no memory for the link");
        return connect();
    };
    faktoro::CFactoryTool factory(tool);
    std::thread loop([&] { factory.RunFactoryLoop(); });
    ASSERT_TRUE(console.WaitForOutput(kWaiting));
    pad.HoldInReset(true);
    ASSERT_TRUE(console.WaitForOutput("Module not finished: no memory for the link\n" +
                                      std::string(kWaiting)));
    CtrlCWhenWaiting(factory);
    loop.join();
    EXPECT_EQ(console.Output(), kWaiting + std::string(kNewModule) + kPadHeader +
                                    "Module not finished: no memory for the link\n" + kWaiting +
                                    "Terminating....OK\n");
    EXPECT_EQ(pad.Address(), 0x3000);
}

// The input is closed and no key was typed, so the read at the connect prompt ends the input, and
// the loop terminates without any Ctrl-C.
TEST_F(MainFlowTest, TheEndOfTheInputAtAPromptEndsTheLoopAsCtrlCDoes) {
    sim::CSimModule& pad = Add("PAD310", 0x3100);
    StartEngine();
    seam.Refuse({3});
    faktoro::CFactoryTool factory(tool);
    std::thread loop([&] { factory.RunFactoryLoop(); });
    ASSERT_TRUE(console.WaitForOutput(kWaiting));
    pad.HoldInReset(true);
    loop.join();
    EXPECT_EQ(console.Output(), kWaiting + std::string(kNewModule) + kPadHeader + kConnectPrompt +
                                    "Terminating....OK\n");
}

TEST(FaktoroProgram, WithoutAnEngineItSaysSoAndEndsWithZero) {
    // Runs the built program from a shell, with an empty run directory and stdin from /dev/null.
    // With no engine running, it must still exit with 0.
    support_test::TempDir run;
    const auto result = vantor::testing::RunShell("VANTOR_RUNDIR='" + run.Path() + "' '" +
                                                  VANTOR_DIST_DIR "/Faktoro' </dev/null");
    const std::string rule(35, '-');
    EXPECT_EQ(result.status, 0);
    // The output starts with a rule of 35 dashes, and its last 28 characters are exactly "Starting
    // faktoro......Error\n".
    ASSERT_EQ(result.output.rfind(rule + "\n", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(" Faktoro command line tool\nVersion 1.00\n" + rule + "\n\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - 28), "Starting faktoro......Error\n");
}

}  // namespace
}  // namespace faktoro_test
