#pragma once
// A serial line over a socket pair, for in-process tests against the bus
// simulator: the data socket carries raw bytes out and the line's bytes in, in
// the PARMRK form (a data byte FF as FF FF, a byte with a framing error as
// FF 00 b); CTS comes on a second socket as '1'/'0' bytes, the current state
// first. Without a CTS socket CTS is always high.

#include <memory>

#include "platform/fs/unique_fd.h"
#include "platform/serial/serial_line.h"

namespace platform {

class SocketPairLine final : public SerialLine {
public:
    // Takes both descriptors (cts may be invalid).
    SocketPairLine(UniqueFd data, UniqueFd cts);

    int DataFd() const override { return data_.Get(); }
    size_t Read(LineRx* out, size_t max, bool* closed) override;
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs = 1000) override;

private:
    UniqueFd data_;
};

}  // namespace platform
