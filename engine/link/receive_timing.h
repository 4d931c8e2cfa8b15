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
// line, and no earlier than a byte time before that; within those bounds a
// sender that kept its pace since the last byte dated puts it to the
// microsecond. The waits run from that moment, never from the later read, so a
// sender that stops for longer than a state's wait is timed out whatever the
// spell. A spell ends before the frame's last byte can be there: the bytes
// still to come keep the pace from the moment the line was found empty, and
// bytes taken together on one wake may have waited as long as their own time
// on the line.
//
// Times are microseconds on the process's clock: a byte takes 520.8 us at
// 19200 baud, and the states' waits are exact to the microsecond.
//
// A look past a state's deadline (the thread was not running at it) may find
// bytes on the line that came after it. The last of them came no later than
// the read, so when the first of them is placed no later than the deadline
// by the line's pace they came in time. Otherwise they are dated only when the
// line is found still delivering: the byte after them comes within one byte
// time of the read, so the first of them came that many byte times before
// it; dated after the deadline, they did not come in time. Bytes that cannot
// be dated count as in time.

#include <cstddef>
#include <cstdint>

namespace engine {

class ReceiveTiming {
public:
    // byteNs: one byte's time on the line (0 for a line without a pace of its
    // own: no spells, no dating); capUs: the longest spell.
    ReceiveTiming(int64_t byteNs, int64_t capUs, int64_t nowUs);

    // The moment the current receive state's wait runs from.
    int64_t EventUs() const { return eventUs_; }
    // While a spell lasts (a read ends it).
    bool InSpell() const { return spell_; }
    int64_t QuietUntil() const { return quietUntil_; }

    // A state's wait ran out at atUs: the next state's wait runs from there.
    void Restart(int64_t atUs);
    // A CTS change taken at nowUs.
    void OnCtsChange(int64_t nowUs);
    // A read that began at readUs took `bytes` from the line; bytesBeforeLast
    // of the frame coming in are still to come before its last one. A read
    // after a spell dates its bytes by the line's pace; a read on a wake of
    // the line dates them by the read. Either may start a spell.
    void OnRead(int64_t readUs, size_t bytes, int64_t bytesBeforeLast);
    // A spell ran out and the line held nothing: it is waited for as usual.
    void EndSpell() { spell_ = false; }

    // Dating the bytes a look past a deadline found.
    enum class Lateness { InTime, Late, Undated };
    // Whether a read at readUs of `bytes` taken together can have come in time
    // for deadlineUs without looking further: the first of them came no
    // later than the line's pace allows before the read.
    bool SurelyInTime(int64_t readUs, size_t bytes, int64_t deadlineUs) const;
    // Until when to look whether the line is still delivering after such a read.
    int64_t DeliveringUntil(int64_t readUs) const { return readUs + BytesUs(1); }
    // The same bytes once the line was looked at again: nextUs is the latest
    // the byte after them can have come (negative when none came by
    // DeliveringUntil).
    Lateness Date(int64_t readUs, size_t bytes, int64_t deadlineUs, int64_t nextUs) const;

    // The time `bytes` take on the line.
    int64_t BytesUs(int64_t bytes) const { return bytes * byteNs_ / 1000; }

private:
    const int64_t byteNs_;
    const int64_t capUs_;
    int64_t eventUs_;
    int64_t lookedUs_;  // the last read's start: a spell begins there
    // The byte dated last came paceCount_ byte times after paceAnchorUs_, the
    // last byte of a read on a wake of the line.
    int64_t paceAnchorUs_ = 0;
    int64_t paceCount_ = 0;
    bool spell_ = false;
    int64_t quietUntil_ = 0;
};

}  // namespace engine
