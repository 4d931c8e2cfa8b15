/*
 * Plays the PC end of a socket-pair front end for tests. Outgoing bytes go whole onto the data
 * socket. Incoming bytes pass through the mark decoder into a queue of bytes, each flagged as data
 * or framing error. Frames are cut from that queue by the length in their third byte, and partial_
 * carries a frame cut short by a deadline into the next ReadFrame. CTS arrives on its own socket
 * as a byte stream whose latest byte gives the state. Transact uses these in turn: take the line,
 * send, match the echo, then optionally read the reply.
 */
#include "sim/scripted_pc.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

namespace sim {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void CScriptedPc::Send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE; any other error drops the rest of
        // the bytes without a report.
        ssize_t w = ::send(end_.data.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<size_t>(w);
    }
}

bool CScriptedPc::Fill(int64_t timeoutMs) {
    pollfd p{end_.data.Get(), POLLIN, 0};
    // A negative timeout is clamped to 0, so poll only checks once instead of blocking forever as
    // -1 would.
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(timeoutMs, 0))) <= 0) return false;
    uint8_t buf[512];
    ssize_t n = ::recv(end_.data.Get(), buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
        platform::LineRx items[2];
        // Feed fills up to `count` of the two slots for one raw byte; every item that is not plain
        // data is queued as a framing error.
        const int count = decoder_.Feed(buf[i], items);
        for (int k = 0; k < count; ++k)
            rx_.push_back({items[k].byte, items[k].kind != platform::LineRx::Kind::Data});
    }
    return true;
}

std::optional<CScriptedPc::RxByte> CScriptedPc::ReadByte(int64_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        if (!rx_.empty()) {
            const RxByte b = rx_.front();
            rx_.pop_front();
            return b;
        }
        const int64_t left = deadline - NowMs();
        // A Fill that returns false before the deadline, such as a poll woken with nothing to
        // read, just loops and tries again.
        if (left < 0 || !Fill(left)) {
            if (NowMs() >= deadline) return std::nullopt;
        }
    }
}

std::optional<std::vector<uint8_t>> CScriptedPc::ReadFrame(int64_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    std::vector<uint8_t>& f = partial_;
    for (;;) {
        auto b = ReadByte(deadline - NowMs());
        if (!b) return std::nullopt;
        if (b->framingError) {
            // A framing error inside a frame discards the partial frame and ends this read; before
            // a frame starts, it is skipped.
            if (!f.empty()) {
                f.clear();
                return std::nullopt;
            }
            continue;
        }
        if (f.empty()) {
            if (b->byte >= 0xF0) continue;
        }
        f.push_back(b->byte);
        // f[2] is the frame's whole length, e.g. 20 completes on the 20th byte; exchange returns
        // the frame and leaves partial_ empty.
        if (f.size() > 3 && f.size() == f[2]) return std::exchange(f, {});
    }
}

void CScriptedPc::Drain(int64_t quietMs) {
    partial_.clear();
    while (ReadByte(quietMs)) {
    }
}

bool CScriptedPc::Cts() {
    uint8_t buf[64];
    for (;;) {
        ssize_t n = ::recv(end_.cts.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        // Only the last byte read counts, so a backlog of changes settles on the newest state.
        cts_ = buf[n - 1] == kCtsHighByte;
        ctsKnown_ = true;
    }
    return cts_;
}

bool CScriptedPc::WaitCts(bool high, int64_t timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        // ctsKnown_ keeps the default false from satisfying a wait for low before any CTS byte has
        // arrived.
        if (Cts() == high && ctsKnown_) return true;
        const int64_t left = deadline - NowMs();
        if (left < 0) return false;
        pollfd p{end_.cts.Get(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
}

CScriptedPc::Result CScriptedPc::Transact(const std::vector<uint8_t>& frame, bool wantReply,
                                          int64_t replyTimeoutMs) {
    Result r;
    partial_.clear();  // a frame cut before this transaction is no longer waited for
    // Allocation as the engine does it: CTS high, our 0xFF comes back clean while
    // CTS is still high; otherwise a module got the line first, so wait and retry.
    bool allocated = false;
    for (int attempt = 0; attempt < 10 && !allocated; ++attempt) {
        if (!WaitCts(true, 2000)) return r;
        Send({0xFF});
        auto b = ReadByte(500);
        while (b && b->byte != 0xFF) b = ReadByte(500);
        allocated = b && !b->framingError && Cts();
        // Clears the other station's traffic and any partial frame before the next attempt.
        if (!allocated) Drain(10);
    }
    if (!allocated) return r;
    Send(frame);
    // A module frame that was already under way may come first; our echo follows it.
    for (int i = 0; i < 8 && !r.echoOk; ++i) {
        auto echo = ReadFrame(1000);
        if (!echo) break;
        r.echoOk = *echo == frame;
    }
    if (r.echoOk && wantReply) r.reply = ReadFrame(replyTimeoutMs);
    return r;
}

}  // namespace sim
