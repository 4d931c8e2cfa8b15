/*
 * Builds and checks module bus frames. Each builder writes the address, length byte and body
 * first, then calls SetFrameChecksum last, because it reads the length byte and sums every byte
 * before the checksum.
 */
#include "engineclient/bus_frame.h"

#include <cstring>

uint8_t FrameSum(const uint8_t* bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    // The sum wraps modulo 256: bytes 0xF0 and 0x20 add up to 0x110, giving 0x10.
    return static_cast<uint8_t>(sum & 0xFF);
}

uint8_t* SetFrameChecksum(uint8_t* frame) {
    const size_t n = frame[BusFrame::kLength];
    // A length of 0 would index before the frame, and 1 would overwrite the first address byte.
    if (n < 2) return frame;  // no byte to hold a checksum: leave the frame as it is
    frame[n - 1] = FrameSum(frame, n - 1);
    return frame;
}

bool FrameChecksumOk(const uint8_t* frame, size_t available) {
    // The length byte at index 2 needs at least 3 bytes; a length of at least 4 covers address,
    // length, one body byte and checksum, and it must not exceed the bytes received.
    if (available < 3) return false;
    const size_t n = frame[BusFrame::kLength];
    if (n < 4 || n > available) return false;
    return frame[n - 1] == FrameSum(frame, n - 1);
}

size_t BuildRequestFrame(uint8_t* buffer, uint16_t destination, uint16_t selector, uint8_t command,
                         const uint8_t* payload, size_t payloadLength) {
    if (payloadLength > kRequestMaxPayload || (payloadLength > 0 && payload == nullptr)) return 0;
    // A 4-byte payload gives n = 12 (kRequest12Length); the largest payload, 247, gives 255, the
    // most the length byte can hold.
    const size_t n = payloadLength + kRequestOverhead;
    BusFrame::PutAddress(buffer, destination);
    buffer[BusFrame::kLength] = static_cast<uint8_t>(n);
    buffer[BusFrame::kKind] = FRAME_REQUEST;
    platform::WriteLe16(buffer + BusFrame::kSelectorLow, selector);
    buffer[BusFrame::kCommand] = command;
    if (payloadLength > 0) std::memcpy(buffer + BusFrame::kPayload, payload, payloadLength);
    SetFrameChecksum(buffer);
    return n;
}

size_t BuildRequest12(uint8_t* buffer, uint16_t destination, uint16_t selector, uint8_t command,
                      uint32_t value) {
    uint8_t payload[4];
    platform::WriteLe32(payload, value);
    return BuildRequestFrame(buffer, destination, selector, command, payload, sizeof payload);
}

void BuildTextPoll(uint8_t* buffer, uint16_t destination) {
    BusFrame::PutAddress(buffer, destination);
    buffer[BusFrame::kLength] = kTextPollLength;
    buffer[BusFrame::kKind] = FRAME_TEXT_POLL;
    // Bytes 4 to 7 are 0xFF and byte 8 takes the checksum, filling the 9 bytes.
    std::memset(buffer + 4, 0xFF, 4);
    SetFrameChecksum(buffer);
}

size_t BuildReplyFrame(uint8_t* buffer, const uint8_t* content, size_t contentLength) {
    // Reply content starts at byte 3, right after the length byte, with no kind, selector or
    // command.
    if (contentLength + 4 > kFrameMaxLength || (contentLength > 0 && content == nullptr)) return 0;
    const size_t n = contentLength + 4;
    BusFrame::PutAddress(buffer, ADDRESS_REPLY);
    buffer[BusFrame::kLength] = static_cast<uint8_t>(n);
    if (contentLength > 0) std::memcpy(buffer + 3, content, contentLength);
    SetFrameChecksum(buffer);
    return n;
}
