#pragma once
// Runs the real engine program (and the bus simulator) for the tests: a
// private program folder with a copy of the engine, links to the libraries
// and test services, its own runtime folder and settings.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/engine_interfaces.h"
#include "platform/fs/unique_fd.h"
#include "tests/fixtures/test_files.h"

namespace engine_test {

// A child process with its standard output (and error) readable.
class ChildProcess {
public:
    // inputPipe: its standard input is a pipe the test writes (else /dev/null).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& outputFile, bool inputPipe = false);
    ~ChildProcess();  // SIGKILL and reap when still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Started() const { return pid_ > 0; }
    void Signal(int sig) const;
    // Writes to its input pipe; false without one or when the child closed it.
    bool WriteInput(const std::string& text) const;
    void CloseInput() { input_.Reset(); }
    // Exit status, or nothing when the process has not ended within the time.
    std::optional<int> WaitExit(int timeoutMs);

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    platform::UniqueFd input_;
};

struct BusOptions {
    bool realTiming = false;  // 19200-baud byte times instead of the accelerated ones
    // bussim --record: every byte on the line ("" records into the folder's
    // bussim.record, a failed test's evidence, unless recordLine is off).
    std::string recordFile;
    bool recordLine = true;  // off: no record unless recordFile names one (a benchmark's line)
    int claimGapMs = 0;       // bussim --claim-gap (0: the timing's own)
};

// The bus simulator on a pseudo-terminal.
class BusSimulator {
public:
    // scenario: a scenario file; empty for sim/scenarios/demo.ini.
    explicit BusSimulator(const std::string& folder, const std::string& scenario = "",
                          const BusOptions& options = {});
    // After a failed test: prints each started dispense's "result" and "record"
    // answers (copies of the record sent, when its acknowledgement came), then
    // ends bussim so that its record file is complete.
    ~BusSimulator();
    BusSimulator(const BusSimulator&) = delete;
    BusSimulator& operator=(const BusSimulator&) = delete;
    // The [Ports] value "<pty>;cts=<socket>", "" when the simulator did not start.
    const std::string& PortsValue() const { return portsValue_; }
    // One command on the simulator's control socket; its answer line.
    std::string Control(const std::string& command) const;
    // The receipts the printer module at the address has printed, as the
    // "receipts" command lists them (its closing count line included).
    std::string Receipts(const std::string& address) const;
    // The reports it was asked to print, as the "reports" command lists them.
    std::string Reports(const std::string& address) const;
    // The module list as the "modules" command gives it, closing line included.
    std::string Modules() const;
    // The requests the module at the address heard, as the "requests" command
    // lists them (its closing count line included).
    std::string Requests(const std::string& address) const;
    // Starts the scenario's dispense and waits for its end: "result NAME
    // <outcome>", "not started", or "result NAME none" when it has not ended
    // in time. A name that has run before answers its last result at once.
    std::string Dispense(const std::string& name, int timeoutMs) const;
    // bussim's output so far (its first line is the [Ports] value).
    std::string Output() const;
    // Ends bussim (SIGTERM; its record file is complete then); true when it
    // has ended within the time.
    bool Quit(int timeoutMs);
    // Ends bussim at once (SIGKILL): the line's far end is gone.
    void Kill();

private:
    // The answer's lines up to and including the first that ends with
    // `lastLineEnd` (the first line when it is empty), each with its newline.
    std::string Ask(const std::string& command, const std::string& lastLineEnd) const;

    std::string folder_;
    std::string output_;
    std::unique_ptr<ChildProcess> process_;
    std::string portsValue_;
    mutable std::vector<std::string> dispenses_;  // the names started, for a failed test's evidence
};

class ProgramFolder {
public:
    // program: the program of the build's program folder copied into this one
    // (the libraries beside it are linked).
    explicit ProgramFolder(const std::string& program = "engine");
    // After a failed test: prints the last lines of the folder's logs and
    // programs' output, and drops the program copies from the kept folder.
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;
    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }
    std::string Ini() const { return File("Vantoris.ini"); }
    void SetIni(const std::string& section, const std::string& key, const std::string& value) const;
    // A test service from the fixtures folder, linked into the program folder.
    void AddFixture(const std::string& name) const;
    // A test service that logs into the engine's log ("<name minus .so>.ini"),
    // so that one file shows the order of both.
    void AddLoggingService(const std::string& name) const;
    // An engine on "com3", which [Ports] maps to the simulator's terminal,
    // answering discovery on the port given, with the language file and room
    // for 1000 log lines.
    void UseSimulator(const class BusSimulator& bus, uint16_t discoveryPort) const;
    std::string Log() const { return support_test::ReadFile(File("engine.log")); }
    // The log's texts without their time stamps ("c-text").
    std::vector<std::string> LogTexts() const;
    // Environment entries for the engine.
    std::vector<std::string> Environment() const;
    // Entries ("NAME=value") that take the place of Environment()'s own of that name in
    // every program started from the folder (a data source of the test's own).
    void OverrideEnvironment(const std::vector<std::string>& entries);
    // Starts the engine with "-h" and the program folder's settings, its
    // environment with `extraEnv` added, its output to the file `output`.
    std::unique_ptr<ChildProcess> StartEngine(const std::vector<std::string>& extraEnv = {},
                                              const std::string& output = "engine.out") const;
    // A copy of enginectl in the program folder: it reads the folder's system
    // INI file (the remote settings) as the engine does.
    void AddEnginectl() const;
    // Runs enginectl (the folder's copy when there is one) with the arguments
    // in the engine's environment: its exit status (-1 when it has not ended
    // in time) and its output.
    std::pair<int, std::string> EngineCtl(std::vector<std::string> args, int timeoutMs) const;
    // A copy of one of the build's programs, which then takes the folder as its
    // program folder (its libraries, plug-ins and settings beside it).
    void AddProgram(const std::string& name) const;
    // Runs a program (argv[0] a path) in the engine's environment with `extraEnv`
    // added: its exit status (-1 when it has not ended in time) and its output.
    std::pair<int, std::string> Run(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extraEnv, int timeoutMs) const;

private:
    support_test::TempDir dir_;
    std::vector<std::string> overrides_;
};

// One byte of bussim's record: "seconds.micros HEX source [FE|collision]".
struct RecordedByte {
    double seconds = 0;  // since bussim started
    unsigned byte = 0;
    // The sending module's address; -1 the PC, -2 injected, -3 a collision whose
    // byte is no sender's own (a collided byte that is one sender's keeps it).
    int source = 0;
    bool collision = false;
    // Not a byte: a pause cut the source's frame here ("seconds.micros -- source stall").
    bool stall = false;
};
// The record's bytes, and with `withStalls` the marks where a pause cut a frame.
std::vector<RecordedByte> ReadBusRecord(const std::string& path, bool withStalls = false);
// The longest silence on the line between the last byte of a module's frame to
// `address` and the start of the PC's next frame to 0x0000 (the reply), over
// every such frame of the record: its length (-1 when there is no such frame),
// and the bytes around it as "seconds byte source" lines, ">" marking where it
// ended.
struct LineSilence {
    double ms = -1;
    std::string around;
};
LineSilence LongestSilenceBeforeReply(const std::vector<RecordedByte>& line, unsigned address);

// A scenario of 256 modules of every family at distinct addresses: reel hosts,
// printers, keypads, displays reporting binary status frames, PLC modules of
// which 16 are old-style (the detection table holds 32), and 32 tank monitors
// from 8000.
std::string Scenario256Text();

// A free UDP port on the loopback interface (for the discovery responder).
uint16_t FreeUdpPort();
// A free TCP port (for the engine's remote clients).
uint16_t FreeTcpPort();
// Sends "ENGINEMARK" to the port and returns the reply, "" when none came
// within the time.
std::string AskDiscovery(uint16_t port, int timeoutMs);
// Polls until the predicate holds or the time is up.
template <class F>
bool WaitFor(F&& predicate, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (predicate()) return true;
        ::usleep(20000);
    }
    return predicate();
}

// This process as a client of the folder's running engine, on its local
// socket (the process takes the folder's runtime folder); null when no engine
// answered within the time.
platform::ComPtr<platform::IEngineLink> ConnectToEngine(const ProgramFolder& folder, int timeoutMs);

// True once the engine's module table holds the module with the word of its
// (1-based) port known: a module it has not heard of yet, or one gone offline,
// answers all ones there.
bool ModulePortKnown(platform::IEngineLink* engine, uint16_t address, int port);

}  // namespace engine_test
