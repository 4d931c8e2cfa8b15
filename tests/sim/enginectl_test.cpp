// enginectl: its command line, its commands against a fake engine in-process,
// and the program against a fake engine in another process.
#include "sim/enginectl/enginectl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "engineclient/bus_frame.h"
#include "platform/fs/file_owner.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/platform/com/child_process.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using enginectl::Command;
using enginectl::ParseArguments;
using enginectl::Verb;

// Splits on whitespace only, with no quoting; an empty line gives no words, which ParseArguments
// refuses.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Each row is a command line with what it must parse to. For map the answer bytes are compared,
// for every other verb the built frame.
TEST(EnginectlArguments, ValidCommandLines) {
    struct Case {
        const char* line;
        Verb verb;
        const char* server;
        uint16_t address;
        const char* frameOrAnswer;  // hex of the frame (send) or answer (map)
        uint32_t flags;
    };
    // Checksums are the low byte of the sum of all bytes before them. For example
    // 10+00+0C+F0+02+08+15 = 0x12B gives 2B, and the answer 00 00 08 01 00 00 00 sums to 09. The
    // length byte 0C counts the whole 12-byte frame. Flags accept names (keep, shared,
    // comma-joined) or a plain number, and answer hex may be split across words anywhere.
    const Case cases[] = {
        {"list", Verb::List, "", 0, "", 0},
        {"--server INIFILE list", Verb::List, "INIFILE", 0, "", 0},
        {"-s pc7 status 1000", Verb::Status, "pc7", 0x1000, "", 0},
        {"status 0x2001", Verb::Status, "", 0x2001, "", 0},
        {"props 2001 rv", Verb::Props, "", 0x2001, "", 0},
        // The command table's read-type request: selector low byte first, value LSB first.
        {"send 1000 0802 15 0", Verb::Send, "", 0x1000, "10 00 0C F0 02 08 15 00 00 00 00 2B", 0},
        {"send 1000 0802 14 01020304", Verb::Send, "", 0x1000, "10 00 0C F0 02 08 14 04 03 02 01 34", 0},
        // Raw: one byte short gets the checksum, a full frame gets it replaced.
        {"send --raw 10 00 0C F0 02 08 15 00 00 00 00", Verb::Send, "", 0x1000, "10 00 0C F0 02 08 15 00 00 00 00 2B",
         0},
        {"send --raw 10000CF002081500000000FF", Verb::Send, "", 0x1000, "10 00 0C F0 02 08 15 00 00 00 00 2B", 0},
        {"map 2999", Verb::Map, "", 0x2999, "", 0},
        {"map 2999 --flags keep --answer 00 00 08 01 00 00 00", Verb::Map, "", 0x2999, "00 00 08 01 00 00 00 09",
         MAP_KEEP_ALLOCATION},
        {"map DF01 --flags keep,shared", Verb::Map, "", 0xDF01, "", MAP_KEEP_ALLOCATION | MAP_SHARED},
        {"map DF01 --flags 5", Verb::Map, "", 0xDF01, "", 5},
        {"map 2999 --answer 0000080100 0000", Verb::Map, "", 0x2999, "00 00 08 01 00 00 00 09", 0},
        {"help", Verb::Help, "", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ParseArguments(Words(c.line));
        ASSERT_TRUE(parsed.command) << parsed.error;
        const Command& cmd = *parsed.command;
        EXPECT_EQ(cmd.verb, c.verb);
        EXPECT_EQ(cmd.server, c.server);
        EXPECT_EQ(cmd.address, c.address);
        const std::vector<uint8_t>& bytes = c.verb == Verb::Map ? cmd.answer : cmd.frame;
        EXPECT_EQ(enginectl::Hex(bytes.data(), bytes.size()), c.frameOrAnswer);
        EXPECT_EQ(cmd.flags, c.flags);
    }
    // "*" targets every module, with the key as a separate word.
    const auto all = ParseArguments(Words("props * t"));
    ASSERT_TRUE(all.command);
    EXPECT_EQ(all.command->propsTarget, "*");
    EXPECT_EQ(all.command->propsKey, "t");
    // --no-reply is accepted before the address.
    EXPECT_TRUE(ParseArguments(Words("send --no-reply 1000 0802 16 0")).command->noReply);
    const auto delayed = ParseArguments(Words("map 2999 --delay 200 --answer 00 00 08 01 00 00 00"));
    ASSERT_TRUE(delayed.command) << delayed.error;
    EXPECT_EQ(delayed.command->delayMs, 200u);
    // Seven answer bytes given, eight kept: the checksum is appended here as well.
    EXPECT_EQ(delayed.command->answer.size(), 8u);
}

// Among the refusals: a raw frame whose length byte disagrees with its byte count, a frame under 4
// bytes, a map answer of 4 bytes whose length byte says 8, and delays that are missing, negative,
// carry a unit, or exceed 60000.
TEST(EnginectlArguments, BadCommandLinesAreRefusedWithAReason) {
    const char* const bad[] = {
        "",
        "--server",
        "frobnicate",
        "list 1000",
        "status",
        "status 10000",          // beyond 16 bits
        "status zz",
        "props 2001",            // one module needs a key
        "props 2001 a/b",
        "send 1000 0802 15",     // three numbers
        "send 1000 0802 100 0",  // command beyond a byte
        "send --raw 10 00 0C F0 02",  // the length byte says 12
        "send --raw 10 00 03 F0",     // a frame is at least 4 bytes
        "send --raw 10 00 0G",
        "map",
        "map 2999 --flags nonsense",
        "map 2999 --answer 00 00 08 01",
        "map 2999 --color red",
        "map 2999 --delay",
        "map 2999 --delay -5",
        "map 2999 --delay 1s",
        "map 2999 --delay 60001",
    };
    // Every refusal must come with a non-empty reason, never a bare failure.
    for (const char* line : bad) {
        const auto parsed = ParseArguments(Words(line));
        EXPECT_FALSE(parsed.command) << line;
        EXPECT_FALSE(parsed.error.empty()) << line;
    }
}

// The commands against the fake engine's class, in-process.
class EnginectlCommandTest : public ::testing::Test {
protected:
    // The factory shares state_ with the test, so tests seed the fake engine's modules and counts
    // through it and read back the frames it was sent.
    void SetUp() override {
        factory_ = fake::MakeFakeEngine(state_);
        ASSERT_EQ(factory_->CreateInstance(nullptr, IEngineLink::kIID, link_.ReceiveVoid()), platform::S_OK);
    }

    // Exit status, output and error text of one command line.
    struct Run {
        int status;
        std::string out;
        std::string err;
    };
    // A line that fails to parse returns 2 with no output, the same status the program gives for a
    // usage error.
    Run Query(const std::string& line) {
        const auto parsed = ParseArguments(Words(line));
        EXPECT_TRUE(parsed.command) << parsed.error;
        if (!parsed.command) return {2, "", ""};
        std::ostringstream out, err;
        const int status = enginectl::RunQuery(*parsed.command, *link_.Get(), out, err);
        return {status, out.str(), err.str()};
    }

    // Shared with the fake engine created in SetUp, which reads and writes the same object.
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    platform::ComPtr<platform::IClassFactory> factory_;
    ComPtr<IEngineLink> link_;
};

TEST_F(EnginectlCommandTest, ListsStatusAndProperties) {
    // A type that uses all 16 characters must be printed whole, not cut.
    state_->moduleTypes[0x4001] = "0123456789ABCDEF";  // a type filling all 16 characters
    const struct {
        const char* line;
        int status;
        const char* out;
    } cases[] = {
        {"list", 0, "2001 QA410\n4001 0123456789ABCDEF\n"},
        {"status 2001", 0, "2001 11223344 11223344 11223344 11223344\n"},
        {"props *", 0, "2001/t=QA410\n2001/rv=1.07\n"},
        {"props * rv", 0, "2001 1.07\n"},
        {"props * none", 0, ""},
        {"props 2001 rv", 0, "1.07\n"},
        {"props 2001 none", 1, ""},
    };
    for (const auto& c : cases) {
        const Run r = Query(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << r.err;
        EXPECT_EQ(r.out, c.out) << c.line;
    }
}

TEST_F(EnginectlCommandTest, ListNeverPrintsMoreThanTheRoomItGave) {
    // The fake engine claims far more entries than the tool's list buffer holds.
    state_->listCount = 1000;  // an engine claiming more entries than fit
    const Run r = Query("list");
    EXPECT_EQ(r.status, 0);
    // Output is capped at 256 lines, the number of entries the tool had room for.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 256);
}

TEST_F(EnginectlCommandTest, SendPrintsTheReplyAndPutsTheFrameOnTheBus) {
    const Run r = Query("send 2001 0802 15 0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("reply 00 00 ", 0), 0u) << r.out;
    ASSERT_EQ(state_->requests.size(), 1u);
    // The frame that reached the bus carries address 2001 and its own checksum, 3C.
    EXPECT_EQ(enginectl::Hex(state_->requests[0].data(), state_->requests[0].size()),
              "20 01 0C F0 02 08 15 00 00 00 00 3C");
    // No module at 0x3000: the engine's failure is the tool's.
    const Run none = Query("send 3000 0802 15 0");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    // An engine failure becomes exit status 1, with the reason on the error stream and nothing on
    // the output.
    EXPECT_EQ(none.err.rfind("Transact failed 0x", 0), 0u) << none.err;
}

TEST_F(EnginectlCommandTest, MapPrintsEveryFrameAndAnswersRequestsOnly) {
    const auto parsed = ParseArguments(Words("map 2999 --flags keep --answer 00 00 08 2A 00 00 00"));
    ASSERT_TRUE(parsed.command);
    std::ostringstream out, err;
    std::vector<std::vector<uint8_t>> requestReplies, recordReplies;
    // The callback runs while the address is mapped; it checks the mapping, then delivers one
    // validation request and one transaction record as the engine would.
    const int status = enginectl::RunMap(*parsed.command, *link_.Get(), out, err, [&] {
        ASSERT_TRUE(fake::ClientMapping(*state_, 0x2999));
        uint8_t request[12];
        BuildRequest12(request, 0x2999, SELECTOR_VALIDATION, 0x0B, 0);
        requestReplies = fake::DeliverFrame(*state_, request);
        // A transaction record (kind D0) is shown but not answered.
        uint8_t record[8] = {0x29, 0x99, 0x08, FRAME_TRANSACTION, 1, 2, 3, 0};
        SetFrameChecksum(record);
        recordReplies = fake::DeliverFrame(*state_, record);
    });
    EXPECT_EQ(status, 0) << err.str();
    // RunMap removes its mapping before returning.
    EXPECT_FALSE(fake::ClientMapping(*state_, 0x2999));  // unmapped at the end
    ASSERT_EQ(requestReplies.size(), 1u);
    // The reply is the --answer bytes with checksum 32 (08 + 2A).
    EXPECT_EQ(enginectl::Hex(requestReplies[0].data(), requestReplies[0].size()), "00 00 08 2A 00 00 00 32");
    EXPECT_TRUE(recordReplies.empty());
    // Flags 1 is keep. Every delivered frame is printed, and an answer line follows only the
    // request.
    EXPECT_EQ(out.str(),
              "mapped 2999 flags 1\n"
              "frame 29 99 0C F0 90 08 0B 00 00 00 00 61\n"
              "answer 00 00 08 2A 00 00 00 32\n"
              "frame 29 99 08 D0 01 02 03 A0\n");
}

// The program itself, against the fake engine served from another process
// over the runtime folder's socket.
TEST(EnginectlProgram, TalksToAnEngineInAnotherProcess) {
    // Gives the test its own runtime folder, whose socket the engine server and the tool share.
    testing_support::TempRunDir dir;
    const std::string tool = std::string(VANTOR_DIST_DIR) + "/enginectl";
    testing_support::ChildProcess engine({std::string(VANTOR_TEST_BINARY_DIR) + "/fake_engine_server", "serve"});
    // The fake engine prints READY once it serves, so the tool is not started before that.
    ASSERT_EQ(engine.ReadLine().rfind("READY", 0), 0u);
    {
        // "Local Server" stays a single argument here, where Words would have split it.
        testing_support::ChildProcess list({tool, "--server", "Local Server", "list"});
        EXPECT_EQ(list.ReadLine(), "2001 QA410");
        EXPECT_EQ(list.Wait(), 0);
    }
    {
        testing_support::ChildProcess map({tool, "map", "2999", "--answer", "00 00 08 01 00 00 00"});
        EXPECT_EQ(map.ReadLine(), "mapped 2999 flags 0");
        // The engine delivers a frame to 2999 and reports how many replies it collected; the map
        // tool must have answered exactly once.
        engine.Send("deliver 2999");
        EXPECT_EQ(engine.ReadLine(), "REPLIES 1");
        EXPECT_EQ(map.ReadLine(), "frame 29 99 0C F0 02 08 14 00 00 00 00 DC");
        EXPECT_EQ(map.ReadLine(), "answer 00 00 08 01 00 00 00 09");
        ::kill(map.Pid(), SIGTERM);
        EXPECT_EQ(map.Wait(), 0);
    }
    {
        testing_support::ChildProcess usage({tool, "status"});
        // A verb missing its address is a usage error: status 2.
        EXPECT_EQ(usage.Wait(), 2);
    }
    engine.Send("quit");
    EXPECT_EQ(engine.Wait(), 0);
    {
        testing_support::ChildProcess gone({tool, "list"});
        // Once the engine has quit, the tool cannot reach it and exits with status 1.
        EXPECT_EQ(gone.Wait(), 1);
    }
}

// A desktop user who reaches no engine is told why the system INI file could not be read:
// the folder or file closed to the user, owner, group and mode by name, and whether the user
// is not in the group or has not logged in again since being added to it; for this PC's
// engine, whose socket lies in the runtime folder, also why that folder is closed. An INI and
// a runtime folder the user may use add nothing.
TEST(EnginectlNoEngine, AnUnreadableIniFileIsToldWithItsReason) {
    const auto found = support_test::NamedIds::Find();
    // Changing owners and switching the thread's user need root, so without it the whole test is
    // skipped.
    if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
    const support_test::NamedIds ids = *found;
    const std::string user = platform::UserName(ids.desktopUser);
    support_test::TempDir dir;
    // The temporary folder must be traversable by the desktop user, or every case would fail at
    // that folder rather than the one under test.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    // As installed: the settings folder the group's, the program folder's INI a link to it.
    const std::string settings = dir.File("etc");
    const std::string ini = settings + "/Vantoris.ini";
    const std::string link = dir.File("Vantoris.ini");
    // Created closed; each case sets the folder's group and mode before the check.
    ASSERT_EQ(::mkdir(settings.c_str(), 0700), 0);
    support_test::WriteFile(ini, "[Net]\r\nUseServer=workshop\r\n");
    // The tool is given the link; the expected texts name the link for the INI and the target file
    // when the file itself is closed.
    ASSERT_EQ(::symlink(ini.c_str(), link.c_str()), 0);
    const auto name = [](gid_t g) { return platform::GroupName(g); };
    const auto folderText = [&](gid_t g) {
        return "folder " + settings + " (owner root, group " + name(g) +
               ", mode drwxrws---) is closed to user " + user;
    };
    // member holds the system group as well, and notMember only the session group.
    const std::vector<gid_t> member = {ids.sessionGroup, ids.systemGroup};
    const std::vector<gid_t> notMember = {ids.sessionGroup};
    // The runtime folder the programs share, as the packages make it.
    const std::string run = dir.File("run");
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    // The caller's runtime-folder setting is saved so it can be put back after the cases.
    const char* const previousRunDir = std::getenv("VANTOR_RUNDIR");
    const std::string previous = previousRunDir ? previousRunDir : "";
    ::setenv("VANTOR_RUNDIR", run.c_str(), 1);
    // The settings folder closed to a user outside the system's group.
    const std::string iniClosed = ": the system INI file " + link +
                                  " cannot be read: " + folderText(ids.systemGroup) + ": user " +
                                  user + " is not in group " + name(ids.systemGroup);
    const struct {
        const char* name;
        const char* server;
        gid_t folderGroup;
        mode_t iniMode;
        gid_t iniGroup;
        std::vector<gid_t> groups;
        std::string reason;  // after "no engine [<server>]"
        gid_t runGroup;      // of the runtime folder
    } cases[] = {
        {"not in the group", "INIFILE", ids.systemGroup, 0660, ids.systemGroup, notMember,
         iniClosed, ids.systemGroup},
        {"added to the group, not logged in again", "INIFILE", ids.listedGroup, 0660,
         ids.listedGroup, notMember,
         ": the system INI file " + link + " cannot be read: " + folderText(ids.listedGroup) +
             ": user " + user + " was added to group " + name(ids.listedGroup) +
             " and has not logged in again since",
         ids.systemGroup},
        {"a host, its key named in the INI", "workshop", ids.systemGroup, 0660, ids.systemGroup,
         notMember, iniClosed, ids.systemGroup},
        {"the INI of a group the user is not in", "INIFILE", ids.systemGroup, 0640,
         ids.foreignGroup, member,
         ": the system INI file " + link + " cannot be read: file " + ini + " (owner root, group " +
             name(ids.foreignGroup) + ", mode -rw-r-----) cannot be read by user " + user +
             ": user " + user + " is not in group " + name(ids.foreignGroup),
         ids.systemGroup},
        {"in the group", "INIFILE", ids.systemGroup, 0660, ids.systemGroup, member, "",
         ids.systemGroup},
        {"this PC's engine, not in the group", "", ids.systemGroup, 0660, ids.systemGroup,
         notMember, iniClosed, ids.systemGroup},
        {"this PC's engine, the runtime folder of a group the user is not in", "", ids.systemGroup,
         0660, ids.systemGroup, member,
         ": the runtime folder " + run + " cannot be used: folder " + run + " (owner root, group " +
             name(ids.foreignGroup) + ", mode drwxrws---) is closed to user " + user + ": user " +
             user + " is not in group " + name(ids.foreignGroup),
         ids.foreignGroup},
        {"this PC's engine, in the group", "", ids.systemGroup, 0660, ids.systemGroup, member, "",
         ids.systemGroup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case resets the runtime folder, settings folder and INI, so no case depends on the
        // one before.
        ASSERT_EQ(::chown(run.c_str(), 0, c.runGroup), 0);
        // 02770 is setgid plus rwx for owner and group, shown as drwxrws--- in the expected texts.
        ASSERT_EQ(::chmod(run.c_str(), 02770), 0);
        ASSERT_EQ(::chown(settings.c_str(), 0, c.folderGroup), 0);
        ASSERT_EQ(::chmod(settings.c_str(), 02770), 0);
        ASSERT_EQ(::chown(ini.c_str(), 0, c.iniGroup), 0);
        // 0660 and 0640 show as -rw-rw---- and -rw-r-----, and only the 0640 case names its mode.
        ASSERT_EQ(::chmod(ini.c_str(), c.iniMode), 0);
        Command command;
        command.server = c.server;
        std::string text;
        {
            // NoEngineText runs while the object from ThreadCredentials::As is alive; the braces
            // end that object before the text is compared.
            const auto as =
                support_test::ThreadCredentials::As(ids.desktopUser, ids.sessionGroup, c.groups);
            text = enginectl::NoEngineText(command, link);
        }
        // A named server appears in brackets, while an empty one means this PC's engine.
        const std::string head = *c.server ? "no engine [" + std::string(c.server) + "]"
                                           : std::string("no engine on this PC");
        // A readable setup leaves only the head, with nothing after it.
        EXPECT_EQ(text, head + c.reason);
    }
    // Puts back the saved value, or removes the variable if the caller had none.
    if (previousRunDir) {
        ::setenv("VANTOR_RUNDIR", previous.c_str(), 1);
    } else {
        ::unsetenv("VANTOR_RUNDIR");
    }
}

}  // namespace
