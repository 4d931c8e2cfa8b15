// Bus frames as every station on the module bus exchanges them: destination
// address (high byte first), total length, body, additive checksum.
// Request frames carry a selector (low byte first) and a command.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/bytes/little_endian.h"

// Frame kinds, told apart by the first body byte.
constexpr uint8_t FRAME_REQUEST = 0xF0;
constexpr uint8_t FRAME_TRANSACTION = 0xD0;
constexpr uint8_t FRAME_TEXT_POLL = 0x20;  // the PC asks a text-status module for its text

// Bus addresses with a fixed meaning.
constexpr uint16_t ADDRESS_REPLY = 0x0000;           // the reply the requester waits for
constexpr uint16_t ADDRESS_STATUS_REQUEST = 0xDF00;  // "report your status" broadcast
constexpr uint16_t ADDRESS_STATUS_SINK1 = 0xDF01;    // binary status frames
constexpr uint16_t ADDRESS_STATUS_SINK2 = 0xDF02;    // text status frames
constexpr uint16_t ADDRESS_RESET = 0xDFF0;           // a module held in reset answers here
constexpr uint16_t ADDRESS_RESET_ANNOUNCE = 0xDFF2;  // a module in reset announces itself here
constexpr uint16_t ADDRESS_DATABASE = 0x2999;        // validation requests and transaction records

// The selector of a module's own system functions.
constexpr uint16_t SELECTOR_SYSTEM = 0x0802;
constexpr uint16_t SELECTOR_ADDRESS = 0x0800;
constexpr uint16_t SELECTOR_OUTPUTS = 0x0010;
constexpr uint16_t SELECTOR_FIND_RECORD = 0x0880;
constexpr uint16_t SELECTOR_RECORD_PIECE0 = 0x2802;  // piece k: + 16 * k
constexpr uint16_t SELECTOR_VALIDATION = 0x0890;     // module → PC validation requests

// The validation requests a dispensing module sends to ADDRESS_DATABASE on
// SELECTOR_VALIDATION (the frame's command byte).
constexpr uint8_t CMD_VALIDATE_USER = 0x0B;      // the PIN
constexpr uint8_t CMD_VALIDATE_JOB = 0x0A;       // the job text
constexpr uint8_t CMD_VALIDATE_JOB_TANK = 0x0D;  // the job text with the tank
constexpr uint8_t CMD_VALIDATE_TANK = 0x0C;      // the tank with a BCD volume
constexpr uint8_t CMD_VALIDATE_TANK_JOB = 0x0E;  // the tank with the job and a float volume

// How the PC acknowledges a module's transaction record or reset announcement.
constexpr std::array<uint8_t, 4> kRecordAck{0x00, 0x00, 0x04, 0x04};

// Commands on a setting's own selector.
constexpr uint8_t CMD_READ_SETTING = 0x00;
constexpr uint8_t CMD_WRITE_SETTING = 0x03;

// One entry of the command table: what the PC sends, and the request size.
struct BusCommand {
    uint16_t selector;
    uint8_t command;
    uint8_t requestLength;  // 12 (32-bit value) or 24 (16-byte block)
};
constexpr bool operator==(const BusCommand& a, const BusCommand& b) {
    return a.selector == b.selector && a.command == b.command;
}

constexpr BusCommand CMD_READ_TYPE{SELECTOR_SYSTEM, 0x15, 12};
constexpr BusCommand CMD_READ_STATUS{SELECTOR_SYSTEM, 0x14, 12};
constexpr BusCommand CMD_READ_MEMORY{SELECTOR_SYSTEM, 0x0A, 12};
constexpr BusCommand CMD_WRITE_MEMORY{SELECTOR_SYSTEM, 0x0B, 24};
constexpr BusCommand CMD_REBOOT{SELECTOR_SYSTEM, 0x16, 12};
constexpr BusCommand CMD_PRINT{SELECTOR_SYSTEM, 0x1E, 24};
constexpr BusCommand CMD_SET_ADDRESS{SELECTOR_ADDRESS, 0x03, 12};
constexpr BusCommand CMD_SET_OUTPUTS{SELECTOR_OUTPUTS, 0x03, 12};
constexpr BusCommand CMD_FIND_RECORD{SELECTOR_FIND_RECORD, 0x0A, 12};

// Sizes.
constexpr size_t kFrameMaxLength = 255;   // the length byte is one byte
constexpr size_t kReplyBufferSize = 256;  // every reply buffer holds this much
constexpr size_t kRequestOverhead = 8;    // request length = payload + 8
constexpr size_t kRequestMaxPayload = 247;
constexpr size_t kRequest12Length = 12;
constexpr size_t kRequest24Length = 24;
constexpr size_t kTextPollLength = 9;
constexpr size_t kMemoryBlockSize = 16;

// Byte positions in a frame.
struct BusFrame {
    static constexpr size_t kAddressHigh = 0;
    static constexpr size_t kAddressLow = 1;
    static constexpr size_t kLength = 2;
    static constexpr size_t kKind = 3;  // first body byte
    static constexpr size_t kSelectorLow = 4;
    static constexpr size_t kSelectorHigh = 5;
    static constexpr size_t kCommand = 6;
    static constexpr size_t kPayload = 7;

    static uint16_t Address(const uint8_t* frame) {
        return static_cast<uint16_t>((frame[kAddressHigh] << 8) | frame[kAddressLow]);
    }
    static uint8_t Length(const uint8_t* frame) { return frame[kLength]; }
    static uint8_t Kind(const uint8_t* frame) { return frame[kKind]; }
    static uint16_t Selector(const uint8_t* frame) { return platform::ReadLe16(frame + kSelectorLow); }
    static uint8_t Command(const uint8_t* frame) { return frame[kCommand]; }
    // The 32-bit value of a 12-byte request, least significant byte first.
    static uint32_t Value32(const uint8_t* frame) { return platform::ReadLe32(frame + kPayload); }
    static void PutAddress(uint8_t* frame, uint16_t address) {
        frame[kAddressHigh] = static_cast<uint8_t>(address >> 8);
        frame[kAddressLow] = static_cast<uint8_t>(address & 0xFF);
    }
    static bool IsRequest(const uint8_t* frame, const BusCommand& cmd) {
        return frame[kLength] >= kRequestOverhead && frame[kKind] == FRAME_REQUEST &&
               Selector(frame) == cmd.selector && Command(frame) == cmd.command;
    }
    // A text poll to a module (not to 0x0000 or the status addresses 0xDF00-0xDFFF):
    // 9 bytes, kind 0x20, four 0xFF, the checksum. The module answers with a
    // text status frame, on its own.
    static bool IsTextPoll(const uint8_t* frame) {
        const uint16_t address = Address(frame);
        return address != ADDRESS_REPLY && (address & 0xFF00) != 0xDF00 && frame[kLength] == kTextPollLength &&
               frame[kKind] == FRAME_TEXT_POLL && frame[4] == 0xFF && frame[5] == 0xFF && frame[6] == 0xFF &&
               frame[7] == 0xFF;
    }
};

// The 8-bit sum of the first `count` bytes.
uint8_t FrameSum(const uint8_t* bytes, size_t count);

// Sets the last byte (index frame[2] - 1) to the sum of the bytes before it and
// returns the frame. Frames are built first and checksummed last; the length
// byte must be at least 2.
uint8_t* SetFrameChecksum(uint8_t* frame);

// True when the frame's length byte is at least 4, at most `available`, and its
// last byte is the sum of the others.
bool FrameChecksumOk(const uint8_t* frame, size_t available);

// Writes a request frame: destination (high, low), payload length + 8, 0xF0,
// selector (low, high), command, payload, checksum. Returns the frame length,
// or 0 (nothing written) when the payload is longer than 247 bytes or missing.
size_t BuildRequestFrame(uint8_t* buffer, uint16_t destination, uint16_t selector, uint8_t command,
                         const uint8_t* payload, size_t payloadLength);

// The 12-byte request with one 32-bit value, least significant byte first.
size_t BuildRequest12(uint8_t* buffer, uint16_t destination, uint16_t selector, uint8_t command,
                      uint32_t value);

// The text poll of the module at `destination` (kTextPollLength bytes).
void BuildTextPoll(uint8_t* buffer, uint16_t destination);

// A reply frame to ADDRESS_REPLY: 00 00 N content checksum, N = length + 4.
// Returns N, or 0 when the content does not fit in 255 bytes.
size_t BuildReplyFrame(uint8_t* buffer, const uint8_t* content, size_t contentLength);
