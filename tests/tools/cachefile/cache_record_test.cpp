/*
 * Tests the cache record line and the Trid: FormatCacheLine joins the 13 leading fields, a Trid, a
 * spare field and an error text with commas, and ParseCacheLine splits such a line back into a
 * CacheRecord. The parse drops the spare field and keeps every later comma in ErrorText, so an
 * error text may hold commas. FormatTrid builds an 18-digit id from a local time and a tick, and
 * UniqueTrid raises its last four digits past ids already taken.
 */
#include "tools/cachefile/cache_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "tools/cachefile/trid.h"

namespace cachefile {
namespace {

const LeadingFields kFields = {"17", "J4711",    "240131", "235959", "U1",   "Smith", "R3",
                               "T2", "Oil 5W30", "P-100",  "4.50",   "5.00", "1"};

// A record from its texts in line order; the missing ones stay empty.
CacheRecord Rec(std::initializer_list<const char*> texts) {
    CacheRecord r;
    // Pointers in line order, so the i-th text fills the i-th field and any texts not given leave
    // the rest empty.
    std::string* const fields[] = {&r.TransNo,  &r.JobNo,   &r.Date,   &r.Time,      &r.UserID,
                                   &r.UserName, &r.ReelNo,  &r.TankNo, &r.FluidName, &r.FluidPartNo,
                                   &r.DVolume,  &r.RVolume, &r.Status, &r.Trid,      &r.ErrorText};
    size_t i = 0;
    for (const char* t : texts) *fields[i++] = t;
    return r;
}

TEST(CacheFileRecord, LineLayoutAndParsing) {
    const struct {
        const char* name;
        std::string line;
        CacheRecord expected;
    } cases[] = {
        {"full line",
         FormatCacheLine(kFields, "202401312359590123", "", "Host down, retry later, code 7"),
         Rec({"17", "J4711", "240131", "235959", "U1", "Smith", "R3", "T2", "Oil 5W30", "P-100",
              "4.50", "5.00", "1", "202401312359590123", "Host down, retry later, code 7"})},
        {"spare field dropped", "1,2,3,4,5,6,7,8,9,10,11,12,1,202401010000000001,spare,err",
         Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "1",
              "202401010000000001", "err"})},
        {"no comma: all in TransNo", "just one text", Rec({"just one text"})},
        {"empty line", "", Rec({})},
        {"fewer fields", "1,2,3", Rec({"1", "2", "3"})},
        {"ends after Trid", "1,2,3,4,5,6,7,8,9,10,11,12,0,T",
         Rec({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "0", "T"})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseCacheLine(c.line), c.expected) << c.name;
    }
    // The spare field is empty, hence the two commas after the Trid; the error text's comma is
    // written as it stands.
    EXPECT_EQ(FormatCacheLine(kFields, "202401312359590123", "", "e,f"),
              "17,J4711,240131,235959,U1,Smith,R3,T2,Oil 5W30,P-100,4.50,5.00,1,"
              "202401312359590123,,e,f");
}

// Commas in leading fields become ';', and each CR or LF becomes a space, so the line stays one
// line with its field count unchanged.
TEST(CacheFileRecord, CommasAndLineBreaksCannotForgeFields) {
    LeadingFields fields = kFields;
    fields[5] = "Smith, John";  // UserName
    fields[8] = "Oil\r\n5W30";  // FluidName
    fields[12] = "1\n";         // Status
    const std::string line = FormatCacheLine(fields, "T", "a,b\r", "Bad, very bad\r\nline two");
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    const CacheRecord r = ParseCacheLine(line);
    EXPECT_EQ(r.UserName, "Smith; John");
    EXPECT_EQ(r.FluidName, "Oil  5W30");
    // FluidPartNo still sits in its own place, so the line break in FluidName did not shift the
    // fields.
    EXPECT_EQ(r.FluidPartNo, "P-100");
    EXPECT_EQ(r.Status, "1 ");
    EXPECT_EQ(r.Trid, "T");
    EXPECT_EQ(r.ErrorText, "Bad, very bad  line two");
}

TEST(CacheFileTrid, EighteenDigitsFromLocalTimeAndTick) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
    // Fourteen digits from the time, then the tick modulo 1000 in four digits: 123456789 gives
    // 0789, and 1000 gives 0000.
    EXPECT_EQ(FormatTrid(t, 123456789), "202401312359580789");
    EXPECT_EQ(FormatTrid(t, 5), "202401312359580005");
    EXPECT_EQ(FormatTrid(t, 1000), "202401312359580000");
}

TEST(CacheFileTrid, RaisesTheLastFourDigitsUntilFree) {
    const std::set<std::string> used = {"202401312359580998", "202401312359580999",
                                        "202401312359581000"};
    auto taken = [&](std::string_view id) { return used.count(std::string(id)) != 0; };
    EXPECT_EQ(UniqueTrid("202401312359580997", taken), "202401312359580997");
    // 0998, 0999 and 1000 are taken, so the first free one is 1001.
    EXPECT_EQ(UniqueTrid("202401312359580998", taken), "202401312359581001");
    // With every id taken the last four digits cannot rise past 9999, and the answer is empty.
    EXPECT_EQ(UniqueTrid("202401312359589999", [](std::string_view) { return true; }), "");
}

}  // namespace
}  // namespace cachefile
