// bussim: the simulated module bus on a pseudo-terminal, until SIGINT/SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log_hook.h"
#include "sim/control.h"
#include "sim/front_end.h"
#include "sim/scenario.h"
#include "sim/simulator.h"

namespace {

void Usage() {
    std::fprintf(
        stderr,
        "usage: bussim --pty [--scenario FILE] [--real | --accelerated] [--dir DIR] [--com N]\n"
        "              [--record FILE] [--claim-gap MS]\n"
        "Prints the [Ports] value (COMn=<pty>;cts=<socket>) on its first line, then runs\n"
        "until SIGINT or SIGTERM. Commands on stdin or the control socket: type help.\n");
}

// Takes VANTOR_RUNDIR, then XDG_RUNTIME_DIR, then TMPDIR, skipping unset or empty ones, else /tmp,
// and creates a new uniquely named folder under it. An empty return means mkdtemp failed, which
// main treats as fatal.
std::string DefaultDir() {
    const char* base = std::getenv("VANTOR_RUNDIR");
    if (!base || !*base) base = std::getenv("XDG_RUNTIME_DIR");
    if (!base || !*base) base = std::getenv("TMPDIR");
    if (!base || !*base) base = "/tmp";
    std::string tmpl = std::string(base) + "/bussim.XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) return "";
    return buf.data();
}

// Returns an invalid descriptor when the path plus its terminator doesn't fit sun_path, or when
// socket, bind or listen fails.
sim::UniqueFd Listen(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return sim::UniqueFd();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    sim::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ::unlink(path.c_str());
    // bind would fail on a socket file still at the path, hence the unlink just before; afterwards
    // the socket is limited to its owner with mode 0600.
    if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.Get(), 4) != 0)
        return sim::UniqueFd();
    ::chmod(path.c_str(), 0600);
    return fd;
}

// Writes the record file on a thread of its own: the line thread runs
// real-time and must never wait for the disk.
class CRecordWriter {
public:
    explicit CRecordWriter(FILE* file)
        : file_(file), thread_([this](std::stop_token stop) { Run(stop); }) {}
    ~CRecordWriter() {
        thread_.request_stop();
        thread_.join();  // what is still queued is written first
        // The file is closed only after the thread has joined, so no Write can overlap fclose.
        std::fclose(file_);
    }
    CRecordWriter(const CRecordWriter&) = delete;
    CRecordWriter& operator=(const CRecordWriter&) = delete;
    // Called for each line byte; the lock covers only the append, then the writer is woken.
    void Add(const sim::LineByte& b) {
        {
            std::lock_guard lk(mu_);
            queued_.push_back(b);
        }
        changed_.notify_one();
    }

private:
    void Run(std::stop_token stop) {
        std::vector<sim::LineByte> batch;
        for (;;) {
            {
                std::unique_lock lk(mu_);
                // The stop-token overload also returns once a stop is requested, possibly with the
                // queue empty; the swap then takes whatever is there.
                changed_.wait(lk, stop, [&] { return !queued_.empty(); });
                // Swapping hands over the whole queue and leaves the cleared batch as the new
                // queue, so the disk writes happen outside the lock.
                batch.swap(queued_);
            }
            for (const sim::LineByte& b : batch) Write(b);
            batch.clear();
            // After a stop, the lock is taken once more to write bytes added while the last batch
            // was written, then the thread ends.
            if (stop.stop_requested()) {
                std::lock_guard lk(mu_);
                for (const sim::LineByte& b : queued_) Write(b);
                return;
            }
        }
    }
    void Write(const sim::LineByte& b) {
        // ns splits into whole seconds and the microsecond remainder: 1234567890 ns prints as
        // 1.234567.
        const long long seconds = b.ns / 1000000000, micros = b.ns / 1000 % 1000000;
        if (b.flags & sim::kFlagStall) {  // no byte: where a pause cut the source's frame
            std::fprintf(file_, "%lld.%06lld -- %d stall\n", seconds, micros, b.source);
            return;
        }
        // A collision flag wins over a framing error when both are set.
        std::fprintf(file_, "%lld.%06lld %02X %d%s\n", seconds, micros, b.byte, b.source,
                     (b.flags & sim::kFlagCollision)      ? " collision"
                     : (b.flags & sim::kFlagFramingError) ? " FE"
                                                          : "");
    }

    FILE* file_;
    sim::CBusMutex mu_;  // the line thread waits for it: the writer takes its priority meanwhile
    std::condition_variable_any changed_;
    std::vector<sim::LineByte> queued_;
    std::jthread thread_;
};

// Sends until the whole string is out and gives up on an error or a closed peer; MSG_NOSIGNAL
// keeps a vanished client from raising SIGPIPE.
void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (w <= 0) return;
        done += static_cast<size_t>(w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool pty = false;
    std::string scenarioPath, dir, recordPath;
    int timingChoice = 0;  // 0 scenario, 1 real, 2 accelerated
    int com = 0;
    int claimGapMs = 0;  // 0: the timing's own
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the option's value; a missing value prints the usage and exits with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--pty")
            pty = true;
        else if (a == "--scenario")
            scenarioPath = next();
        else if (a == "--real")
            timingChoice = 1;
        else if (a == "--accelerated")
            timingChoice = 2;
        else if (a == "--dir")
            dir = next();
        else if (a == "--com")
            com = std::atoi(next().c_str());
        else if (a == "--record")
            recordPath = next();
        else if (a == "--claim-gap")
            claimGapMs = std::atoi(next().c_str());
        else {
            Usage();
            // --help and -h reach this branch like any unknown word, but exit 0 after the usage;
            // anything else exits 2.
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }
    // --pty is the only mode, so nothing runs without it.
    if (!pty) {
        Usage();
        return 2;
    }

    sim::Scenario scenario;
    try {
        // Without --scenario, the default-constructed Scenario supplies the timing and the port.
        if (!scenarioPath.empty()) scenario = sim::LoadScenario(scenarioPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bussim: %s\n", e.what());
        return 1;
    }
    // An explicit --real or --accelerated overrides the scenario: timingChoice 2 gives false
    // whatever realTiming says.
    const bool real = timingChoice == 0 ? scenario.realTiming : timingChoice == 1;
    // A --com of zero, negative or non-numeric (atoi gives 0) keeps the scenario's port.
    if (com <= 0) com = scenario.comPort;
    // Only a folder created here is removed at exit; a --dir given on the command line stays.
    const bool ownDir = dir.empty();
    if (ownDir) dir = DefaultDir();
    if (dir.empty()) {
        std::fprintf(stderr, "bussim: cannot create a folder for the sockets\n");
        return 1;
    }

    // Signals arrive on a descriptor; every thread started below inherits the mask.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    // Once blocked, SIGINT and SIGTERM no longer end the process by their default action; they can
    // only be read from sigFd in the poll loop.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    sim::UniqueFd sigFd(::signalfd(-1, &mask, SFD_CLOEXEC));

    FILE* record = nullptr;
    if (!recordPath.empty() && !(record = std::fopen(recordPath.c_str(), "w"))) {
        std::fprintf(stderr, "bussim: cannot write %s: %s\n", recordPath.c_str(),
                     std::strerror(errno));
        return 1;
    }

    // What the platform layer reports (the line thread kept at normal priority).
    platform::SetLogHook(
        [](char, const char* text) { std::fprintf(stderr, "bussim: %s\n", text); });
    sim::SimTiming timing = real ? sim::SimTiming::Real() : sim::SimTiming::Accelerated();
    // --claim-gap replaces only the claim gap of the chosen timing; zero or a negative value keeps
    // the timing's own.
    if (claimGapMs > 0) timing.claimGap = std::chrono::milliseconds(claimGapMs);
    sim::CSimulator simulator(timing);
    std::string slave;
    try {
        simulator.SetRecordingLimit(100000);  // a long run keeps the recent line only
    sim::ApplyScenario(simulator, scenario);
        // The pty name returned here is printed as the COMn value below.
        slave = simulator.OpenPty(dir + "/cts");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bussim: %s\n", e.what());
        return 1;
    }
    std::unique_ptr<CRecordWriter> recordWriter;
    if (record) {
        recordWriter = std::make_unique<CRecordWriter>(record);
        // The observer captures recordWriter by reference; this holds because the simulator is
        // stopped before the writer is reset at exit.
        simulator.SetByteObserver(
            [&recordWriter](const sim::LineByte& b) { recordWriter->Add(b); });
    }
    const std::string controlPath = dir + "/control";
    // If Listen fails, control stays invalid and the loop never polls it; stdin and signals still
    // work.
    sim::UniqueFd control = Listen(controlPath);
    simulator.Start();

    // This first line is the [Ports] value a caller reads; the flush lets a reader on a pipe see
    // it at once.
    std::printf("COM%d=%s;cts=%s/cts\n", com, slave.c_str(), dir.c_str());
    std::printf("# [Ports] entry above; control socket %s; %s timing; %zu module(s). Type help.\n",
                controlPath.c_str(), real ? "real" : "accelerated", simulator.Modules().size());
    std::fflush(stdout);

    sim::CControl ctl(simulator, scenario);
    std::map<int, std::pair<sim::UniqueFd, std::string>> clients;  // fd -> (socket, partial line)
    bool stdinOpen = true;
    std::string stdinLine;
    // Each pass rebuilds the poll set, since stdin may close and clients come and go; the 200 ms
    // timeout lets finished dispenses be reported with no input at all.
    while (!ctl.QuitRequested()) {
        std::vector<pollfd> fds{{sigFd.Get(), POLLIN, 0}};
        if (stdinOpen) fds.push_back({0, POLLIN, 0});
        if (control.Valid()) fds.push_back({control.Get(), POLLIN, 0});
        for (auto& [fd, c] : clients) fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(), 200);
        const std::string finished = ctl.TakeFinished();
        if (!finished.empty()) {
            std::fputs(finished.c_str(), stdout);
            std::fflush(stdout);
            // Finished dispense results go both to stdout and to every connected client.
            for (auto& [fd, c] : clients) WriteAll(fd, finished);
        }
        bool stop = false;
        std::vector<int> closed;
        for (const auto& p : fds) {
            if (!p.revents) continue;
            // Any readiness on sigFd ends the loop after this pass; the signal itself is never
            // read.
            if (p.fd == sigFd.Get()) {
                stop = true;
            } else if (p.fd == 0) {
                char buf[512];
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n <= 0) {
                    stdinOpen = false;  // no terminal: the control socket and signals remain
                    continue;
                }
                stdinLine.append(buf, static_cast<size_t>(n));
                // Complete lines run one by one; a trailing partial line waits in stdinLine for
                // the next read.
                for (size_t nl; (nl = stdinLine.find('\n')) != std::string::npos;) {
                    std::fputs(ctl.Execute(stdinLine.substr(0, nl)).c_str(), stdout);
                    std::fflush(stdout);
                    stdinLine.erase(0, nl + 1);
                }
            } else if (control.Valid() && p.fd == control.Get()) {
                int c = ::accept4(control.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                // The UniqueFd in the map owns the client descriptor and closes it when the entry
                // is erased.
                if (c >= 0) clients.emplace(c, std::make_pair(sim::UniqueFd(c), std::string()));
            } else if (auto it = clients.find(p.fd); it != clients.end()) {
                char buf[512];
                ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    closed.push_back(p.fd);
                    continue;
                }
                std::string& pending = it->second.second;
                pending.append(buf, static_cast<size_t>(n));
                // The check comes before lines are taken out: once unprocessed text passes 4096
                // bytes, the client is dropped, even if this read completed a line.
                if (pending.size() > 4096) {
                    closed.push_back(p.fd);
                    continue;
                }
                for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                    WriteAll(p.fd, ctl.Execute(pending.substr(0, nl)));
                    pending.erase(0, nl + 1);
                }
            }
        }
        // Closed clients are erased only after every event of the pass is handled; erasing closes
        // their sockets.
        for (int fd : closed) clients.erase(fd);
        if (stop) break;
    }
    // The simulator stops before the writer is reset, so no observer call reaches a destroyed
    // writer.
    simulator.Stop();
    ::unlink(controlPath.c_str());
    recordWriter.reset();  // writes what is queued and closes the file
    // The cts socket and the folder are removed only when the folder was created here; the control
    // socket is already gone, so rmdir finds it empty.
    if (ownDir) {
        ::unlink((dir + "/cts").c_str());
        ::rmdir(dir.c_str());
    }
    std::printf("# bussim stopped\n");
    return 0;
}
