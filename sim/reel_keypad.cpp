/*
 * Runs the keypad dialogue of a reel host. Handle takes one key on one page, updates that port's
 * session and valve state, and builds the next screen, which Reply packs into a 57-byte
 * checksummed frame. Sessions are kept per port for the object's lifetime, so the volume entered
 * on one request is what later summary requests count against. The valve state is read from
 * point.open on every key, and a change is reported only when the key opens or closes the valve.
 */
#include "sim/reel_keypad.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"

namespace sim {
namespace {

constexpr size_t kScreenReply = 57;
constexpr double kVolumePerSummary = 0.25;
constexpr uint16_t kRunningSummaryTenths = 10;
constexpr uint16_t kEndSummaryTenths = 20;
constexpr int kStopCodeUser = 2;
constexpr uint8_t kModeVolume = 10;
constexpr uint8_t kModeSecret = 11;
constexpr uint8_t kModeMessage = 1;
constexpr uint8_t kModeTimed = 20;

// Page 0 stays 0, so a screen with no next page carries none. Otherwise the port goes in the high
// byte: port 2 and page 0x24 give 0x0224.
uint16_t Selector(int port, uint8_t page) {
    return page == 0 ? 0 : static_cast<uint16_t>(port << 8 | page);
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 64-byte buffer and truncates longer output; Reply then keeps only the first 16
// characters.
std::string Line(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

}  // namespace

bool IsReelKeypadPage(uint8_t page) {
    return page == kReelPageStart || page == kReelPagePin || page == kReelPageVolume ||
           page == kReelPageSummary || page == kReelPageAfterStop || page == kReelPageStopMessage;
}

CReelKeypad::Screen CReelKeypad::Summary(const ReelKeypadPoint& point, const Session& session,
                                         bool open) {
    Screen s;
    s.page = kReelPageSummary;
    s.mode = kModeTimed;
    // Taking the reel modulo 1000 and capping dispensed at 9999.99 keep each field at its printf
    // width, so the line stays 16 characters, as in "R=  1 D=   2.50 ".
    s.line1 = Line("R=%3d D=%7.2f ", point.reel % 1000, std::min(session.dispensed, 9999.99));
    if (open) {
        s.nextPage = kReelPageSummary;
        s.displayTime = kRunningSummaryTenths;
        // Clamped at 0 so an overshoot never shows a negative remainder: requested 10 and
        // dispensed 2.5 print "Vlv=1 R=   7.50 ".
        const double remaining = std::max(0.0, session.requested - session.dispensed);
        s.line2 = Line("Vlv=1 R=%7.2f ", std::min(remaining, 9999.99));
    } else {
        s.displayTime = kEndSummaryTenths;
        s.line2 = Line("Vlv=0 Stopcode%2d", session.stopCode % 100);
    }
    return s;
}

ReelKeypadAnswer CReelKeypad::Handle(uint16_t moduleAddress, const ReelKeypadPoint& point,
                                     uint8_t page, uint8_t key,
                                     const std::array<uint8_t, 16>& block) {
    // operator[] creates an empty session the first time a port sends a key.
    Session& session = sessions_[point.port];
    ReelKeypadAnswer answer;
    Screen screen;
    bool open = point.open;
    if (key == kReelKeyStop) {
        // STOP on a closed valve leaves the stop code as it was and only shows the end summary.
        if (open) {
            session.stopCode = kStopCodeUser;
            answer.valve = false;
            open = false;
        }
        screen = Summary(point, session, false);
    } else if (page == kReelPageStart && key == kReelKeyRequest) {
        if (open) {
            screen = Summary(point, session, true);
        } else {
            screen = {kReelPagePin, kModeSecret, 0, 0, "Enter PIN:", ""};
        }
    } else if (page == kReelPagePin && key == kReelKeyEnter) {
        const auto* pin = reinterpret_cast<const char*>(block.data());
        // Any non-empty PIN is accepted. strnlen is bounded by the 16-byte block because the block
        // need not hold a NUL.
        if (strnlen(pin, block.size()) == 0) {
            screen = {kReelPagePin, kModeSecret, 0, 0, "Enter PIN:", "Wrong PIN"};
        } else {
            screen = {kReelPageVolume, kModeVolume, 0, 0, "Volume (l):", ""};
            session.number = ++volumeScreens_;
        }
    } else if (page == kReelPageVolume && key == kReelKeyEnter) {
        // Only the low three bytes of the little-endian word hold the BCD volume, so the mask
        // drops the top byte before conversion.
        const double volume = BcdToDouble(platform::ReadLe32(block.data()) & 0x00FFFFFF);
        if (volume <= 0) {
            screen = {kReelPageVolume, kModeVolume, 0, 0, "Volume (l):", "Wrong volume"};
        } else {
            session.requested = volume;
            session.dispensed = 0;
            session.stopCode = 0;
            answer.valve = true;
            open = true;
            screen = Summary(point, session, true);
        }
    } else if (page == kReelPageSummary && key == kReelKeyRequest) {
        if (open) {
            session.dispensed += kVolumePerSummary;
            // Each request adds 0.25. With 1.0 requested, the fourth request reaches it, clamps
            // dispensed to exactly 1.0 and closes the valve with stop code 0. A requested volume
            // of 0 never closes the valve here.
            if (session.requested > 0 && session.dispensed >= session.requested) {
                session.dispensed = session.requested;
                session.stopCode = 0;
                answer.valve = false;
                open = false;
            }
        }
        screen = Summary(point, session, open);
    } else if (page == kReelPageAfterStop && key == kReelKeyRequest) {
        screen = {kReelPageStopMessage, kModeMessage, 0, 0, "Reel stopped:", "ENTER = summary"};
    } else if (page == kReelPageStopMessage && key == kReelKeyEnter) {
        screen = Summary(point, session, false);
    } else {
        // Any other page and key pair stays on the same page with a refusal message.
        screen = {page, kModeMessage, 0, 0, "Key refused:", "Press EXIT"};
    }
    answer.reply = Reply(moduleAddress, point.port, screen, session);
    return answer;
}

std::vector<uint8_t> CReelKeypad::Reply(uint16_t moduleAddress, int port, const Screen& screen,
                                        const Session& session) {
    // Zero-filled, so unused bytes and the tail of a line shorter than 16 characters read as 0.
    std::vector<uint8_t> f(kScreenReply, 0);
    f[BusFrame::kLength] = static_cast<uint8_t>(kScreenReply);
    platform::WriteLe16(f.data() + 3, moduleAddress);
    platform::WriteLe16(f.data() + 5, Selector(port, screen.page));
    f[7] = screen.mode;
    platform::WriteLe16(f.data() + 8, Selector(port, screen.nextPage));
    platform::WriteLe16(f.data() + 10, screen.displayTime);
    // The rest of the block: the session, which the dialog sends back with its keys.
    platform::WriteLe32(f.data() + 12, session.number);
    f[23] = static_cast<uint8_t>(port);
    std::memcpy(f.data() + 24, screen.line1.data(), std::min<size_t>(16, screen.line1.size()));
    std::memcpy(f.data() + 40, screen.line2.data(), std::min<size_t>(16, screen.line2.size()));
    // Set last because the checksum covers the bytes written above.
    SetFrameChecksum(f.data());
    return f;
}

}  // namespace sim
