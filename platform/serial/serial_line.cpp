#include "platform/serial/serial_line.h"

namespace platform {

void SerialLine::Refresh() {
    const bool now = ReadCts();
    if (!ctsKnown_) {
        ctsKnown_ = true;
        cts_ = now;
    } else if (now != cts_) {
        cts_ = now;
        ctsChanged_ = true;
        ctsChange_.Set();
    }
}

bool SerialLine::IsCtsHigh() {
    std::lock_guard lock(ctsMutex_);
    Refresh();
    return cts_;
}

bool SerialLine::TakeCtsChange() {
    std::lock_guard lock(ctsMutex_);
    Refresh();
    if (!ctsChanged_) return false;
    ctsChanged_ = false;
    ctsChange_.Reset();
    return true;
}

void SerialLine::NoteCtsChange() {
    std::lock_guard lock(ctsMutex_);
    ctsChanged_ = true;
    ctsChange_.Set();
}

std::vector<int> SerialLine::CtsFds() const {
    return {ctsChange_.Fd()};
}

void SerialLine::CountFramingError() {
    std::lock_guard lock(countMutex_);
    ++framingErrors_;
}

uint64_t SerialLine::FramingErrors() const {
    std::lock_guard lock(countMutex_);
    return framingErrors_;
}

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
