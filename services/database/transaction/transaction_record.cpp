/*
 * Turns the fixed-layout bytes a module sends into a CTransactionRecord, then into the volumes and
 * template ordinals built from it. DecodeTransactionRecord reads single-byte fields directly and
 * multi-byte ones low byte first, so its output must exist before the volume methods or
 * SetRecordOrdinals can run. ReelAndSphere reads the raw bytes instead, so it works even on a
 * record too short to decode.
 */
#include "services/database/transaction/transaction_record.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"
#include "services/database/validation/job_validation.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

// Offsets within the record (frame offset minus 4).
constexpr size_t kVolumeFormat = 0x00;
constexpr size_t kFloatVolume = 0x01;
constexpr size_t kPreselect = 0x10;
constexpr size_t kAfterrun = 0x11;
constexpr size_t kJobText = 0x12;
constexpr size_t kJobTextLength = 16;
constexpr size_t kUserId = 0x28;
constexpr size_t kTankNo = 0x2A;
constexpr size_t kSphereNo = 0x2B;
constexpr size_t kReelNo = 0x2C;
constexpr size_t kDispensedBcd = 0x2E;
constexpr size_t kRequestedBcd = 0x32;
constexpr size_t kStopCode = 0x36;

// The largest volume the modules' eight BCD digits can count.
constexpr uint32_t kMaxDispensedHundredths = 99999999;
// The float path's limit is the BCD path's limit in whole units: 99999999 hundredths is 999999.99.
constexpr double kMaxDispensedVolume = 999999.99;

}  // namespace

double CTransactionRecord::RequestedVolume() const {
    return BcdToDouble(requestedBcd);
}

double CTransactionRecord::DispensedVolume() const {
    // Any format byte other than 1, including 0, means the volume is read from the BCD field.
    if (volumeFormat != 1) return BcdToDouble(dispensedBcd);
    const auto volume = static_cast<double>(floatVolume);
    return volume == 0.0 ? 0.0 : volume;
}

bool CTransactionRecord::DispensedVolumeStorable() const {
    if (volumeFormat != 1) return BcdToLong(dispensedBcd) <= kMaxDispensedHundredths;
    const auto volume = static_cast<double>(floatVolume);
    // The isfinite test comes first, so a NaN or an infinity is refused before the range is
    // checked.
    return std::isfinite(volume) && volume >= 0.0 && volume <= kMaxDispensedVolume;
}

std::string CTransactionRecord::DispensedVolumeAsReceived() const {
    char text[64] = {};
    if (volumeFormat == 1) {
        // Every float in nine significant digits, never with a locale's comma.
        const auto written =
            std::to_chars(text, text + sizeof text, floatVolume, std::chars_format::general, 9);
        return std::string(text, written.ptr);
    }
    // The bytes are printed lowest first, in the order they lie in the record: a dispensedBcd of
    // 0x12345678 logs as "BCD 78 56 34 12".
    std::snprintf(text, sizeof text, "BCD %02X %02X %02X %02X", dispensedBcd & 0xFF,
                  (dispensedBcd >> 8) & 0xFF, (dispensedBcd >> 16) & 0xFF, dispensedBcd >> 24);
    return text;
}

CTransactionRecord DecodeTransactionRecord(std::span<const uint8_t> record) {
    // Only a short record is refused. A longer one is accepted, and its bytes after
    // kTransactionRecordSize are ignored.
    if (record.size() < kTransactionRecordSize)
        throw support::MsgError("Transaction record of " + std::to_string(record.size()) +
                                " bytes is too short");
    CTransactionRecord out;
    const uint8_t* b = record.data();
    out.volumeFormat = b[kVolumeFormat];
    // The four bytes at offset 1 are read as a little-endian integer and then reinterpreted as a
    // float. Offset 1 is unaligned, so a pointer cast would not do.
    out.floatVolume = std::bit_cast<float>(platform::ReadLe32(b + kFloatVolume));
    out.preselect = b[kPreselect];
    out.afterrun = b[kAfterrun];
    // The scan stops at the first NUL or after 16 bytes, so it never reads past the field. A field
    // with no NUL yields all 16 characters.
    size_t length = 0;
    while (length < kJobTextLength && b[kJobText + length] != 0) ++length;
    out.jobText.assign(reinterpret_cast<const char*>(b + kJobText), length);
    // Low byte first: the bytes 0x34 0x12 give 0x1234.
    out.userId = static_cast<uint16_t>(b[kUserId] | (b[kUserId + 1] << 8));
    out.tankNo = b[kTankNo];
    out.sphereNo = b[kSphereNo];
    out.reelNo = b[kReelNo];
    out.dispensedBcd = platform::ReadLe32(b + kDispensedBcd);
    out.requestedBcd = platform::ReadLe32(b + kRequestedBcd);
    out.stopCode = b[kStopCode];
    return out;
}

int ReelAndSphere(std::span<const uint8_t> record) {
    // At least 45 bytes are needed, enough to reach offset 0x2C.
    if (record.size() <= std::max(kReelNo, kSphereNo)) return -1;
    // Reel in the high byte, sphere in the low: reel 3 and sphere 7 give 0x0307, which is 775. The
    // result is at most 0xFFFF, so it never equals -1.
    return record[kReelNo] << 8 | record[kSphereNo];
}

void SetRecordOrdinals(support::CExtFormat& fmt, const CTransactionRecord& record,
                       const COperator& op, const std::string& splitText, time_t when,
                       const std::string& productGroup) {
    fmt.SetLong("02", record.sphereNo);
    // The operator's text number wins; the numeric user id is used only when that number is empty.
    if (!op.employeNumberUlx.empty())
        fmt.SetString("03", op.employeNumberUlx);
    else
        fmt.SetLong("03", record.userId);
    fmt.SetString("04", op.name);
    fmt.SetLong("05", record.reelNo);
    fmt.SetLong("06", record.tankNo);
    fmt.SetString("07", record.jobText);
    // Work order ("27") and line ("17") split as the work-order checks split them.
    const JobSplit split = SplitJobForValidation(record.jobText, splitText);
    // A missing split character is only logged; "17" and "27" are still set from the split's
    // result.
    if (split.notFound)
        support::LogPrintfAsync('.', "HubroS-FWT : Work order[%s] -> Splitchar[%s] -> NOTFOUND",
                                record.jobText.c_str(), splitText.c_str());
    fmt.SetString("17", split.line);
    fmt.SetString("27", split.workOrder);
    fmt.SetDouble("08", record.RequestedVolume());
    fmt.SetDouble("09", record.DispensedVolume());
    fmt.SetLong("0E", record.stopCode);
    fmt.SetLong("0D", record.preselect);
    fmt.SetLong("0C", record.afterrun);
    fmt.SetString("30", "");
    fmt.SetString("99", "\n");
    // localtime_r fills a local buffer, so concurrent callers do not share the static result of
    // localtime.
    struct tm local {};
    localtime_r(&when, &local);
    char date[16] = {};
    char time[16] = {};
    std::strftime(date, sizeof date, "%y%m%d", &local);
    std::strftime(time, sizeof time, "%H%M%S", &local);
    fmt.SetDateTimeText(date, time);
    fmt.SetString("BR", productGroup);
}

}  // namespace hubro
