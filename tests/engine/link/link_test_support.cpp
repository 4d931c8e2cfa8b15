#include "link_test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engineclient/bus_frame.h"
#include "platform/serial/socket_pair_line.h"
#include "support/log_testing.h"
#include "support/log_writer.h"

namespace linktest {

bool FallIdle(platform::ScopedClockOverride& clock, const engine::CComBusPort& port) {
    const int64_t end = WaitingUntil(kReceiveThread);
    if (end < 0) return false;
    if (end > platform::NowMs()) clock.AdvanceMs(end - platform::NowMs());
    return Eventually([&] { return port.CurrentRxState() == engine::RX_IDLE; }, 10000);
}

std::vector<uint8_t> Marked(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        out.push_back(b);
        if (b == 0xFF) out.push_back(0xFF);
    }
    return out;
}

std::vector<uint8_t> WithChecksum(std::vector<uint8_t> frame) {
    SetFrameChecksum(frame.data());
    return frame;
}

std::vector<uint8_t> Request12(uint16_t dest, uint16_t selector, uint8_t command, uint32_t value) {
    std::vector<uint8_t> f(kRequest12Length);
    BuildRequest12(f.data(), dest, selector, command, value);
    return f;
}

std::vector<uint8_t> Reply(const std::vector<uint8_t>& content) {
    std::vector<uint8_t> f(content.size() + 4);
    BuildReplyFrame(f.data(), content.data(), content.size());
    return f;
}

ScriptedBus::ScriptedBus() {
    int d[2], c[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, d) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, c) != 0 || pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("socketpair");
    line_ = std::make_unique<platform::SocketPairLine>(platform::UniqueFd(d[0]),
                                                       platform::UniqueFd(c[0]));
    data_.Reset(d[1]);
    cts_.Reset(c[1]);
    SetCts(true);
    thread_ = std::thread([this] { Run(); });
}

ScriptedBus::~ScriptedBus() {
    stop_ = true;
    const char x = 0;
    (void)!write(wake_[1], &x, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
}

std::unique_ptr<platform::SerialLine> ScriptedBus::TakeLine() {
    return std::move(line_);
}

engine::CComBusPort::LineOpener ScriptedBus::Opener() {
    return [this](std::string*) { return TakeLine(); };
}

void ScriptedBus::SetResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedBus::SetCts(bool high) {
    const char b = high ? '1' : '0';
    (void)!send(cts_.Get(), &b, 1, MSG_NOSIGNAL);
}

void ScriptedBus::Inject(const std::vector<uint8_t>& raw) {
    std::lock_guard lock(mutex_);  // not in the middle of an echo
    (void)!send(data_.Get(), raw.data(), raw.size(), MSG_NOSIGNAL);
}

void ScriptedBus::Hangup() {
    std::lock_guard lock(mutex_);
    ::shutdown(data_.Get(), SHUT_RDWR);
    ::shutdown(cts_.Get(), SHUT_RDWR);
}

std::vector<uint8_t> ScriptedBus::PcBytes() {
    std::lock_guard lock(mutex_);
    return pcBytes_;
}

size_t ScriptedBus::PcByteCount() {
    std::lock_guard lock(mutex_);
    return pcBytes_.size();
}

bool ScriptedBus::WaitPcBytes(size_t count, int64_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return pcBytes_.size() >= count; });
}

void ScriptedBus::Run() {
    // It stands for the line, which echoes the PC's bytes as they go out: it
    // runs real-time where it may, as the simulator's line does, so that the
    // machine's load does not hold an echo back past the port's byte wait.
    platform::RaiseToRealtime();
    while (!stop_) {
        pollfd p[2] = {{data_.Get(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, -1) <= 0) continue;
        if (p[1].revents) return;
        uint8_t buf[512];
        ssize_t n = recv(data_.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            // An end that is gone would wake it at once for good.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) return;
            continue;
        }
        std::lock_guard lock(mutex_);
        // What the PC wrote at once goes back on the line in one piece: its
        // echo, and right behind a frame's last byte what the test scripted
        // after that frame, as a line and a module do, so that no moment this
        // thread loses the processor falls between them.
        std::vector<uint8_t> line;
        for (ssize_t i = 0; i < n; ++i) {
            const uint8_t b = buf[i];
            pcBytes_.push_back(b);
            if (echo_) {
                auto echo = Marked({b});
                line.insert(line.end(), echo.begin(), echo.end());
            }
            // Frames the PC sends: a byte below 0xF0 starts one; the length byte ends it.
            if (frame_.empty() && b >= 0xF0) continue;
            frame_.push_back(b);
            if (frame_.size() > 3 && frame_.size() == frame_[2]) {
                if (responder_) {
                    auto out = responder_(frame_);
                    line.insert(line.end(), out.begin(), out.end());
                }
                frame_.clear();
            }
        }
        if (!line.empty()) (void)!send(data_.Get(), line.data(), line.size(), MSG_NOSIGNAL);
        changed_.notify_all();
    }
}

CapturedLog::CapturedLog(const std::string& flags) {
    file_ = dir_.File("link.log");
    support::testing::ResetLogState();
    support::SetLogParams(file_, 100000, flags);
}

CapturedLog::~CapturedLog() { support::testing::ResetLogState(); }

std::string CapturedLog::Text() {
    support::LogFlushAsync();
    std::ifstream in(file_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CapturedLog::Tail(size_t lines) {
    const std::string text = Text();
    // The line end before the first line wanted (the text ends with one).
    size_t end = text.size();
    for (size_t n = 0; n <= lines; ++n) {
        if (end == 0) return text;
        end = text.rfind('\n', end - 1);
        if (end == std::string::npos) return text;
    }
    return text.substr(end + 1);
}

int CapturedLog::Count(const std::string& needle) {
    const std::string text = Text();
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

TempIni::TempIni(const std::string& content) : file_(dir_.File("Vantoris.ini")) {
    support_test::WriteFile(file_, content);
}

}  // namespace linktest

namespace linktest {

TestDistributor::TestDistributor(engine::CBusPort* port) : port_(port) {
    engine::SetFrameDistributor([this](const uint8_t* frame) {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(frame, frame + frame[2]);
        changed_.notify_all();
    });
    if (port_) {
        thread_ = std::thread([this] {
            while (running_)
                if (engine::FrameReceivedEvent().Wait(5)) engine::DistributeReceivedFrames(*port_);
        });
    }
}

TestDistributor::~TestDistributor() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    engine::SetFrameDistributor(nullptr);
}

std::vector<std::vector<uint8_t>> TestDistributor::Frames() {
    std::lock_guard lock(mutex_);
    return frames_;
}

bool TestDistributor::WaitFor(const std::function<bool(const std::vector<uint8_t>&)>& pred,
                              int64_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& f : frames_)
            if (pred(f)) return true;
        return false;
    });
}

}  // namespace linktest
