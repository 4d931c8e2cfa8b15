// A request built in place and handed to the engine, with the body of the last
// reply kept for the caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engineclient/bus_frame.h"
#include "engineclient/engine_link.h"

class CRequestFrame {
 public:
  CRequestFrame() = default;
  explicit CRequestFrame(ComPtr<IEngineLink> engine) : engine_(std::move(engine)) {}
  // Releases the engine when one is set.
  virtual ~CRequestFrame() { engine_.Reset(); }
  CRequestFrame(const CRequestFrame&) = delete;
  CRequestFrame& operator=(const CRequestFrame&) = delete;

  // Destination (high, low), payload length + 8, 0xF0, selector (low, high),
  // command, payload, checksum. Returns the frame, or null (nothing written)
  // when the payload is longer than 247 bytes or missing.
  uint8_t* Build(uint16_t destination, uint16_t selector, uint8_t command, const uint8_t* payload,
                 size_t payloadLength);
  // The 12-byte request carrying one 32-bit value, least significant byte first.
  uint8_t* SetCommand(uint16_t destination, uint16_t selector, uint8_t command, uint32_t value);
  // Sends the frame through the engine and keeps the reply's body: the 16 bytes
  // at 8..23 of a 57-byte reply, else the N − 4 bytes at 3..N−2. 0 when a reply
  // came; 3 without an engine, when the call fails or no reply came.
  int Exchange();

  uint8_t* Frame() { return frame_; }
  const uint8_t* ReplyBody() const { return body_; }
  size_t ReplyBodyLength() const { return bodyLength_; }
  IEngineLink* Engine() const { return engine_.Get(); }
  void SetEngine(ComPtr<IEngineLink> engine) { engine_ = std::move(engine); }

 private:
  uint8_t frame_[516] = {};
  uint8_t body_[256] = {};
  size_t bodyLength_ = 0;
  ComPtr<IEngineLink> engine_;
};

// The body of a reply as the factory tool reads it (see Exchange); returns its
// length, copied to body (room for 256 bytes).
size_t ReplyBodyOf(const uint8_t* reply, uint8_t* body);
