/*
 * Shared machinery for serial lines. It tracks CTS under ctsMutex_, and the event ctsChange_ wakes
 * the receive thread when a change waits. It also decodes PARMRK-marked input and counts framing
 * errors under a separate mutex. ctsChanged_ records a change not yet taken, and ctsAnnounced_
 * mirrors whether ctsChange_ is set, so each change sets and resets the event at most once.
 * Implementations call ReadMarkedFd from Read, and its one decoder carries a marking split across
 * reads over to the next one.
 */
#include "platform/serial/serial_line.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

// The first reading only records the state and counts as no change. TakeCtsChange passes false
// because it takes the change itself at once.
void SerialLine::Refresh(bool announce) {
    const bool now = ReadCts();
    if (!ctsKnown_) {
        ctsKnown_ = true;
        cts_ = now;
    } else if (now != cts_) {
        cts_ = now;
        ctsChanged_ = true;
        if (announce && !ctsAnnounced_) {
            ctsAnnounced_ = true;
            ctsChange_.Set();
        }
    }
}

// Called from another thread, this announces a change so the receive thread wakes and takes it.
bool SerialLine::IsCtsHigh() {
    std::lock_guard lock(ctsMutex_);
    Refresh(true);
    return cts_;
}

// Reports CTS now even when nothing changed. The event is reset only if it was set, so its
// descriptor stops reading as readable.
bool SerialLine::TakeCtsChange(bool* high) {
    std::lock_guard lock(ctsMutex_);
    Refresh(false);
    if (high) *high = cts_;
    if (!ctsChanged_) return false;
    ctsChanged_ = false;
    if (ctsAnnounced_) {
        ctsAnnounced_ = false;
        ctsChange_.Reset();
    }
    return true;
}

// Marks a change without touching cts_; the next TakeCtsChange reads the actual state.
void SerialLine::NoteCtsChange() {
    std::lock_guard lock(ctsMutex_);
    ctsChanged_ = true;
    if (!ctsAnnounced_) {
        ctsAnnounced_ = true;
        ctsChange_.Set();
    }
}

// Empty without a channel. Otherwise the event comes first, and the channel's descriptor is left
// out once its publisher is gone (Fd is -1).
std::vector<int> SerialLine::CtsFds() const {
    if (!ctsChannel_) return {};
    std::vector<int> fds{ctsChange_.Fd()};
    if (ctsChannel_->Fd() >= 0) fds.push_back(ctsChannel_->Fd());
    return fds;
}

void SerialLine::CountFramingError() {
    std::lock_guard lock(countMutex_);
    ++framingErrors_;
}

size_t SerialLine::ReadMarkedFd(int fd, bool socket, LineRx* out, size_t max, bool* closed) {
    if (closed) *closed = false;
    drained_ = false;
    // With max 10, at most 9 raw bytes are read. An FF left pending from the last read can make
    // one byte yield two items, so at most 10 come out.
    if (max < 2) return 0;
    // One raw byte fewer than there is room for: a marking left open by the
    // last read can yield one item more than this read holds.
    uint8_t raw[512];
    const size_t want = std::min(max - 1, sizeof raw);
    ssize_t n;
    do {
        n = socket ? recv(fd, raw, want, MSG_DONTWAIT) : read(fd, raw, want);
    } while (n < 0 && errno == EINTR);
    // EAGAIN only means nothing waits; any other error reports the line as closed.
    if (n < 0) {
        if (closed && errno != EAGAIN && errno != EWOULDBLOCK) *closed = true;
        drained_ = true;
        return 0;
    }
    if (n == 0) {
        drained_ = true;
        if (socket) {
            if (closed) *closed = true;  // the peer closed its end
            return 0;
        }
        // With VMIN and VTIME 0 an empty read means "nothing yet"; a hangup
        // shows on the descriptor.
        pollfd p{fd, POLLIN, 0};
        if (closed && poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            *closed = true;
        return 0;
    }
    // A read that did not fill its room took what there was.
    drained_ = static_cast<size_t>(n) < want;
    return DecodeMarked(raw, static_cast<size_t>(n), out);
}

// Returns the number of items stored. Beyond count, only an FF carried over from the last call can
// add an item, so out needs count + 1 slots.
size_t SerialLine::DecodeMarked(const uint8_t* raw, size_t count, LineRx* out) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) {
        LineRx items[2];
        const int k = decoder_.Feed(raw[i], items);
        for (int j = 0; j < k; ++j) {
            if (items[j].kind == LineRx::Kind::FramingError) {
                // A subclass may reclassify the item as Break; it is counted either way.
                items[j].kind = ClassifyMarked(items[j].byte);
                CountFramingError();
            }
            out[n++] = items[j];
        }
    }
    return n;
}

uint64_t SerialLine::FramingErrors() const {
    std::lock_guard lock(countMutex_);
    return framingErrors_;
}

// Examples: FF 00 41 gives nothing, nothing, then FramingError 0x41. FF FF gives one data byte
// 0xFF. FF 41 gives data 0xFF and data 0x41.
int ParmrkDecoder::Feed(uint8_t raw, LineRx out[2]) {
    switch (state_) {
        case State::Normal:
            if (raw == 0xFF) {
                state_ = State::AfterFF;
                return 0;
            }
            out[0] = {LineRx::Kind::Data, raw};
            return 1;
        case State::AfterFF:
            if (raw == 0xFF) {
                state_ = State::Normal;
                out[0] = {LineRx::Kind::Data, 0xFF};
                return 1;
            }
            if (raw == 0x00) {
                state_ = State::AfterFF00;
                return 0;
            }
            // Not a marking: the FF was data, and so is this byte.
            state_ = State::Normal;
            out[0] = {LineRx::Kind::Data, 0xFF};
            out[1] = {LineRx::Kind::Data, raw};
            return 2;
        case State::AfterFF00:
            state_ = State::Normal;
            out[0] = {LineRx::Kind::FramingError, raw};
            return 1;
    }
    return 0;
}

}  // namespace platform
