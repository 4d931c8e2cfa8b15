#pragma once
// CTS published by the bus simulator on a stream socket: one byte per state,
// '1' high and '0' low, the current state first. The last byte read is the
// state; a channel whose publisher went away reads as CTS low (the bus
// interface was pulled).

#include <atomic>
#include <string>

#include "platform/fs/unique_fd.h"

namespace platform {

class CtsChannel {
public:
    CtsChannel() = default;
    explicit CtsChannel(UniqueFd fd) : fd_(std::move(fd)) {}
    CtsChannel(const CtsChannel&) = delete;
    CtsChannel& operator=(const CtsChannel&) = delete;
    // Connects to the Unix stream socket at path and waits up to waitMs for the
    // first state byte. False with *error set when it cannot connect.
    bool Connect(const std::string& path, int64_t waitMs, std::string* error);
    // Reads every pending byte without waiting; returns the current state.
    bool Read();
    // The descriptor to poll, or -1 once the publisher is gone.
    int Fd() const { return alive_ ? fd_.Get() : -1; }

private:
    UniqueFd fd_;
    std::atomic<bool> alive_{true};
    bool high_ = true;
};

}  // namespace platform
