// A printer module's record turned into the formatter's values: the job's
// split, the date and time rule, the operator's name from the module's list,
// and the reply texts the requests read.

#include "services/docking/qa_conversion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "engineclient/bus_frame.h"
#include "platform/com/engine_interfaces.h"
#include "platform/com/unknown.h"
#include "docking_test_support.h"
#include "services/docking/qa_requests.h"
#include "tests/support/scoped_test_log.h"

namespace {

using docking_test::Module;
using docking_test::Record;
using support_test::Contains;

// Joins the six date and time fields into one text, so each case compares a single string such as
// 2024-03-05 08:01:00.
constexpr char kDateTime[] = "%@10-%@12-%@13 %@14:%@15:%@16";

class QaConversionTest : public ::testing::Test {
protected:
    // Every conversion uses the fluid name HYDRO 46 and the test's INI file; now is passed through
    // for the PC-time rule, and the tests that do not use that rule leave it at 0.
    support::CExtFormat Convert(const docking::CQaRecord& record,
                                const docking::CQaModuleState& module, time_t now = 0) {
        support::CExtFormat fmt;
        docking::ConvertQaTransaction(fmt, module, record, "HYDRO 46", ini_.Path(), now);
        return fmt;
    }

    support_test::ScopedTestLog log_;
    docking_test::ServiceIni ini_;
};

TEST_F(QaConversionTest, JobTextSplitsIntoWorkOrderAndLine) {
    struct Case {
        const char* splitChar;
        const char* job;
        const char* workOrder;  // 07
        const char* line;       // 17
    };
    // In the last case, 12--3 splits at the first '-': the work order is 12 and the line starts
    // one character later, so the second '-' stays in the line as -3. With an empty split text,
    // the whole job becomes the work order and the line is NA.
    const Case cases[] = {
        {"/", "1234/2", "1234", "2"},
        {"/", "1234", "", "1234"},  // not found: no work order, the whole text as the line
        {"", "", "", "NA"},
        {"", "1234/2", "1234/2", "NA"},
        {"--", "12--3", "12", "-3"},  // the line starts after the split text's first character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.splitChar) + " " + c.job);
        ini_.Set("SplitChar", c.splitChar);
        // Each case reads the SplitChar value written just before it, so the setting is read at
        // conversion time.
        const support::CExtFormat fmt = Convert(Record(7, c.job), Module());
        EXPECT_EQ(fmt.Format("%@07"), c.workOrder);
        EXPECT_EQ(fmt.Format("%@17"), c.line);
    }
}

TEST_F(QaConversionTest, RecordValuesAndTheOperatorFromTheModulesList) {
    // The third entry is given false, and its employee 43 is reported as not found, the same as 0
    // and 7, which are not in the list at all.
    const auto module = Module({{0, 41, "OTHER"}, {3, 42, "ABCDEFGH"}, {4, 43, "UNUSED", false}});
    struct Case {
        uint16_t employee;
        const char* name;
    };
    for (const Case c : {Case{42, "ABCDEFGH"}, Case{43, "User not found"},
                         Case{0, "User not found"}, Case{7, "User not found"}}) {
        SCOPED_TRACE(c.employee);
        const support::CExtFormat fmt = Convert(Record(7, "WO", c.employee), module);
        EXPECT_EQ(fmt.Format("%@04"), c.name);
        EXPECT_EQ(fmt.Format("%@03"), std::to_string(c.employee));
    }
    // Fields 05 and 06 echo the last two record arguments, 5 and 3. The values 15.00 and 12.34 are
    // not passed here, so they come from Record's own values.
    const support::CExtFormat fmt = Convert(Record(7, "WO", 42, 3, 5), module);
    EXPECT_EQ(fmt.Format("%@01|%@05|%@06|%@21|%.2@08|%.2@09|%@BR"),
              std::string("7|5|3|HYDRO 46|15.00|12.34|") + BrandGetProductGroupName());
    EXPECT_EQ(fmt.Format("%@99"), "\n");
}

TEST_F(QaConversionTest, DateAndTimeFromTheModuleOrTheRule) {
    struct Case {
        const char* what;
        uint32_t moduleTime;
        const char* expected;
        const char* logged;
    };
    // Module time is read as UTC seconds: 1709625660 is 2024-03-05 08:01:00, and the log shows
    // two-digit years. Zero is treated as empty. A moment in 1980, or in 2100 or later, would
    // print a two-digit year that reads as another century, so it is replaced by the fixed
    // 2016-01-01 08:00:00.
    const Case cases[] = {
        {"module time", 1709625660, "2024-03-05 08:01:00",
         "t-2000:   -> TransNo[9] Date[240305] Time[080100]"},
        {"the last second of 2099", 4102444799u, "2099-12-31 23:59:59",
         "t-2000:   -> TransNo[9] Date[991231] Time[235959]"},
        {"empty: the fixed date", 0, "2016-01-01 08:00:00", nullptr},
        {"1980 would read as 2080", 315532800, "2016-01-01 08:00:00", nullptr},
        {"2100 would read as 2000", 4102444800u, "2016-01-01 08:00:00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        docking::CQaRecord r = Record(9);
        r.moduleTime = c.moduleTime;
        // Only lines logged by this case's conversion are checked, so earlier cases cannot satisfy
        // or break the log expectations.
        const size_t before = log_.Lines().size();
        const support::CExtFormat fmt = Convert(r, Module());
        EXPECT_EQ(fmt.Format(kDateTime), c.expected);
        const auto all = log_.Lines();
        const std::vector<std::string> lines(all.begin() + static_cast<long>(before), all.end());
        if (c.logged) {
            EXPECT_TRUE(Contains(lines, c.logged));
            EXPECT_FALSE(Contains(lines, "DateTime is"));
        } else {
            EXPECT_TRUE(
                Contains(lines, ".-2000: QA410   -> TransNo[9] DateTime is empty or invalid."));
            EXPECT_TRUE(Contains(
                lines,
                ".-2000: QA410   -> TransNo[9] DateTime is set to Date[160101] Time[080000]."));
        }
    }
}

// The PC's local time, under a zone one hour east of UTC in winter.
TEST_F(QaConversionTest, EmptyTimeTakesThePcsLocalTime) {
    // TZ is saved because setenv changes it for the whole process; it is restored before the
    // assertion, so a failure cannot leak the zone into later tests.
    const char* old = std::getenv("TZ");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    ini_.Set("PcTime", "1");
    docking::CQaRecord r = Record();
    r.moduleTime = 0;
    // 12:00 UTC on this winter date is 13:00 in the one-hour-east zone, which is the PC local time
    // the record must take.
    const support::CExtFormat fmt = Convert(r, Module(), 1705320000);  // 2024-01-15 12:00:00 UTC
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(fmt.Format(kDateTime), "2024-01-15 13:00:00");
}

// The text starts at from and stops at a NUL or before the last byte counted by the length byte.
// In the checksum case, bytes 3 to 8 give QA410X and the final 0x77 is left out. A start past the
// data gives an empty text.
TEST(QaReplyTextTest, TextEndsAtItsNulOrTheLastDataByte) {
    struct Case {
        const char* what;
        std::vector<uint8_t> reply;  // length byte set from the size
        size_t from;
        const char* text;
    };
    const Case cases[] = {
        {"NUL", {0, 0, 0, 'Q', 'A', '4', '1', '0', 0, 'X', 0}, 3, "QA410"},
        {"checksum follows", {0, 0, 0, 'Q', 'A', '4', '1', '0', 'X', 0x77}, 3, "QA410X"},
        {"nothing after the header", {0, 0, 0, 0x55}, 3, ""},
        {"shorter than the start", {0, 0, 0, 'A', 0x55}, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        docking::ReplyBuffer reply{};
        std::copy(c.reply.begin(), c.reply.end(), reply.begin());
        // The length byte is written after the copy, so it always equals the case's total size,
        // header included.
        reply[2] = static_cast<uint8_t>(c.reply.size());
        EXPECT_EQ(docking::ReplyText(reply.data(), c.from), c.text);
    }
}

// A module whose type read is answered with the body given.
class TypeReplyEngine final : public platform::ComObject<TypeReplyEngine, platform::IEngineLink> {
public:
    explicit TypeReplyEngine(std::string body) : body_(std::move(body)) {}
    platform::HRESULT MapAddress(uint32_t, uint32_t, platform::IEngineSink*) override {
        return platform::S_OK;
    }
    // Ignores the request and answers every transaction with the same body, framed by
    // BuildReplyFrame; the frame's size becomes the reply length.
    platform::HRESULT Transact(uint8_t, const uint8_t*, uint8_t* replyLength,
                               uint8_t* reply) override {
        const size_t n = BuildReplyFrame(reply, reinterpret_cast<const uint8_t*>(body_.data()),
                                         body_.size());
        *replyLength = static_cast<uint8_t>(n);
        return platform::S_OK;
    }
    platform::HRESULT GetModuleStatus(uint32_t, platform::ModuleStatusWords*) override {
        return platform::E_FAIL;
    }
    platform::HRESULT ListModules(uint32_t, uint32_t* count, platform::ModuleListEntry*) override {
        *count = 0;
        return platform::S_OK;
    }

private:
    std::string body_;
};

// Trailing zeros end the name, a full 16 bytes is kept whole, and a 245-byte body is cut to its
// first 16 bytes. Identify returns 0 here and fills the name; IdentifyModule returns the name, and
// both must agree.
TEST(QaIdentifyTest, TheTypeNameIsAtMostTheSixteenBytesOfTheTypeField) {
    const struct {
        std::string body;
        const char* name;
    } cases[] = {
        {std::string("QA410\0\0\0\0\0\0\0\0\0\0\0", 16), "QA410"},
        {"QA411-EXTENDEDXY", "QA411-EXTENDEDXY"},
        // A reply as long as a frame, without a zero byte.
        {"QA410" + std::string(240, 'X'), "QA410XXXXXXXXXXX"},
    };
    for (const auto& c : cases) {
        auto engine = platform::MakeCom<TypeReplyEngine>(c.body);
        std::string name;
        ASSERT_EQ(docking::Identify(engine.Get(), 0x2000, name), 0);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(docking::IdentifyModule(engine.Get(), 0x2000), c.name);
    }
}

}  // namespace
