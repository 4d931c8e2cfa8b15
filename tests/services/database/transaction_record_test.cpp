// Decoding of the transaction record into the ordinals of a transaction.

#include "services/database/transaction/transaction_record.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "hubro_test_support.h"
#include "support/msg_error.h"
#include "transaction_test_support.h"

namespace {

using hubro::COperator;
using hubro::DecodeTransactionRecord;
using hubro::SetRecordOrdinals;
using hubro_test::RecordBuilder;

// Decoded builds the record's bytes, decodes them and sets the ordinals into a fresh format with
// the given operator, split text, the current time and the group name "Group", then formats the
// template; bytes is kept in a local so the decoded view has a live buffer.
std::string Decoded(const RecordBuilder& b, const std::string& templ, const std::string& split = "",
                    const COperator& op = {}) {
    support::CExtFormat fmt;
    const auto bytes = b.Build();
    SetRecordOrdinals(fmt, DecodeTransactionRecord(bytes), op, split, std::time(nullptr), "Group");
    return fmt.Format(templ);
}

// Only format byte 1 takes the float; any other, 0xFF included, reads the BCD with two decimals,
// so 0x1234 gives 12.34 and 0x99999999 gives 999999.99.
TEST(TransactionRecord, VolumeFromBcdOrFloatByFormatByte) {
    struct Case {
        uint8_t format;
        float floatVolume;
        uint32_t bcd;
        const char* expected;
    } cases[] = {
        {1, 7.5F, 0x1234, "7.50"},   // the float; the BCD is ignored
        {0, 7.5F, 0x1234, "12.34"},  // bytes 34 12 00 00
        {2, 7.5F, 0x1234, "12.34"}, {0xFF, 7.5F, 0x0, "0.00"}, {0, 0.0F, 0x99999999, "999999.99"},
    };
    for (const Case& c : cases) {
        RecordBuilder b;
        b.volumeFormat = c.format;
        b.floatVolume = c.floatVolume;
        b.dispensedBcd = c.bcd;
        EXPECT_EQ(Decoded(b, "%.2@09"), c.expected) << int(c.format);
    }
    RecordBuilder b;
    b.requestedBcd = 0x2550;
    EXPECT_EQ(Decoded(b, "%.2@08"), "25.50");
}

// With no operator, %@03 is the user number (0x0102 gives 258) and %@04 is empty; an operator's id
// and name replace both, and a zero user still prints as 0.
TEST(TransactionRecord, FieldsIntoOrdinals) {
    RecordBuilder b;
    b.user = 0x0102;
    b.tank = 7;
    b.sphere = 4;
    b.reel = 9;
    b.preselect = 0xFE;
    b.afterrun = 5;
    b.stop = 3;
    b.Job("WO1");
    EXPECT_EQ(Decoded(b, "%@02|%@03|%@04|%@05|%@06|%@07|%@0C|%@0D|%@0E|[%@30]|%@BR"),
              "4|258||9|7|WO1|5|254|3|[]|Group");
    EXPECT_EQ(Decoded(b, "%@99"), "\n");
    EXPECT_EQ(Decoded(b, "%@03|%@04", "", COperator{"E-77", "Ann"}), "E-77|Ann");
    b.user = 0;
    EXPECT_EQ(Decoded(b, "%@03|[%@04]"), "0|[]");
}

// %@27 is the text before the first split character and %@17 the rest, so A-B-C splits into A and
// B-C; with no split text %@17 is NA, and a leading split character as in -5 counts as missing.
TEST(TransactionRecord, JobTextEndsAtNulKeepsBlanksAndSplits) {
    struct Case {
        std::string job;
        std::string split;
        std::string expected;  // "%@07|%@27|%@17"
    } cases[] = {
        {"ABCDEFGHIJKLMNOP", "", "ABCDEFGHIJKLMNOP|ABCDEFGHIJKLMNOP|NA"},
        {"AB", "", "AB|AB|NA"},
        {"AB  ", "", "AB  |AB  |NA"},
        {"WO1234-3", "-", "WO1234-3|WO1234|3"},
        {"WO1234", "-", "WO1234|WO1234|Splitchar missing"},
        {"-5", "-", "-5|-5|Splitchar missing"},
        {"A-B-C", "-", "A-B-C|A|B-C"},
    };
    for (const Case& c : cases) {
        RecordBuilder b;
        b.Job(c.job);
        EXPECT_EQ(Decoded(b, "%@07|%@27|%@17", c.split), c.expected) << c.job;
    }
}

// When the split character is missing, %@27 falls back to the whole work order and a NOTFOUND line
// is logged.
TEST(TransactionRecord, NotFoundLineForMissingSplitText) {
    hubro_test::ScopedTestLog log;
    RecordBuilder b;
    b.Job("WO1234");
    EXPECT_EQ(Decoded(b, "%@27", "-"), "WO1234");
    EXPECT_TRUE(hubro_test::Contains(
        log.Lines(), "HubroS-FWT : Work order[WO1234] -> Splitchar[-] -> NOTFOUND"));
}

// tm_isdst of -1 lets mktime settle daylight saving, so the local reading comes back as 14:03:09;
// tm_year 124 and tm_mon 6 give 2024-07, and %@11 is the two-digit year.
TEST(TransactionRecord, DateAndTimeFromOneReading) {
    support::CExtFormat fmt;
    struct tm when {};
    when.tm_year = 124;
    when.tm_mon = 6;
    when.tm_mday = 1;
    when.tm_hour = 14;
    when.tm_min = 3;
    when.tm_sec = 9;
    when.tm_isdst = -1;
    const time_t t = mktime(&when);
    const auto bytes = RecordBuilder{}.Build();
    SetRecordOrdinals(fmt, DecodeTransactionRecord(bytes), {}, "", t, "");
    EXPECT_EQ(fmt.Format("%@10-%@12-%@13 %@14:%@15:%@16 %@11"), "2024-07-01 14:03:09 24");
}

// A record of 58 bytes is too short to decode and throws MsgError.
TEST(TransactionRecord, ShortRecordIsRefused) {
    const std::vector<uint8_t> bytes(58, 0);
    EXPECT_THROW(DecodeTransactionRecord(bytes), support::MsgError);
}

}  // namespace
