// The UlxRun program: its arguments, console, log and exit codes against the
// test script server, on this PC (the class socket of a private runtime
// folder) and over TLS on the loopback interface.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/com_types.h"
#include "platform/com/rpc_settings.h"
#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/script_server/test_script_server.h"
#include "tests/fixtures/test_files.h"

namespace {

using scriptserver_test::CTestScriptServer;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The key written to the server's key file and, in the matching case, to the client's too;
// kOtherKey goes only into the client's file, to show that a key differing from the server's
// reaches nothing.
constexpr char kKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr char kOtherKey[] = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// The exact console endings the program prints when it cannot or can reach the server; the tests
// compare whole consoles or their tails against them.
constexpr char kNoContact[] = "\nNo contact with the Script Server!\n\n -> Event cancelled!\n\n";
constexpr char kContact[] = "\nContact with the Script Server established!\n\n";

// Each test gets its own program folder. The constructor points VANTOR_RUNDIR at that folder's
// "run", so the script server this test process makes and the child program meet in the same
// runtime folder.
class UlxRunProgram : public ::testing::Test {
protected:
    UlxRunProgram() : folder_("UlxRun") {
        // The test process serves the script server class in the program's runtime folder.
        ::setenv("VANTOR_RUNDIR", folder_.File("run").c_str(), 1);
        // Writes UlxRun.ini with the log path before any run, so every test has a log to read even
        // when it never sets flags of its own.
        SetLogFlags("");
    }
    ~UlxRunProgram() override {
        // Resets the process-wide RPC settings, so that the remote access ServeRemotely turns on
        // does not carry into later tests in the same process.
        platform::SetRpcSettings(platform::RpcSettings{});
        ::unsetenv("VANTOR_RUNDIR");
    }

    struct Run {
        int exitCode = -1;
        std::string console;
    };
    // Removes the previous console file first, so a run that writes nothing is not read with the
    // last run's text. The program's own path becomes the first argument. A child that has not
    // exited within 20000 ms gives an exitCode of -1.
    Run Start(std::vector<std::string> arguments) {
        const std::string out = folder_.File("console.txt");
        std::filesystem::remove(out);
        arguments.insert(arguments.begin(), folder_.File("UlxRun"));
        engine_test::ChildProcess child(arguments, folder_.Environment(), out);
        Run run;
        run.exitCode = child.WaitExit(20000).value_or(-1);
        run.console = support_test::ReadFile(out);
        return run;
    }
    // Sets three keys in the Log section one write at a time: the file name, 1000 lines at most,
    // and the flags. An empty flags value keeps the 'i' echo out of the log.
    void SetLogFlags(const std::string& flags) {
        platform::Ini::WriteString("Log", "FileName", LogPath(), folder_.File("UlxRun.ini"));
        platform::Ini::WriteString("Log", "MaxLines", "1000", folder_.File("UlxRun.ini"));
        platform::Ini::WriteString("Log", "Flags", flags, folder_.File("UlxRun.ini"));
    }
    std::string LogPath() const { return folder_.File("UlxRun.log"); }
    // "c-text" lines of the log with the given category.
    std::vector<std::string> LogLines(char category) const {
        std::vector<std::string> lines;
        for (const std::string& body : support_test::LogBodies(LogPath())) {
            // Only bodies longer than two characters count. The category character and the one
            // after it are dropped, so a body made of '*', one separator and "Connect: …" gives
            // "Connect: …" for category '*'.
            if (body.size() > 2 && body[0] == category) lines.push_back(body.substr(2));
        }
        return lines;
    }
    // Offers the script server to other PCs over TLS with the key; its port.
    uint16_t ServeRemotely(CTestScriptServer*& server, std::unique_ptr<CTestScriptServer>& owner) {
        platform::RpcSettings s;
        s.remoteAccess = true;
        s.remotePort = 0;
        s.keyFile = fake::WriteKeyFile(folder_.File("run"), kKey);
        platform::SetRpcSettings(s);
        owner = std::make_unique<CTestScriptServer>(platform::CLSCTX_REMOTE_SERVER);
        server = owner.get();
        return server->RemotePort();
    }

    engine_test::ProgramFolder folder_;
};

TEST_F(UlxRunProgram, ArgumentsBecomeServerEventAndParameterText) {
    CTestScriptServer server(platform::CLSCTX_LOCAL_SERVER);
    ASSERT_TRUE(server.Registered());
    struct Case {
        std::vector<std::string> arguments;
        std::string event;
        std::string parameters;
    } cases[] = {
        {{"-mLocal Server", "-eStart", "A", "B"}, "Start", "A\nB\n"},
        // Prefixes are case-sensitive; a later "-e" replaces an earlier one.
        {{"-MLocal Server", "-eOne", "-eTwo", "-E"}, "Two", "-MLocal Server\n-E\n"},
        // A later "-m" replaces an earlier one; an empty UseServer is this PC.
        {{"-mno-such-host.invalid", "-mINIFILE", "-eX"}, "X", ""},
        {{}, "", ""},
        {{"-e", "", "Grüße, ;\"'"}, "", "\nGrüße, ;\"'\n"},
    };
    // With an empty UseServer, "-mINIFILE" resolves to this PC; the third case depends on that.
    folder_.SetIni("Net", "UseServer", "");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        // All cases share one server, so the count taken before each run lets the test check that
        // exactly one event was added and that the last one is this run's.
        const size_t before = server.Events().size();
        const Run run = Start(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << run.console;
        const auto events = server.Events();
        ASSERT_EQ(events.size(), before + 1) << run.console;
        EXPECT_EQ(events.back().event, c.event);
        EXPECT_EQ(events.back().parameters, c.parameters);
        EXPECT_EQ(events.back().flags, 0u);
    }
}

TEST_F(UlxRunProgram, EchoesEveryArgumentOnTheConsoleAndInTheLog) {
    CTestScriptServer server(platform::CLSCTX_LOCAL_SERVER);
    SetLogFlags("+i");
    const Run run = Start({"-mLocal Server", "-eStart", "A", "B"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.console, std::string("\nNumber of arguments = 4\n\n") +
                               "   Server    [1] = Local Server\n" +
                               "   Event     [2] = Start\n\n" +  //
                               "   Parameter [3] = A\n" +        //
                               "   Parameter [4] = B\n" +        //
                               kContact + " -> Event accepted!\n\n");
    EXPECT_THAT(LogLines('i'),
                ElementsAre("Call: Arguments[4]", "Call: Server   [1] = Local Server",
                            "Call: Event    [2] = Start", "Call: Parameter[3] = A",
                            "Call: Parameter[4] = B"));
    // There are three '.' lines: the load line with version, flags and line limit, then the OS
    // line, then the connection outcome.
    const std::vector<std::string> dot = LogLines('.');
    ASSERT_EQ(dot.size(), 3u);
    EXPECT_NE(dot[0].find("/UlxRun is loaded at [0x"), std::string::npos) << dot[0];
    EXPECT_NE(dot[0].find("v[1.00] logflags[+i] maxlines[1000]"), std::string::npos) << dot[0];
    EXPECT_EQ(dot[1].rfind("OS: ", 0), 0u);
    EXPECT_EQ(dot[2], "Connect: Contact with the Script Server established -> Event accepted");
    // When the event is accepted, nothing is logged under '*'.
    EXPECT_THAT(LogLines('*'), IsEmpty());

    // Without 'i' in the flags the echo stays on the console only.
    SetLogFlags("");
    // The log is removed so that the empty 'i' check sees only the quiet run's lines.
    std::filesystem::remove(LogPath());
    const Run quiet = Start({});
    EXPECT_EQ(quiet.console,
              std::string("\nNumber of arguments = 0\n\n") + kContact + " -> Event accepted!\n\n");
    EXPECT_THAT(LogLines('i'), IsEmpty());
}

// No server is made here, so nothing serves the class in the runtime folder. The program exits 0
// and logs the cancellation under '*'.
TEST_F(UlxRunProgram, WithoutAServerTheEventIsCancelled) {
    const Run run = Start({"-eStart", "A"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.console, std::string("\nNumber of arguments = 2\n\n") +
                               "   Event     [1] = Start\n\n" + "   Parameter [2] = A\n" +
                               kNoContact);
    EXPECT_THAT(LogLines('*'),
                ElementsAre("Connect: No contact with the Script Server -> Event cancelled"));
}

// Every answer, rejections included, exits 1, so only the console tail and the category of the log
// line tell an accepted event from a rejected one. S_FALSE and an unlisted failure both read
// "Unknown error".
TEST_F(UlxRunProgram, TheServersAnswerDecidesTheOutcome) {
    CTestScriptServer server(platform::CLSCTX_LOCAL_SERVER);
    struct Case {
        uint32_t answer;
        const char* console;
        char category;
        const char* log;
    } cases[] = {
        {0x0, " -> Event accepted!\n\n", '.',
         "Connect: Contact with the Script Server established -> Event accepted"},
        {0x80010119, " -> Event not accepted!\n\n", '*',
         "Connect: Contact with the Script Server established -> Timed out -> Event rejected"},
        {0x8001011A, " -> Event not accepted!\n\n", '*',
         "Connect: Contact with the Script Server established -> No good security packages -> "
         "Event "
         "rejected"},
        {0x1, " -> Event not accepted!\n\n", '*',  // S_FALSE
         "Connect: Contact with the Script Server established -> Unknown error -> Event rejected"},
        {0x80004005, " -> Event not accepted!\n\n", '*',
         "Connect: Contact with the Script Server established -> Unknown error -> Event rejected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        // A fresh log for each case, so Contains can only match the line of this case's run.
        std::filesystem::remove(LogPath());
        server.SetAnswer(platform::MakeHresult(c.answer));
        const Run run = Start({"-eEv"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.console,
                  std::string("\nNumber of arguments = 1\n\n   Event     [1] = Ev\n\n") + kContact +
                      c.console);
        EXPECT_THAT(LogLines(c.category), testing::Contains(c.log));
    }
}

// The client reads its port and its own copy of the key from the ini. It reaches the server first
// by the address given with "-m", then through "-mINIFILE" with UseServer set to localhost.
TEST_F(UlxRunProgram, ANamedHostIsReachedOverTlsWithTheSystemsKey) {
    CTestScriptServer* server = nullptr;
    std::unique_ptr<CTestScriptServer> owner;
    const uint16_t port = ServeRemotely(server, owner);
    ASSERT_NE(port, 0);
    const std::string clientFolder = folder_.File("client");
    std::filesystem::create_directories(clientFolder);
    folder_.SetIni("Net", "RemotePort", std::to_string(port));
    folder_.SetIni("Net", "RemoteKeyFile", fake::WriteKeyFile(clientFolder, kKey));

    Run run = Start({"-m127.0.0.1", "-eRemote", "P"});
    EXPECT_EQ(run.exitCode, 1) << run.console;
    folder_.SetIni("Net", "UseServer", "localhost");
    run = Start({"-mINIFILE", "-eFromIni"});
    EXPECT_EQ(run.exitCode, 1) << run.console;
    const auto events = server->Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "Remote");
    EXPECT_EQ(events[0].parameters, "P\n");
    EXPECT_EQ(events[1].event, "FromIni");

    // A wrong key, or none at all, reaches nothing.
    for (const std::string& key :
         {fake::WriteKeyFile(clientFolder, kOtherKey), clientFolder + "/absent.key"}) {
        // Both the other key and a missing key file end in no contact and exit 0. The count check
        // after the loop shows that neither run delivered an event.
        SCOPED_TRACE(key);
        folder_.SetIni("Net", "RemoteKeyFile", key);
        run = Start({"-m127.0.0.1", "-eRemote"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.console.ends_with(kNoContact)) << run.console;
    }
    EXPECT_EQ(server->Events().size(), 2u);
}

}  // namespace
