/*
 * CRequestFrame builds a request in its own buffer; Exchange sends it through the held engine and
 * keeps the reply's body, which ReplyBodyOf extracts.
 */
#include "engineclient/request_frame.h"

#include <cstring>

uint8_t* CRequestFrame::Build(uint16_t destination, uint16_t selector, uint8_t command, const uint8_t* payload,
                              size_t payloadLength) {
  if (BuildRequestFrame(frame_, destination, selector, command, payload, payloadLength) == 0) return nullptr;
  return frame_;
}

uint8_t* CRequestFrame::SetCommand(uint16_t destination, uint16_t selector, uint8_t command, uint32_t value) {
  BuildRequest12(frame_, destination, selector, command, value);
  return frame_;
}

size_t ReplyBodyOf(const uint8_t* reply, uint8_t* body) {
  // reply[2] is the reply length: 57 marks the record form and anything under 4 holds no body; a
  // length of 20 gives 16 bytes from offset 3.
  size_t n = reply[2];
  if (n == 57) {
    std::memcpy(body, reply + 8, 16);
    return 16;
  }
  if (n < 4) return 0;
  std::memcpy(body, reply + 3, n - 4);
  return n - 4;
}

int CRequestFrame::Exchange() {
  // Reset first, so a failed exchange never leaves the previous body readable.
  bodyLength_ = 0;
  if (!engine_) return 3;
  uint8_t replyLength = 0;
  uint8_t reply[kReplyBufferSize] = {};
  if (FAILED(engine_->Transact(frame_[2], frame_, &replyLength, reply)) || replyLength == 0) return 3;
  bodyLength_ = ReplyBodyOf(reply, body_);
  return 0;
}
