/*
 * Turns each frame the engine delivers for the service address into a call on IRequestHandlers,
 * and writes the answer into the engine's reply buffer. ServiceBusCallback is the C entry point:
 * it checks its pointers, calls DispatchServiceFrame, and turns any exception into a refusal or an
 * acknowledgement. DispatchServiceFrame starts the request clock and copies the locale for logging
 * before calling GuardProcessLocale. It then finds the kind with RecogniseRequest against
 * kPatterns and reads the text, tank and volume fields at fixed offsets. It answers with a
 * validation reply, an acknowledgement or a zero-length reply.
 */
#include "services/database/service_bus_callback.h"

#include <bit>
#include <clocale>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "services/database/locale_guard.h"
#include "services/database/request_clock.h"
#include "services/database/request_handlers.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

// One row of the recognition table: a frame is of this kind when its length byte, address and
// first body byte match, and for validations its selector and command as well.
struct RequestPattern {
    RequestKind kind;
    uint8_t length;   // the frame's length byte
    uint8_t kind0;    // first body byte
    uint8_t command;  // 0 for the transaction record, which has no command
};

// In the order they are compared.
constexpr RequestPattern kPatterns[] = {
    {RequestKind::kUserValidation, 0x18, FRAME_REQUEST, CMD_VALIDATE_USER},
    {RequestKind::kJobValidation, 0x18, FRAME_REQUEST, CMD_VALIDATE_JOB},
    {RequestKind::kJobValidation2, 0x1A, FRAME_REQUEST, CMD_VALIDATE_JOB_TANK},
    {RequestKind::kTankValidation, 0x18, FRAME_REQUEST, CMD_VALIDATE_TANK},
    {RequestKind::kTankValidation2, 0x1E, FRAME_REQUEST, CMD_VALIDATE_TANK_JOB},
    {RequestKind::kTransaction, 0x3F, FRAME_TRANSACTION, 0},
};

// Byte offsets from the start of the frame. The tank byte, the PIN and a lone job text share
// offset 7; in requests that carry both a tank and a job, the job starts one byte later, at 8.
constexpr size_t kTankOffset = 7;
constexpr size_t kPinOffset = 7;
constexpr size_t kJobOffset = 7;
constexpr size_t kJob2Offset = 8;
constexpr size_t kBcdVolumeOffset = 9;
constexpr size_t kFloatVolumeOffset = 24;
// The transaction record starts after the four header bytes.
constexpr size_t kRecordOffset = 4;

bool Matches(const uint8_t* frame, const RequestPattern& p) {
    // The length byte first: only then are the other bytes known to be in the frame.
    if (BusFrame::Length(frame) != p.length) return false;
    if (BusFrame::Address(frame) != ADDRESS_DATABASE || BusFrame::Kind(frame) != p.kind0)
        return false;
    // A transaction record carries no selector or command, so length, address and kind alone
    // decide it.
    if (p.kind == RequestKind::kTransaction) return true;
    return BusFrame::Selector(frame) == SELECTOR_VALIDATION &&
           BusFrame::Command(frame) == p.command;
}

std::string TankText(const uint8_t* frame) {
    // The tank number is one raw byte written as decimal text; byte 0x0C gives "12".
    return std::to_string(static_cast<unsigned>(frame[kTankOffset]));
}

void WriteValidationReply(uint8_t* reply, uint32_t result) {
    ValidationReply bytes = MakeValidationReply(result);
    std::memcpy(reply, bytes.data(), bytes.size());
}

void WriteAck(uint8_t* reply) {
    std::memcpy(reply, kTransactionAck.data(), kTransactionAck.size());
}

// A length of 0: the engine sends nothing and frees the line.
void WriteNoReply(uint8_t* reply) {
    reply[BusFrame::kLength] = 0;
}

}  // namespace

RequestKind RecogniseRequest(const uint8_t* frame) {
    for (const RequestPattern& p : kPatterns) {
        if (Matches(frame, p)) return p.kind;
    }
    return RequestKind::kUnknown;
}

// The result is written as four little-endian bytes, and BuildReplyFrame puts them into the 8-byte
// reply with its header and checksum; result 1 gives the value bytes 01 00 00 00.
ValidationReply MakeValidationReply(uint32_t result) {
    uint8_t value[4];
    platform::WriteLe32(value, result);
    ValidationReply reply{};
    BuildReplyFrame(reply.data(), value, sizeof value);
    return reply;
}

std::string TakeFieldText(const uint8_t* field) {
    // The buffer is one byte longer than the field and zero-filled, so the copy always ends in a
    // NUL, and the std::string built from it stops at the first NUL inside the field.
    char buffer[kFieldTextLength + 1] = {};
    std::memcpy(buffer, field, kFieldTextLength);
    // Walk back from the 16th character: blanks end the text until anything
    // else is met, a NUL included; the first character always stays.
    for (size_t i = kFieldTextLength - 1; i > 0 && buffer[i] == ' '; --i) buffer[i] = '\0';
    // Examples: "AB" followed by 14 blanks gives "AB"; "AB " followed by NULs gives "AB ", because
    // the walk stops at once on the NUL at index 15; 16 blanks give " ", because index 0 is never
    // cleared.
    return std::string(buffer);
}

void DispatchServiceFrame(IRequestHandlers& handlers, const uint8_t* frame, uint8_t* reply) {
    // The clock lives for the whole dispatch, so every database wait of the handler call comes out
    // of one limit; a clock already running on this thread is left as it is.
    const CRequestClock clock(handlers.RequestTimeLimitMs());
    // The locale in force on arrival is copied before GuardProcessLocale changes it, so that each
    // case can log it.
    const char* current = std::setlocale(LC_ALL, nullptr);
    const std::string locale = current ? current : "";
    GuardProcessLocale();

    switch (RecogniseRequest(frame)) {
        case RequestKind::kUserValidation: {
            support::LogPrintfAsync('c', "HubroS: cb[UserValidation] locale[%s]", locale.c_str());
            WriteValidationReply(reply, handlers.IsUserValid(TakeFieldText(frame + kPinOffset)));
            break;
        }
        case RequestKind::kJobValidation: {
            support::LogPrintfAsync('c', "HubroS: cb[JobValidation] locale[%s]", locale.c_str());
            WriteValidationReply(reply, handlers.IsJobValid(TakeFieldText(frame + kJobOffset)));
            break;
        }
        case RequestKind::kJobValidation2: {
            support::LogPrintfAsync('c', "HubroS: cb[JobValidation2] locale[%s]", locale.c_str());
            WriteValidationReply(
                reply, handlers.IsJobValid2(TankText(frame), TakeFieldText(frame + kJob2Offset)));
            break;
        }
        case RequestKind::kTankValidation: {
            support::LogPrintfAsync('c', "HubroS: cb[TankValidation] locale[%s]", locale.c_str());
            // The plain tank request carries its volume as packed BCD in four little-endian bytes;
            // it is converted to a double and formatted as text for the handler.
            std::string volume = FormatVolume(BcdToDouble(platform::ReadLe32(frame + kBcdVolumeOffset)));
            WriteValidationReply(reply, handlers.IsTankValid(TankText(frame), volume));
            break;
        }
        case RequestKind::kTankValidation2: {
            support::LogPrintfAsync('c', "HubroS: cb[TankValidation2] locale[%s]", locale.c_str());
            const std::string tank = TankText(frame);
            // Here the volume is an IEEE float, taken from its little-endian bit pattern rather
            // than BCD.
            const float requested = std::bit_cast<float>(platform::ReadLe32(frame + kFloatVolumeOffset));
            const std::string volume = FormatVolume(static_cast<double>(requested));
            const std::string job = TakeFieldText(frame + kJob2Offset);
            uint32_t result = 0;
            // The plain tank check runs first, and IsTankValid2 only when it passes. Any nonzero
            // answer counts as acceptance, and the reply is reduced to 1 or 0, whereas the plain
            // tank request passes its handler's value through unchanged.
            if (handlers.IsTankValid(tank, volume) != 0) {
                result = handlers.IsTankValid2(tank, volume, job) != 0 ? 1 : 0;
            }
            WriteValidationReply(reply, result);
            break;
        }
        case RequestKind::kTransaction: {
            support::LogPrintfAsync('c', "HubroS: cb[Forward transaction] locale[%s]",
                                    locale.c_str());
            // For the 63-byte record frame (length byte 0x3F) this gives a 59-byte span that
            // starts at frame byte 4.
            const size_t recordLength =
                static_cast<size_t>(BusFrame::Length(frame)) - kRecordOffset;
            const bool acknowledge = handlers.ProcessForwardTransaction(
                std::span<const uint8_t>(frame + kRecordOffset, recordLength));
            // A record kept nowhere gets no answer: the module sends it again.
            if (acknowledge) {
                WriteAck(reply);
            } else {
                WriteNoReply(reply);
            }
            break;
        }
        case RequestKind::kUnknown:
            support::LogPrintfAsync('*', "HubroS: cb[Unknown callback] locale[%s]", locale.c_str());
            // An unrecognised frame still gets the 4-byte acknowledgement, so the module always
            // has an answer.
            WriteAck(reply);
            break;
    }
}

extern "C" void ServiceBusCallback(void* context, const uint8_t* frame, uint8_t* reply) {
    // Called by the engine: nothing may escape, and the module always gets an answer.
    try {
        // Without handlers or a frame there is nothing to dispatch; the frame is acknowledged if
        // there is a reply buffer.
        if (context == nullptr || frame == nullptr) {
            if (reply) WriteAck(reply);
            return;
        }
        DispatchServiceFrame(*static_cast<IRequestHandlers*>(context), frame, reply);
    } catch (...) {
        // A check that fails refuses; a transaction is still acknowledged.
        support::LogPrintfAsync('*', "HubroS: cb -> e[unexpected failure]");
        if (!reply) return;
        // The frame is recognised again here because the kind found during dispatch is lost with
        // the exception; a null frame counts as unknown and is acknowledged.
        RequestKind kind = frame ? RecogniseRequest(frame) : RequestKind::kUnknown;
        if (kind == RequestKind::kTransaction || kind == RequestKind::kUnknown) {
            WriteAck(reply);
        } else {
            WriteValidationReply(reply, 0);
        }
    }
}

}  // namespace hubro
