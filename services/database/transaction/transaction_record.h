// The record a dispensing module sends when a dispense ends, and the
// ordinals every transaction template is formatted with.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "support/ext_format.h"

namespace hubro {

// Bytes 4 .. 62 of the 63-byte frame, checksum included.
constexpr size_t kTransactionRecordSize = 59;

// The fields the service reads. Offsets below count from byte 4 of the frame.
struct CTransactionRecord {
    uint8_t volumeFormat = 0;      // 1: the dispensed volume is the float
    float floatVolume = 0.0F;      // dispensed volume as a float
    uint8_t preselect = 0;
    uint8_t afterrun = 0;
    std::string jobText;           // up to the first NUL, at most 16 characters, blanks kept
    uint16_t userId = 0;           // the operator's EmployeNumber
    uint8_t tankNo = 0;
    uint8_t sphereNo = 0;
    uint8_t reelNo = 0;
    uint32_t dispensedBcd = 0;     // packed BCD, hundredths
    uint32_t requestedBcd = 0;
    uint8_t stopCode = 0;

    double RequestedVolume() const;
    // −0.0 reads 0.
    double DispensedVolume() const;
    // False for a dispensed volume no module can measure: a float that is not
    // a number, infinite, negative or above 999,999.99, or a BCD count of
    // hundredths above 99,999,999. Booking it would move the tank's stock by
    // an impossible amount, and a non-number cannot be stored at all.
    bool DispensedVolumeStorable() const;
    // The dispensed volume as the module sent it, for the log.
    std::string DispensedVolumeAsReceived() const;
};

// Throws support::MsgError when the record is shorter than a transaction record.
CTransactionRecord DecodeTransactionRecord(std::span<const uint8_t> record);

// The dispense point a record comes from, its reel and sphere numbers in one
// value; -1 for a record too short to name them.
int ReelAndSphere(std::span<const uint8_t> record);

// What the decoding looks up about the operator.
struct COperator {
    std::string employeNumberUlx;  // empty: "03" carries the user id
    std::string name;
};

// Sets every ordinal the decoding owns: "02".."0E", "10".."16" and "td" from
// `when` in local time, "17", "27", "30", "99" and "BR".
void SetRecordOrdinals(support::CExtFormat& fmt, const CTransactionRecord& record,
                       const COperator& op, const std::string& splitText, time_t when,
                       const std::string& productGroup);

}  // namespace hubro
