/*
 * Decodes a find reply into a CQaRecord by fixed byte offsets counted from the start of the reply
 * buffer. The volumes are kept as raw BCD words and converted to doubles only when Dispensed or
 * Requested is called.
 */
#include "services/docking/qa_record.h"

#include <cstring>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"

namespace docking {

namespace {

constexpr size_t kNumber = 4;
constexpr size_t kTime = 8;
constexpr size_t kJob = 22;
constexpr size_t kJobSize = 16;
constexpr size_t kEmployee = 44;
constexpr size_t kTank = 46;
constexpr size_t kReel = 48;
constexpr size_t kDispensed = 50;
constexpr size_t kRequested = 54;

}  // namespace

double CQaRecord::Dispensed() const {
    return BcdToDouble(dispensedBcd);
}
double CQaRecord::Requested() const {
    return BcdToDouble(requestedBcd);
}

CQaRecord DecodeQaRecord(const uint8_t* reply) {
    CQaRecord r;
    r.number = platform::ReadLe32(reply + kNumber);
    r.moduleTime = platform::ReadLe32(reply + kTime);
    const char* job = reinterpret_cast<const char*>(reply + kJob);
    // The job text is read up to its first NUL; strnlen stops it at 16 bytes when there is none.
    r.job.assign(job, ::strnlen(job, kJobSize));
    // The employee number is two bytes, low byte first, as in the user table.
    r.employee = static_cast<uint16_t>(reply[kEmployee] | reply[kEmployee + 1] << 8);
    r.tank = reply[kTank];
    r.reel = reply[kReel];
    r.dispensedBcd = platform::ReadLe32(reply + kDispensed);
    r.requestedBcd = platform::ReadLe32(reply + kRequested);
    return r;
}

}  // namespace docking
