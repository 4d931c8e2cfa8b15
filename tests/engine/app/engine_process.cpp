/*
 * Provides the helpers the end-to-end tests use to run the real programs in a scratch folder.
 * ChildProcess spawns a program with its output appended to a file, an optional stdin pipe, and
 * kill-and-reap on destruction. BusSimulator runs bussim through a ChildProcess, learns its port
 * value from bussim's first output line, and then talks to it over a Unix control socket in the
 * folder's sim directory. ProgramFolder copies the programs, writes the INI settings, builds each
 * child's environment, and on a failed test prints the logs. The free functions parse bus records,
 * measure line silences, generate a 256-module scenario, pick free ports, query discovery and
 * connect to the engine.
 */
#include "engine_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/com/class_registry.h"
#include "platform/ini/ini.h"
#include "tests/engine/log_texts.h"

namespace engine_test {
namespace fs = std::filesystem;

// The argv and env strings are passed as null-terminated char* arrays that point into the caller's
// vectors; these only need to live until posix_spawn returns. pid_ is set only when the spawn
// succeeds.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& outputFile, bool inputPipe) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    // Both pipe ends are close-on-exec; dup2 onto fd 0 gives the child a copy without that flag,
    // so the child keeps only its stdin. If the pipe cannot be made, stdin falls back to /dev/null
    // and WriteInput then fails.
    if (inputPipe && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
        input_.Reset(pipeFds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    // Output is appended, so callers that want a fresh file remove it first. The dup2 of 1 onto 2
    // must come after the open, so that stderr joins stdout in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its copy of the read end, leaving the child as its only holder.
    if (pipeFds[0] >= 0) ::close(pipeFds[0]);
}

// One write with no retry: a short write or a missing pipe gives false.
bool ChildProcess::WriteInput(const std::string& text) const {
    return input_.Get() >= 0 &&
           ::write(input_.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// A child that is still unreaped is killed and waited for, so no process outlives its object.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Once the child is reaped, its pid may belong to another process, so no signal is sent.
void ChildProcess::Signal(int sig) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

// Polls every 10 ms without blocking. A normal exit returns its code and a signal returns 128 plus
// the signal number, so SIGKILL gives 137. A timeout, or a child that never started, gives
// nullopt. The wait is counted in steps, not clock time, so it can run past timeoutMs.
std::optional<int> ChildProcess::WaitExit(int timeoutMs) {
    if (pid_ <= 0) return std::nullopt;
    for (int waited = 0;; waited += 10) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (waited >= timeoutMs) return std::nullopt;
        ::usleep(10000);
    }
}

// portsValue_ is what follows the first '=' on bussim's first output line, when that line starts
// with "COM". It stays empty when the line never comes within 10 s or has another form, and
// callers treat an empty value as bussim not starting.
BusSimulator::BusSimulator(const std::string& folder, const std::string& scenario, const BusOptions& options)
    : folder_(folder), output_(folder + "/bussim.out") {
    fs::create_directories(folder + "/sim");
    std::vector<std::string> argv{std::string(VANTOR_DIST_DIR) + "/bussim",
                                  "--pty",
                                  options.realTiming ? "--real" : "--accelerated",
                                  "--scenario",
                                  scenario.empty() ? std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini"
                                                   : scenario,
                                  "--dir",
                                  folder + "/sim"};
    // A record file is passed when one is named, or when recordLine asks for the default
    // folder/bussim.record.
    if (options.recordLine || !options.recordFile.empty()) {
        argv.push_back("--record");
        argv.push_back(options.recordFile.empty() ? folder + "/bussim.record" : options.recordFile);
    }
    if (options.claimGapMs > 0) {
        argv.push_back("--claim-gap");
        argv.push_back(std::to_string(options.claimGapMs));
    }
    // bussim gets only PATH, not the engine's environment.
    process_ = std::make_unique<ChildProcess>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"}, output_);
    // The WaitFor result is ignored; a timeout simply leaves portsValue_ empty below.
    WaitFor([&] { return support_test::ReadFile(output_).find('\n') != std::string::npos; }, 10000);
    std::string first = support_test::ReadFile(output_);
    first = first.substr(0, first.find('\n'));
    const size_t equals = first.find('=');
    if (first.rfind("COM", 0) == 0 && equals != std::string::npos) portsValue_ = first.substr(equals + 1);
}

// Only a failed test triggers this: each dispense started through Control gets its result and
// record printed before bussim is asked to quit. On success the ChildProcess destructor kills
// bussim instead.
BusSimulator::~BusSimulator() {
    if (!support_test::CurrentTestFailed() || !process_) return;
    std::string answers;
    for (const std::string& name : dispenses_) {
        answers += Control("result " + name) + "\n";
        answers += Control("record " + name) + "\n";
    }
    support_test::PrintEvidence("bussim in " + folder_, answers.empty() ? "no dispense started\n" : answers);
    Quit(5000);
}

// The program is copied and every .so in the distribution folder is linked beside it. The run and
// xdg directories are restricted to the owner, as XDG_RUNTIME_DIR requires.
ProgramFolder::ProgramFolder(const std::string& program) {
    const std::string dist = VANTOR_DIST_DIR;
    fs::copy_file(dist + "/" + program, File(program));
    for (const auto& entry : fs::directory_iterator(dist)) {
        if (entry.path().extension() == ".so") fs::create_symlink(entry.path(), File(entry.path().filename()));
    }
    fs::create_directories(File("run"));
    ::chmod(File("run").c_str(), 0700);
    fs::create_directories(File("xdg"));
    fs::create_directories(File("odbc"));
    ::chmod(File("xdg").c_str(), 0700);
}

// Only a failed test triggers this. It deletes the top-level symlinks and owner-executable files,
// then prints the last 40 lines of each .log and .out file in sorted path order. The error_code
// overloads keep the destructor from throwing.
ProgramFolder::~ProgramFolder() {
    if (!support_test::CurrentTestFailed()) return;
    constexpr size_t kLastLines = 40;
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Path(), ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        // The copies of the programs and the links to the build's libraries
        // are no evidence and weigh megabytes.
        const fs::file_status status = fs::symlink_status(file, ec);
        if (fs::is_symlink(status) ||
            (fs::is_regular_file(status) && (status.permissions() & fs::perms::owner_exec) != fs::perms::none)) {
            fs::remove(file, ec);
            continue;
        }
        const std::string extension = file.extension().string();
        if (extension == ".log" || extension == ".out")
            support_test::PrintEvidence(file.string() + " (last lines)",
                                        support_test::LastLines(file.string(), kLastLines));
    }
}

void ProgramFolder::SetIni(const std::string& section, const std::string& key, const std::string& value) const {
    platform::Ini::WriteString(section, key, value, Ini());
}

void ProgramFolder::AddFixture(const std::string& name) const {
    // A copy, not a link: a plug-in finds its own INI file beside its real path.
    fs::copy_file(std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/" + name, File(name));
}

// The plug-in's INI file is named after the fixture's stem, so a fixture "svc.so" is configured in
// "svc.ini", and it logs to engine.log.
void ProgramFolder::AddLoggingService(const std::string& name) const {
    AddFixture(name);
    const std::string ini = File(fs::path(name).stem().string() + ".ini");
    platform::Ini::WriteString("Log", "FileName", "engine.log", ini);
    platform::Ini::WriteString("Log", "MaxLines", "1000", ini);
}

// Routes the engine's Net port com3 to bussim's port value, sets the discovery port, and copies
// the language file it needs.
void ProgramFolder::UseSimulator(const BusSimulator& bus, uint16_t discoveryPort) const {
    SetIni("Net", "Port", "com3");
    SetIni("Ports", "COM3", bus.PortsValue());
    SetIni("Net", "BroadcastPort", std::to_string(discoveryPort));
    SetIni("Log", "MaxLines", "1000");
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", File("lang.lan"));
}

std::vector<std::string> ProgramFolder::LogTexts() const { return engine_test::LogTexts(File("engine.log")); }

// Sanitizer options are passed through when set. Overrides are applied last and replace any entry
// with the same "NAME=" prefix: an override "PATH=/x" removes the base PATH entry and is then
// appended.
std::vector<std::string> ProgramFolder::Environment() const {
    std::vector<std::string> env{"PATH=/usr/bin:/bin",
                                 "VANTOR_RUNDIR=" + File("run"),
                                 "XDG_RUNTIME_DIR=" + File("xdg"),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "LC_ALL=C.UTF-8",
                                 "VANTOR_TEST_SERVICE_RECORD=" + File("record.txt"),
                                 "VANTOR_TEST_SVR_RECORD=" + File("svr.txt"),
                                 // The engine's reply waits hold on a loaded machine (the
                                 // tests judge what is done with the replies, not their timing).
                                 "VANTOR_TEST_BUS_WAIT_MS=250"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = std::getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    // Data sources: the test's private ODBC folder when it has one, else an empty
    // folder of its own, so that no test ever reaches the machine's system database.
    const char* sysIni = std::getenv("ODBCSYSINI");
    const char* userIni = std::getenv("ODBCINI");
    // Only when both ODBC variables are set are they passed through; if just one is set, the
    // folder's own odbc directory is used for both.
    if (sysIni && userIni) {
        env.push_back(std::string("ODBCSYSINI=") + sysIni);
        env.push_back(std::string("ODBCINI=") + userIni);
    } else {
        env.push_back("ODBCSYSINI=" + File("odbc"));
        env.push_back("ODBCINI=" + File("odbc/odbc.ini"));
    }
    for (const std::string& entry : overrides_) {
        // The prefix includes the '=', so "LC_ALL=" does not match a longer name. An entry without
        // '=' gives an empty prefix, which matches every entry and so clears the environment
        // before it is appended.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
        env.push_back(entry);
    }
    return env;
}

void ProgramFolder::OverrideEnvironment(const std::vector<std::string>& entries) {
    overrides_.insert(overrides_.end(), entries.begin(), entries.end());
}

// extraEnv is appended after Environment() and replaces nothing, so a repeated name appears twice.
std::unique_ptr<ChildProcess> ProgramFolder::StartEngine(const std::vector<std::string>& extraEnv,
                                                        const std::string& output) const {
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return std::make_unique<ChildProcess>(std::vector<std::string>{File("engine"), "-h"}, env, File(output));
}

void ProgramFolder::AddEnginectl() const { AddProgram("enginectl"); }

// The folder's own copy, made by AddEnginectl, is preferred over the one in the distribution
// folder.
std::pair<int, std::string> ProgramFolder::EngineCtl(std::vector<std::string> args, int timeoutMs) const {
    const std::string copy = File("enginectl");
    args.insert(args.begin(), fs::exists(copy) ? copy : std::string(VANTOR_DIST_DIR) + "/enginectl");
    return Run(args, {}, timeoutMs);
}

void ProgramFolder::AddProgram(const std::string& name) const {
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/" + name, File(name));
}

std::pair<int, std::string> ProgramFolder::Run(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& extraEnv, int timeoutMs) const {
    std::vector<std::string> env = Environment();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The output file is named after the program, so "/dist/enginectl" writes "enginectl.out" in
    // the folder; argv.at(0) throws on an empty argv.
    const std::string out = File(fs::path(argv.at(0)).filename().string() + ".out");
    fs::remove(out);  // the child appends
    ChildProcess child(argv, env, out);
    // -1 marks a timeout; the still-running child is then killed by the ChildProcess destructor
    // when Run returns.
    const int status = child.WaitExit(timeoutMs).value_or(-1);
    return {status, support_test::ReadFile(out)};
}

// Dispense names are recorded once each (9 is the length of "dispense ") for the failure report.
// An empty lastLineEnd matches every line, so Ask stops after the first line that is not a notice.
std::string BusSimulator::Control(const std::string& command) const {
    if (command.starts_with("dispense ") &&
        std::find(dispenses_.begin(), dispenses_.end(), command.substr(9)) == dispenses_.end())
        dispenses_.push_back(command.substr(9));
    std::string answer = Ask(command, "");
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

// These listings end at the line that closes with bussim's "--- N item(s) ---" style footer, given
// here as its fixed tail.
std::string BusSimulator::Receipts(const std::string& address) const {
    return Ask("receipts " + address, " receipt(s) ---");
}

std::string BusSimulator::Reports(const std::string& address) const {
    return Ask("reports " + address, " report(s) ---");
}

std::string BusSimulator::Modules() const { return Ask("modules", " module(s) ---"); }

std::string BusSimulator::Requests(const std::string& address) const {
    return Ask("requests " + address, " request(s) ---");
}

// Polls until the result is no longer "none"; after a timeout the last reply, possibly still
// "none", is returned.
std::string BusSimulator::Dispense(const std::string& name, int timeoutMs) const {
    if (Control("dispense " + name) != "dispense " + name + " started") return "not started";
    const std::string none = "result " + name + " none";
    std::string result;
    WaitFor(
        [&] {
            result = Control("result " + name);
            return result != none;
        },
        timeoutMs);
    return result;
}

std::string BusSimulator::Output() const { return support_test::ReadFile(output_); }

bool BusSimulator::Quit(int timeoutMs) {
    process_->Signal(SIGTERM);
    return process_->WaitExit(timeoutMs).has_value();
}

void BusSimulator::Kill() {
    process_->Signal(SIGKILL);
    process_->WaitExit(5000);
}

// Returns empty when the socket path does not fit sun_path or the connection or send fails.
// Reading is byte by byte with a 5 s timeout. Whatever sits after the last newline when reading
// stops is appended unterminated.
std::string BusSimulator::Ask(const std::string& command, const std::string& lastLineEnd) const {
    platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = folder_ + "/sim/control";
    if (path.size() >= sizeof address.sun_path) return {};
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
    const std::string request = command + "\n";
    if (::send(fd.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    timeval timeout{5, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // bussim tells every control connection of each dispense that ends
    // ("result NAME OUTCOME"), whatever it was asked: such a line is part of
    // the answer only to "result NAME".
    const std::string ownResult = command.rfind("result ", 0) == 0 ? command + " " : std::string();
    std::string answer;
    std::string line;
    char c;
    while (::recv(fd.Get(), &c, 1, 0) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        // For "result reel1" ownResult is "result reel1 ": a line "result keypad refused-user" is
        // a notice and is dropped, while "result reel1 none" is kept. For any other command, every
        // "result " line is a notice.
        const bool notice = line.rfind("result ", 0) == 0 && (ownResult.empty() || line.rfind(ownResult, 0) != 0);
        const bool last = !notice && line.ends_with(lastLineEnd);
        if (!notice) answer += line + "\n";
        line.clear();
        if (last) break;
    }
    return answer + line;
}

std::vector<RecordedByte> ReadBusRecord(const std::string& path, bool withStalls) {
    std::vector<RecordedByte> bytes;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        RecordedByte b;
        // A line such as "0.001500 FF -1" gives seconds 0.0015, byte 0xFF and source -1. Stall
        // lines are kept only when withStalls is set. Any other line, or a missing file, adds
        // nothing.
        if (std::sscanf(line.c_str(), "%lf %x %d", &b.seconds, &b.byte, &b.source) == 3) {
            b.collision = line.ends_with(" collision");
            bytes.push_back(b);
        } else if (withStalls && std::sscanf(line.c_str(), "%lf -- %d stall", &b.seconds, &b.source) == 2) {
            b.stall = true;
            bytes.push_back(b);
        }
    }
    return bytes;
}

// A module frame (source 0 or above) whose first two bytes form the address starts a wait. A PC
// frame (source -1) whose first byte is 0x00 ends it. While a wait is open, every gap between
// consecutive bytes is a candidate for the longest silence.
LineSilence LongestSilenceBeforeReply(const std::vector<RecordedByte>& line, unsigned address) {
    LineSilence longest;
    size_t endedAt = 0;
    // Per station the bytes of the frame it is sending; a frame starts with a
    // byte below 0xF0 and ends with the count its third byte gives.
    std::map<int, std::vector<unsigned>> open;
    bool waiting = false;  // a module's frame to the address awaits the PC's reply
    for (size_t i = 0; i < line.size(); ++i) {
        const RecordedByte& b = line[i];
        // The gap is checked before the byte is examined, so the silence just before the reply's
        // first byte still counts, as do gaps before fill bytes that open no frame.
        if (waiting && i > 0 && (b.seconds - line[i - 1].seconds) * 1000.0 > longest.ms) {
            longest.ms = (b.seconds - line[i - 1].seconds) * 1000.0;
            endedAt = i;
        }
        auto it = open.find(b.source);
        if (it == open.end()) {
            if (b.byte >= 0xF0) continue;
            it = open.emplace(b.source, std::vector<unsigned>{}).first;
            // The reply's first byte ends the wait it answers.
            if (b.source == -1 && b.byte == 0x00) waiting = false;
        }
        it->second.push_back(b.byte);
        const std::vector<unsigned>& f = it->second;
        // A frame ends when its length reaches its third byte: 29 99 05 xx yy closes on the fifth
        // byte and addresses 0x29 << 8 | 0x99 = 0x2999. A count of 3 or less never closes the
        // frame.
        if (f.size() > 3 && f.size() == f[2]) {
            if (b.source >= 0 && (f[0] << 8 | f[1]) == address) {
                waiting = true;
                // ms is raised to 0 at the first matching frame, so it keeps its initial value
                // when no frame to the address is seen.
                if (longest.ms < 0) longest.ms = 0;
            }
            open.erase(it);
        }
    }
    if (longest.ms > 0) {
        // Shows up to eight bytes before and three after the byte that ended the longest silence;
        // that byte is marked with "> ".
        for (size_t i = endedAt > 8 ? endedAt - 8 : 0; i < std::min(line.size(), endedAt + 4); ++i) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%.6f %02X %d\n", i == endedAt ? "> " : "  ", line[i].seconds,
                          line[i].byte, line[i].source);
            longest.around += text;
        }
    }
    return longest;
}

std::string Scenario256Text() {
    struct Group {
        const char* types[4];
        int typeCount;
        int base;
        int count;
        const char* status;
    };
    // The group counts add up to 64 + 32 × 5 + 16 × 2 = 256 modules. Types rotate by i %
    // typeCount, so the 0x2000 group gives module 2005 the type QA411.
    const Group groups[] = {
        {{"KVNX310"}, 1, 0x1000, 64, "text"},
        {{"QA410", "QA411", "QA310", "QA311"}, 4, 0x2000, 32, "text"},
        {{"PAD310", "ZPAD310"}, 2, 0x3000, 32, "text"},
        {{"NUM310", "NUM311"}, 2, 0x4000, 32, "binary36"},
        {{"QDSP310"}, 1, 0x4100, 16, "binary31"},
        {{"DIO310", "DIO410"}, 2, 0x5000, 32, "text"},
        {{"DIO310"}, 1, 0x5100, 16, "old"},
        {{"VTR310", "VTR410"}, 2, 0x8000, 32, "text"},
    };
    std::ostringstream out;
    out << "[Bus]\nTiming=real\nComPort=1\n";
    for (const Group& g : groups) {
        for (int i = 0; i < g.count; ++i) {
            char address[8];
            std::snprintf(address, sizeof address, "%04X", g.base + i);
            out << "\n[Module m" << address << "]\nType=" << g.types[i % g.typeCount] << "\nAddress=" << address
                << "\nStatus=" << g.status << "\n";
        }
    }
    return out.str();
}

namespace {

// Binds port 0 on loopback and reads back the port the system chose. The socket closes on return,
// so the port is only free at that moment. A failed bind gives 0.
uint16_t FreePort(int type) {
    platform::UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    socklen_t size = sizeof address;
    ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

}  // namespace

uint16_t FreeUdpPort() { return FreePort(SOCK_DGRAM); }
uint16_t FreeTcpPort() { return FreePort(SOCK_STREAM); }

std::string AskDiscovery(uint16_t port, int timeoutMs) {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    // sizeof counts the terminating NUL, so this sends the same 11-byte request the discovery test
    // answers.
    const char request[] = "ENGINEMARK";
    ::sendto(fd.Get(), request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    char buffer[256];
    // A timeout or error gives an empty string, which WaitFor callers read as the engine not being
    // up yet.
    ssize_t n = ::recv(fd.Get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Sets VANTOR_RUNDIR in the test process to the same run directory Environment gives the engine.
// It then retries getting the factory and creating the link until both succeed or the time runs
// out; on timeout the returned pointer holds whatever the last attempt left.
platform::ComPtr<platform::IEngineLink> ConnectToEngine(const ProgramFolder& folder,
                                                        int timeoutMs) {
    ::setenv("VANTOR_RUNDIR", folder.File("run").c_str(), 1);
    platform::ComPtr<platform::IEngineLink> link;
    WaitFor(
        [&] {
            platform::ComPtr<platform::IClassFactory> factory;
            if (platform::FAILED(platform::GetClassObject(
                    platform::CLSID_Engine, platform::CLSCTX_LOCAL_SERVER, nullptr,
                    platform::IClassFactory::kIID, factory.ReceiveVoid())))
                return false;
            return platform::SUCCEEDED(
                factory->CreateInstance(nullptr, platform::IEngineLink::kIID, link.ReceiveVoid()));
        },
        timeoutMs);
    return link;
}

// Ports 1 to 4 select word[0] to word[3]. An out-of-range port, a failed status call or an
// all-ones word give false.
bool ModulePortKnown(platform::IEngineLink* engine, uint16_t address, int port) {
    platform::ModuleStatusWords words{};
    if (port < 1 || port > 4 || engine->GetModuleStatus(address, &words) != platform::S_OK)
        return false;
    return words.word[port - 1] != 0xFFFFFFFFu;
}

}  // namespace engine_test
