// The keypad dialogue a reel host runs for the PC keypad of one of its points:
// 24-byte requests on the point's pages, the key in the command byte (0 a
// plain request, 3 ENTER, 20 STOP) and the dialog's 16-byte block as data,
// each answered with the next screen (57 bytes: page in 5-6, mode in 7, the
// block in 8-23 with the timed screen's next page and display time in its
// first four bytes, the two 16-character lines in 24-39 and 40-55).
//
// Pages of point p, (p << 8) | low byte:
//   0x20 start   key 0: valve closed -> the PIN screen; open -> the running summary
//   0x21 PIN     key 3 (mode 11, secret): a PIN -> the volume screen; none -> again
//   0x22 volume  key 3 (mode 10, packed BCD in the first word's low three bytes):
//                the valve opens for that volume -> the running summary; 0 -> again
//   0x24 summary key 0 (mode 20, timed): while the valve is open the running
//                summary (1 s, back to 0x24; 0.25 l more each time, the valve
//                closes at the volume); closed: the end summary (2 s, next page 0)
//   0x40 after STOP: key 0 -> a message (mode 1, page 0x41); key 3 on 0x41 -> the
//                end summary
//   STOP (key 20) on any page closes the valve (stop code 2) -> the end summary.
// The summary's lines: "R=rrr D=ddddddd " and "Vlv=1 R=rrrrrrr " (remaining
// volume) or "Vlv=0 Stopcode c" (c in two places).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr uint8_t kReelKeyRequest = 0;
constexpr uint8_t kReelKeyEnter = 3;
constexpr uint8_t kReelKeyStop = 20;

constexpr uint8_t kReelPageStart = 0x20;
constexpr uint8_t kReelPagePin = 0x21;
constexpr uint8_t kReelPageVolume = 0x22;
constexpr uint8_t kReelPageSummary = 0x24;
constexpr uint8_t kReelPageAfterStop = 0x40;
constexpr uint8_t kReelPageStopMessage = 0x41;

// True for the low byte of a page of the dialogue.
bool IsReelKeypadPage(uint8_t page);

// A point as the dialogue sees it when a key comes.
struct ReelKeypadPoint {
    int port = 1;
    int reel = 1;
    bool open = false;
};

struct ReelKeypadAnswer {
    std::vector<uint8_t> reply;  // 57 bytes to 0x0000, checksum included
    std::optional<bool> valve;   // the valve opens (true) or closes (false)
};

class CReelKeypad {
public:
    ReelKeypadAnswer Handle(uint16_t moduleAddress, const ReelKeypadPoint& point, uint8_t page,
                            uint8_t key, const std::array<uint8_t, 16>& block);

private:
    struct Session {
        double requested = 0.0;
        double dispensed = 0.0;
        int stopCode = 0;
        uint32_t number = 0;  // counts the volume screens, carried in the block
    };
    struct Screen {
        uint8_t page = 0;
        uint8_t mode = 0;
        uint8_t nextPage = 0;
        uint16_t displayTime = 0;  // tenths of a second
        std::string line1, line2;
    };

    static std::vector<uint8_t> Reply(uint16_t moduleAddress, int port, const Screen& screen,
                                      const Session& session);
    static Screen Summary(const ReelKeypadPoint& point, const Session& session, bool open);

    std::map<int, Session> sessions_;  // by port
    uint32_t volumeScreens_ = 0;
};

}  // namespace sim
