#pragma once
// What the serial port's receive thread knows of the line's timing: when the
// line last gave it an event, which every receive state's wait runs from, and
// how long it may leave the line out of its wait inside a frame.
//
// Inside a frame whose length is known the rest cannot come faster than the
// line's pace, and no byte but the last asks for anything at once, so the
// thread may leave the line out of its wait (a spell) until the bytes before
// the last one can be there and take them with one read. That read does not
// tell when its bytes came: they kept the line's pace from the spell's start,
// so the last of them came no later than that start plus their time on the
// line. The waits run from that moment, never from the later read, so a
// sender that stops for longer than a state's wait is timed out whatever the
// spell. A spell ends before the frame's last byte can be there: the bytes
// still to come keep the pace from the moment the line was found empty, and
// bytes taken together on one wake may have waited as long as their own time
// on the line.

#include <cstddef>
#include <cstdint>

namespace engine {

class ReceiveTiming {
public:
    // byteNs: one byte's time on the line (0 for a line without a pace of its
    // own: no spells); capMs: the longest spell.
    ReceiveTiming(int64_t byteNs, int64_t capMs, int64_t nowMs);

    // The moment the current receive state's wait runs from.
    int64_t EventMs() const { return eventMs_; }
    // While a spell lasts (a read ends it).
    bool InSpell() const { return spell_; }
    int64_t QuietUntil() const { return quietUntil_; }

    // A state's wait ran out at nowMs: the next state's wait runs from there.
    void Restart(int64_t nowMs);
    // A CTS change taken at nowMs.
    void OnCtsChange(int64_t nowMs);
    // A read that began at readMs took `bytes` from the line; bytesBeforeLast
    // of the frame coming in are still to come before its last one. A read
    // after a spell dates its bytes by the line's pace; a read on a wake of
    // the line dates them by the read. Either may start a spell.
    void OnRead(int64_t readMs, size_t bytes, int64_t bytesBeforeLast);
    // A spell ran out and the line held nothing: it is waited for as usual.
    void EndSpell() { spell_ = false; }

private:
    int64_t BytesMs(int64_t bytes) const { return bytes * byteNs_ / 1000000; }

    const int64_t byteNs_;
    const int64_t capMs_;
    int64_t eventMs_;
    int64_t lookedMs_;  // the last read's start: a spell begins there
    bool spell_ = false;
    int64_t quietUntil_ = 0;
};

}  // namespace engine
