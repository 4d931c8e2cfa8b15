// The dispensing road of a reel host or keypad: validation requests to the
// database service, the open valve, the transaction record.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "engineclient/bcd_volume.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "sim/sim_module.h"

namespace sim {
namespace {

// The transaction record is a fixed 63-byte frame; this value also goes into its length byte,
// rec[2], and every field below sits at a fixed offset up to 0x3A.
constexpr size_t kRecordLength = 63;
// A validation reply is accepted only at exactly this size, with its first two bytes zero and a
// good checksum; the result is the little-endian 32-bit word at offset 3.
constexpr size_t kValidationReplyLength = 8;
// A frame that never gets onto a line kept busy still gives up after this.
constexpr Nanos kUnsentGrace = std::chrono::seconds(5);

// Appends exactly 16 bytes, whatever the text's length: longer text is cut at 16 and shorter text
// is padded with pad, so "AB" with ' ' gives 'A', 'B' and 14 spaces.
void PutText(std::vector<uint8_t>& out, const std::string& text, uint8_t pad) {
    for (size_t i = 0; i < 16; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : pad);
}

// Stores the float's bit pattern as a little-endian 32-bit word; p must have four bytes of room.
void PutFloat(uint8_t* p, float f) {
    platform::WriteLe32(p, std::bit_cast<uint32_t>(f));
}

// The vector is sized as payload plus kRequestOverhead so BuildRequestFrame can write the header,
// the payload and the rest of the frame into exactly that room, addressed to the database with the
// validation selector.
std::vector<uint8_t> ValidationFrame(uint8_t command, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f(payload.size() + kRequestOverhead);
    BuildRequestFrame(f.data(), ADDRESS_DATABASE, SELECTOR_VALIDATION, command, payload.data(),
                      payload.size());
    return f;
}

}  // namespace

// The record starts all zero, so gaps between fields and job bytes past the job's length stay 0;
// the layout is address at 0, length at 2, kind at 3, float flag at 4, float volume at 5,
// preselect and afterrun at 0x14 and 0x15, job text from 0x16, user result at 0x2C, tank, sphere
// and reel at 0x2E to 0x30, BCD volumes at 0x32 and 0x36, and stop code at 0x3A.
std::vector<uint8_t> TransactionRecord(const DispenseSpec& spec, uint32_t userResult, int tank, int sphere,
                                       int reel) {
    std::vector<uint8_t> rec(kRecordLength, 0);
    BusFrame::PutAddress(rec.data(), ADDRESS_DATABASE);
    rec[2] = kRecordLength;
    rec[3] = FRAME_TRANSACTION;
    rec[4] = spec.floatVolume ? 1 : 0;
    // Without an explicit float value, the double dispensed volume is narrowed to float, so the
    // float field and the BCD field at 0x32 describe the same amount.
    PutFloat(rec.data() + 5, spec.dispensedFloat.value_or(static_cast<float>(spec.dispensed)));
    rec[0x14] = spec.preselect;
    rec[0x15] = spec.afterrun;
    for (size_t i = 0; i < 16 && i < spec.job.size(); ++i)
        rec[0x16 + i] = static_cast<uint8_t>(spec.job[i]);
    // Only the low 16 bits of the 32-bit validation result fit here: 0x00012345 is stored as
    // 0x2345.
    platform::WriteLe16(&rec[0x2C], static_cast<uint16_t>(userResult));
    rec[0x2E] = static_cast<uint8_t>(tank);
    rec[0x2F] = static_cast<uint8_t>(sphere);
    rec[0x30] = static_cast<uint8_t>(reel);
    const auto dispensed = BcdVolumeBytes(DoubleToBcdVolume(spec.dispensed));
    const auto requested = BcdVolumeBytes(DoubleToBcdVolume(spec.requested));
    std::memcpy(rec.data() + 0x32, dispensed.data(), 4);
    std::memcpy(rec.data() + 0x36, requested.data(), 4);
    rec[0x3A] = spec.stopCode;
    // Must run after every field is written, because the checksum is computed over the bytes
    // already in the record.
    SetFrameChecksum(rec.data());
    return rec;
}

// Each outcome maps to a lowercase hyphenated word; "?" is reached only for a value outside the
// enumerators listed.
const char* OutcomeName(DispenseOutcome o) {
    switch (o) {
        case DispenseOutcome::Done:
            return "done";
        case DispenseOutcome::RefusedUser:
            return "refused-user";
        case DispenseOutcome::RefusedJob:
            return "refused-job";
        case DispenseOutcome::RefusedTank:
            return "refused-tank";
        case DispenseOutcome::NoReply:
            return "no-reply";
        case DispenseOutcome::RecordNotAcknowledged:
            return "record-not-acknowledged";
        case DispenseOutcome::Stopped:
            return "stopped";
    }
    return "?";
}

// Called with the bus mutex held through lock; each wait on bus_.Changed() releases it while
// blocked. The first phase waits until the frame is sent, finished or the bus stops, at most
// timeout plus kUnsentGrace. An unsent frame is then pulled from the queue if possible; otherwise
// the second phase waits with no deadline for the exchange to be done. A reply is returned only
// when done and not timed out.
std::optional<std::vector<uint8_t>> CSimModule::ExchangeLocked(BusLock& lock,
                                                               std::vector<uint8_t> frame,
                                                               Nanos timeout,
                                                               std::stop_token& stop) {
    auto ex = std::make_shared<PcExchange>();
    ex->timeout = timeout;
    auto tx = MakeTx(std::move(frame), true, Nanos(0));
    tx->exchange = ex;
    // claimOnSync_ is consumed here: only the next frame queued after it was set carries onPcSync,
    // and the flag drops back to false.
    tx->onPcSync = std::exchange(claimOnSync_, false);
    bus_.QueueTx(tx);
    // Measured on the bus's clock: with a 200 ms reply timeout an unsent frame is abandoned after
    // 5.2 s.
    const TimePoint unsentDeadline = bus_.Now() + timeout + kUnsentGrace;
    auto finished = [&] { return ex->done || ex->sent || bus_.Stopping(); };
    bus_.Changed().wait_until(lock, stop, unsentDeadline, finished);
    if (!ex->sent) {
        // A successful cancel means the frame never reached the line, so no reply can arrive and
        // nothing else still waits on ex.
        if (bus_.CancelTx(tx)) return std::nullopt;
        ex->cancelled = true;  // already on its way: let the line finish it
    }
    // No deadline here: the wait ends when the exchange is marked done, when the bus stops, or
    // when stop is requested.
    bus_.Changed().wait(lock, stop, [&] { return ex->done || bus_.Stopping(); });
    if (!ex->done) {
        // The exchange is still shared with the queued transmission; the flag records that no
        // caller waits for its reply.
        ex->cancelled = true;
        return std::nullopt;
    }
    if (ex->timedOut) return std::nullopt;
    return ex->reply;
}

std::optional<uint32_t> CSimModule::Validate(BusLock& lock,
                                             const std::vector<uint8_t>& frame,
                                             const DispenseSpec& spec, DispenseResult& result,
                                             std::stop_token& stop) {
    for (int attempt = 0; attempt <= spec.retries && !stop.stop_requested() && !bus_.Stopping();
         ++attempt) {
        result.requests.push_back(frame);
        ++result.attempts;
        auto reply =
            ExchangeLocked(lock, frame, std::chrono::milliseconds(spec.replyTimeoutMs), stop);
        // A short, long, non-zero-headed or badly checksummed reply counts the same as no reply
        // and leads to the next attempt.
        if (reply && reply->size() == kValidationReplyLength && (*reply)[0] == 0 &&
            (*reply)[1] == 0 && FrameChecksumOk(reply->data(), reply->size())) {
            result.replies.push_back(*reply);
            return platform::ReadLe32(reply->data() + 3);  // the result
        }
    }
    return std::nullopt;
}

// Holds the bus mutex for the whole dispense; it is released only inside the waits. A module with
// a keypad-function pair shows kKeypadBusy for the duration and gets its previous value back
// whatever the outcome; a module without that pair dispenses directly.
DispenseResult CSimModule::RunDispense(const DispenseSpec& spec, std::stop_token stop) {
    std::unique_lock lock(bus_.Mutex());
    const auto function = std::find_if(pairs_.begin(), pairs_.end(),
                                       [](const auto& p) { return p.first == kKeypadFunction; });
    if (function == pairs_.end()) return DispenseLocked(lock, spec, stop);
    // Copied by value before the pair is overwritten, so the restore below has the old text.
    const std::string idle = function->second;
    SetPairLocked(kKeypadFunction, kKeypadBusy);
    DispenseResult result = DispenseLocked(lock, spec, stop);
    SetPairLocked(kKeypadFunction, idle);
    return result;
}

// Steps run in a fixed order: user PIN check, job check, tank check, valve open, then the record.
// Each check is optional, and any failing check returns before the valve opens. fail() reports
// Stopped whenever a stop request or a stopping bus is present, in place of the outcome it was
// given.
DispenseResult CSimModule::DispenseLocked(BusLock& lock,
                                          const DispenseSpec& spec, std::stop_token& stop) {
    DispenseResult result;
    // spec.point is 1-based; point 0 wraps to a huge index and, like any point past the configured
    // ones, gets a default PointConfig.
    const size_t pi = static_cast<size_t>(spec.point - 1);
    const PointConfig point = pi < points_.size() ? points_[pi] : PointConfig{};
    // Explicit tank, reel and sphere in the spec override the point's configuration and the
    // module's sphere.
    const int tank = spec.tank.value_or(point.tank);
    const int reel = spec.reel.value_or(point.reel);
    const int sphere = spec.sphere.value_or(sphere_);
    auto stopped = [&] { return stop.stop_requested() || bus_.Stopping(); };
    auto fail = [&](DispenseOutcome o) {
        result.outcome = stopped() ? DispenseOutcome::Stopped : o;
        return result;
    };

    if (!spec.pin.empty()) {
        std::vector<uint8_t> payload;
        PutText(payload, spec.pin, ' ');
        auto r = Validate(lock, ValidationFrame(CMD_VALIDATE_USER, payload), spec, result, stop);
        if (!r) return fail(DispenseOutcome::NoReply);
        result.userResult = *r;
        // Zero means refusal; any other result is kept and later written into the record at 0x2C.
        if (*r == 0) return fail(DispenseOutcome::RefusedUser);
    }
    if (spec.jobCheck != JobCheck::None) {
        std::vector<uint8_t> payload;
        // JobWithTank sends the tank byte, the 16-byte job text and a trailing zero, 18 bytes; Job
        // sends the 16 text bytes alone.
        if (spec.jobCheck == JobCheck::JobWithTank) payload.push_back(static_cast<uint8_t>(tank));
        PutText(payload, spec.job, ' ');
        if (spec.jobCheck == JobCheck::JobWithTank) payload.push_back(0);
        auto r = Validate(
            lock,
            ValidationFrame(
                spec.jobCheck == JobCheck::Job ? CMD_VALIDATE_JOB : CMD_VALIDATE_JOB_TANK, payload),
            spec, result, stop);
        if (!r) return fail(DispenseOutcome::NoReply);
        if (*r == 0) return fail(DispenseOutcome::RefusedJob);
    }
    if (spec.tankCheck != TankCheck::None) {
        std::vector<uint8_t> payload{static_cast<uint8_t>(tank)};
        uint8_t command;
        // The BCD form is tank, 0, the BCD bytes of the requested volume, zero-padded to 16 bytes;
        // the other form is tank, 16 job bytes, the requested volume as a float and a zero, 22
        // bytes.
        if (spec.tankCheck == TankCheck::Bcd) {
            command = CMD_VALIDATE_TANK;
            payload.push_back(0);
            const auto bcd = BcdVolumeBytes(DoubleToBcdVolume(spec.requested));
            payload.insert(payload.end(), bcd.begin(), bcd.end());
            payload.resize(16, 0);
        } else {
            command = CMD_VALIDATE_TANK_JOB;
            PutText(payload, spec.job, ' ');
            // Grows first so PutFloat writes into the last four bytes just added.
            payload.resize(payload.size() + 4);
            PutFloat(payload.data() + payload.size() - 4, static_cast<float>(spec.requested));
            payload.push_back(0);
        }
        auto r = Validate(lock, ValidationFrame(command, payload), spec, result, stop);
        if (!r) return fail(DispenseOutcome::NoReply);
        if (*r == 0) return fail(DispenseOutcome::RefusedTank);
    }

    // The valve is closed again before the stop check below, so an early wake never leaves the
    // point open; each change is followed by Wake so the bus notices it.
    SetPointOpenLocked(spec.point, true);
    bus_.Wake();
    bus_.Changed().wait_for(lock, stop, std::chrono::milliseconds(spec.valveOpenMs),
                            [&] { return bus_.Stopping(); });
    SetPointOpenLocked(spec.point, false);
    bus_.Wake();
    // A stop during the valve-open time ends the dispense with no record built or sent.
    if (stopped()) return fail(DispenseOutcome::Stopped);

    const std::vector<uint8_t> rec = TransactionRecord(spec, result.userResult, tank, sphere, reel);
    result.record = rec;
    // With sending off, the record is still built and returned in result.record.
    if (!spec.sendRecord) {
        result.outcome = DispenseOutcome::Done;
        return result;
    }
    // recordAckMs counts from the first send, so retries are included: a first attempt timing out
    // at 200 ms and a second acknowledged 30 ms later gives about 230.
    const TimePoint firstSent = bus_.Now();
    // The record gets its own retries + 1 attempts, counted in both attempts and recordSends.
    for (int attempt = 0; attempt <= spec.retries && !stopped(); ++attempt) {
        ++result.attempts;
        ++result.recordSends;
        auto reply =
            ExchangeLocked(lock, rec, std::chrono::milliseconds(spec.replyTimeoutMs), stop);
        // Only a reply equal to kPcAck counts; any other reply leads to the next attempt.
        if (reply && *reply == kPcAck) {
            result.recordAckMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(bus_.Now() - firstSent)
                    .count();
            result.replies.push_back(*reply);
            result.outcome = DispenseOutcome::Done;
            return result;
        }
    }
    return fail(DispenseOutcome::RecordNotAcknowledged);
}

}  // namespace sim
