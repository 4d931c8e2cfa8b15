// The module requests to the service address 0x2999 and their answers.
//
// Requests (all to 0x2999, kind 0xF0, selector 0x0890), told apart by their
// first seven bytes, length byte included:
//   user validation    29 99 18 F0 90 08 0B   7..22 PIN
//   job validation     29 99 18 F0 90 08 0A   7..22 job text
//   job with tank      29 99 1A F0 90 08 0D   7 tank, 8..23 job text
//   tank validation    29 99 18 F0 90 08 0C   7 tank, 9..12 packed BCD volume
//   tank with job      29 99 1E F0 90 08 0E   7 tank, 8..23 job, 24..27 float volume
//   transaction record 29 99 3F D0            the 63-byte record
// A validation is answered with the 8-byte reply 00 00 08 <result LE32> <sum>,
// a transaction record and anything unrecognised with 00 00 04 04; a record
// the handler kept nowhere gets no answer (a reply length of 0).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engineclient/bus_frame.h"

namespace hubro {

class IRequestHandlers;

enum class RequestKind {
    kUserValidation,
    kJobValidation,
    kJobValidation2,
    kTankValidation,
    kTankValidation2,
    kTransaction,
    kUnknown,
};

// Reads no byte beyond the length the frame's own length byte announces for
// the kind it is compared with.
RequestKind RecogniseRequest(const uint8_t* frame);

constexpr size_t kValidationReplyLength = 8;
using ValidationReply = std::array<uint8_t, kValidationReplyLength>;
ValidationReply MakeValidationReply(uint32_t result);

constexpr std::array<uint8_t, 4> kTransactionAck = kRecordAck;

constexpr size_t kFieldTextLength = 16;

// A 16-character text field (PIN or job): ends at the first NUL or after 16
// characters, then trailing blanks go, but never the first character. Blanks
// that stand before NUL padding stay.
std::string TakeFieldText(const uint8_t* field);

// Answers one frame for the service address: recognises it, calls its check
// or the transaction handler, and writes the answer into `reply` (256 bytes,
// the engine's buffer). The process locale is reset to "C" first.
void DispatchServiceFrame(IRequestHandlers& handlers, const uint8_t* frame, uint8_t* reply);

// The frame callback the service registers for 0x2999. `context` is the
// handlers (IRequestHandlers*); without them the frame is only acknowledged.
extern "C" void ServiceBusCallback(void* context, const uint8_t* frame, uint8_t* reply);

}  // namespace hubro
