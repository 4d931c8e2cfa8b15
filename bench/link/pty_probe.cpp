// The edges of the receive waits on a real terminal line: a scripted module on
// a pseudo-terminal answers the serial port's requests at the line's pace
// (19200 baud, 10 bits a byte), either a set time after the request's echo or
// with a pause inside its 60-byte reply, and the probe counts what the port
// made of each. The port must take every answer that starts within 50 ms of
// the echo and every reply whose pauses are not longer than 50 ms, and refuse
// the others. The module's writer times its own writes: a write that came
// late makes its trial's real gap differ from the one asked for, and the
// table shows the gaps measured at the writer beside the outcomes.
//
//   pty_probe [trials per case, default 16]
//
// Run it on the release build; the machine's load is printed with the table.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/link/com_bus_port.h"
#include "engineclient/bus_frame.h"
#include "platform/serial/tty_line.h"
#include "platform/sync/thread.h"

namespace {

constexpr int64_t kByteNs = platform::TtyLine::kByteNs;
constexpr size_t kReplyLength = 60;
constexpr size_t kBytesBeforePause = 22;

int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps to shortly before the moment and spins the rest, so that a write
// leaves at its moment unless the machine does not run the writer then.
void WaitUntilNs(int64_t at) {
    const int64_t early = at - 300000;
    if (NowNs() < early) {
        timespec ts{static_cast<time_t>(early / 1000000000), static_cast<long>(early % 1000000000)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
    }
    while (NowNs() < at) {
    }
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Case {
    const char* what;
    int64_t answerUs;  // from the echo's last byte to the reply's first
    int64_t pauseUs;   // between the reply's 22nd and 23rd byte (0: none)
    bool taken;        // what the port must make of it
};

// One trial as the module's writer saw it: the answer delay or the pause,
// measured at the writer. A byte is on the line somewhere between the clock
// read before its write and the one after it, so the gap lies between the two
// figures (wide when the machine did not run the writer around a write).
struct Written {
    int64_t gapUs = -1;     // from after the earlier write to before the later one
    int64_t gapMaxUs = -1;  // from before the earlier write to after the later one
};

// The module: echoes every byte the PC sends, as the bus does, and answers
// each request for it with the current case's reply.
class ScriptedModule {
public:
    explicit ScriptedModule(int master) : master_(master) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedModule() {
        stop_ = true;
        thread_.join();
    }
    void Arm(const Case& c) {
        std::lock_guard lock(mutex_);
        case_ = c;
        done_ = false;
    }
    // Until the reply is written whole; what the writer measured.
    Written WaitWritten() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return done_; });
        return written_;
    }

private:
    void Run() {
        platform::SetCurrentThreadName("probe module");
        platform::RaiseToRealtime();
        std::vector<uint8_t> frame;
        uint8_t buf[512];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            const int64_t echoing = NowNs();
            [[maybe_unused]] ssize_t w = write(master_, buf, static_cast<size_t>(n));
            const int64_t echoed = NowNs();
            for (ssize_t i = 0; i < n; ++i) {
                if (frame.empty() && buf[i] >= 0xF0) continue;
                frame.push_back(buf[i]);
                if (frame.size() >= 3 && frame.size() == frame[2]) {
                    if (frame[0] == 0x40 && frame[1] == 0x00) Answer(echoing, echoed);
                    frame.clear();
                }
            }
        }
    }

    void Answer(int64_t echoing, int64_t echoed) {
        Case c;
        {
            std::lock_guard lock(mutex_);
            c = case_;
        }
        uint8_t reply[kReplyLength] = {0x00, 0x00, static_cast<uint8_t>(kReplyLength)};
        for (size_t i = 3; i + 1 < kReplyLength; ++i) reply[i] = static_cast<uint8_t>('A' + i % 26);
        unsigned sum = 0;
        for (size_t i = 0; i + 1 < kReplyLength; ++i) sum += reply[i];
        reply[kReplyLength - 1] = static_cast<uint8_t>(sum);

        const int64_t start = echoed + c.answerUs * 1000;
        // The clock around the write of the byte before the gap.
        int64_t gapFrom = echoed, gapFromEarliest = echoing;
        Written written;
        for (size_t i = 0; i < kReplyLength; ++i) {
            int64_t at = start + static_cast<int64_t>(i) * kByteNs;
            if (c.pauseUs > 0 && i >= kBytesBeforePause)
                at = gapFrom + c.pauseUs * 1000 +
                     static_cast<int64_t>(i - kBytesBeforePause) * kByteNs;
            WaitUntilNs(at);
            const int64_t writing = NowNs();
            [[maybe_unused]] ssize_t w = write(master_, &reply[i], 1);
            const int64_t now = NowNs();
            if ((i == 0 && c.pauseUs == 0) || (c.pauseUs > 0 && i == kBytesBeforePause)) {
                written.gapUs = (writing - gapFrom) / 1000;
                written.gapMaxUs = (now - gapFromEarliest) / 1000;
            }
            if (i + 1 == kBytesBeforePause) {
                gapFrom = now;
                gapFromEarliest = writing;
            }
        }
        std::lock_guard lock(mutex_);
        written_ = written;
        done_ = true;
        changed_.notify_all();
    }

    int master_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    Case case_{};
    Written written_;
    bool done_ = true;
    std::thread thread_;
};

// What the pseudo-terminal itself adds: single bytes written to a second
// pseudo-terminal, 2 ms apart, and read by a real-time thread that waits for
// them as the receive thread does. A byte the reader gets late makes a pause
// before it look longer to the port, and one after it shorter, whatever the
// writer's own timing.
std::string DeliveryLatency(int samples) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return "no pseudo-terminal";
    std::string error;
    auto line = platform::PtyLine::Open(ptsname(master), "", &error);
    if (!line) {
        close(master);
        return error;
    }
    std::vector<int64_t> latencies;
    std::atomic<int64_t> writtenAt{0};
    std::thread reader([&] {
        platform::RaiseToRealtime();
        platform::LineRx items[16];
        while (static_cast<int>(latencies.size()) < samples) {
            pollfd p{line->DataFd(), POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) break;
            bool closed = false;
            if (line->Read(items, 16, &closed) > 0)
                latencies.push_back((NowNs() - writtenAt.load()) / 1000);
            if (closed) break;
        }
    });
    const uint8_t byte = 0x41;
    for (int i = 0; i < samples; ++i) {
        WaitUntilNs(NowNs() + 2000000);
        writtenAt = NowNs();
        [[maybe_unused]] ssize_t w = write(master, &byte, 1);
    }
    reader.join();
    close(master);
    if (latencies.empty()) return "nothing read";
    std::sort(latencies.begin(), latencies.end());
    const auto over =
        std::count_if(latencies.begin(), latencies.end(), [](int64_t us) { return us > 1000; });
    char text[200];
    std::snprintf(text, sizeof text,
                  "median %lld us, 99th percentile %lld us, longest %lld us, %lld of %zu over 1 ms",
                  static_cast<long long>(latencies[latencies.size() / 2]),
                  static_cast<long long>(latencies[latencies.size() * 99 / 100]),
                  static_cast<long long>(latencies.back()), static_cast<long long>(over),
                  latencies.size());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const int trials = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const std::string slave = ptsname(master);
    ScriptedModule module(master);
    engine::CComBusPort port("COM1", "/nonexistent/Vantoris.ini", [slave](std::string* error) {
        return std::unique_ptr<platform::SerialLine>(platform::PtyLine::Open(slave, "", error));
    });
    if (!port.Open()) {
        std::fprintf(stderr, "the port does not open: %s\n", port.LastOpenError().c_str());
        return 1;
    }
    // The engine's distribution thread: the port's own requests are frames for
    // a module address too, and the bus is not allocated while one waits.
    std::atomic<bool> running{true};
    std::thread distribution([&] {
        while (running)
            if (engine::FrameReceivedEvent().Wait(5)) engine::DistributeReceivedFrames(port);
    });

    const Case cases[] = {
        {"answer 47.0 ms after the echo", 47000, 0, true},
        {"answer 47.6 ms after the echo", 47600, 0, true},
        {"answer 48.0 ms after the echo", 48000, 0, true},
        {"answer 48.6 ms after the echo", 48600, 0, true},
        {"answer 49.0 ms after the echo", 49000, 0, true},
        {"answer 49.6 ms after the echo", 49600, 0, true},
        {"answer 49.9 ms after the echo", 49900, 0, true},
        {"pause of 45 ms in the reply", 5000, 45000, true},
        {"pause of 49 ms in the reply", 5000, 49000, true},
        {"pause of 50.5 ms in the reply", 5000, 50500, false},
        {"pause of 51 ms in the reply", 5000, 51000, false},
        {"pause of 52 ms in the reply", 5000, 52000, false},
        {"pause of 55 ms in the reply", 5000, 55000, false},
    };
    uint8_t request[kRequest12Length];
    BuildRequest12(request, 0x4000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    uint8_t reply[kReplyBufferSize];

    const std::string loadBefore = LoadAverage();
    std::printf("pty probe, %d trials a case, load average %s\n", trials, loadBefore.c_str());
    std::printf("%-32s %6s %6s  %-34s %s\n", "case", "taken", "of", "results",
                "gap at the writer, us (min / median / max; widest uncertainty)");
    for (const Case& c : cases) {
        std::map<std::string, int> results;
        std::vector<int64_t> gaps;
        int64_t widest = 0;  // the widest gap between the clock reads around a write pair
        std::string wrong;   // the trials the port got wrong, with their gaps at the writer
        int taken = 0;
        const engine::CComBusPort::LateLooks lateBefore = port.GetLateLooks();
        for (int t = 0; t < trials; ++t) {
            module.Arm(c);
            const int rc = port.Transact(request, reply);
            const Written w = module.WaitWritten();
            gaps.push_back(w.gapUs);
            widest = std::max(widest, w.gapMaxUs - w.gapUs);
            if (rc == engine::BUS_OK) ++taken;
            ++results[engine::BusResultText(rc)];
            if ((rc == engine::BUS_OK) != c.taken) {
                char one[64];
                std::snprintf(one, sizeof one, " %lld-%lldus:%s", static_cast<long long>(w.gapUs),
                              static_cast<long long>(w.gapMaxUs), engine::BusResultText(rc));
                wrong += one;
            }
            // What is left of a refused reply goes by, and the line falls idle.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        std::sort(gaps.begin(), gaps.end());
        std::string text;
        for (const auto& [name, n] : results) {
            char one[48];
            std::snprintf(one, sizeof one, "%s %d ", name.c_str(), n);
            text += one;
        }
        std::printf("%-32s %6d %6d  %-34s %lld / %lld / %lld; %lld%s\n", c.what, taken, trials,
                    text.c_str(), static_cast<long long>(gaps.front()),
                    static_cast<long long>(gaps[gaps.size() / 2]),
                    static_cast<long long>(gaps.back()), static_cast<long long>(widest),
                    c.taken ? "" : "  (to be refused)");
        if (!wrong.empty()) std::printf("    wrong:%s\n", wrong.c_str());
        const engine::CComBusPort::LateLooks late = port.GetLateLooks();
        if (late.inTime + late.late + late.undated !=
            lateBefore.inTime + lateBefore.late + lateBefore.undated)
            std::printf(
                "    looks past a deadline that found bytes: %u dated in time, %u dated late, %u "
                "not datable\n",
                late.inTime - lateBefore.inTime, late.late - lateBefore.late,
                late.undated - lateBefore.undated);
    }
    const engine::CComBusPort::LateLooks late = port.GetLateLooks();
    std::printf(
        "looks past a deadline that found bytes, in all: %u dated in time, %u dated late, %u not "
        "datable "
        "(taken as in time)\n",
        late.inTime, late.late, late.undated);
    std::printf("the pseudo-terminal's own delivery, write to read: %s\n",
                DeliveryLatency(1000).c_str());
    std::printf("load average at the end %s\n", LoadAverage().c_str());
    running = false;
    distribution.join();
    port.Close();
    return 0;
}
