// Helpers of the receipt and forwarding tests: a log of the test's own with
// every category on, and a transaction's ordinals as the handler sets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/ext_format.h"
#include "tests/fixtures/test_files.h"
#include "tests/services/database/hubro_test_support.h"

namespace receipts_test {

using support_test::TempDir;

// The database service tests' own log, with a count of the lines that hold a text.
class TestLog : public hubro_test::ScopedTestLog {
public:
    int Count(std::string_view text) const {
        return static_cast<int>(support_test::CountContaining(Lines(), text));
    }
};

// Transaction 42 of reel 7 in sphere 1, 1 July 2024 14:03:09.
inline support::CExtFormat Transaction42() {
    support::CExtFormat f;
    f.SetLong("01", 42);
    f.SetString("02", "1");
    f.SetString("03", "1001");
    f.SetString("04", "Ann Smith");
    f.SetString("05", "7");
    f.SetString("06", "3");
    f.SetString("07", "WO7-2");
    f.SetDouble("08", 20.0);
    f.SetDouble("09", 12.5);
    f.SetDouble("0C", 0.0);
    f.SetDouble("0D", 0.0);
    f.SetLong("0E", 0);
    f.SetDateTimeText("240701", "140309");
    f.SetString("17", "2");
    f.SetString("21", "Engine Oil");
    f.SetDouble("22", 100.0);
    f.SetString("23", "P-500");
    f.SetString("27", "WO7");
    f.SetString("30", "");
    f.SetDouble("31", 37.5);
    f.SetString("99", "\n");
    f.SetString("BR", "Vantor");
    return f;
}

}  // namespace receipts_test
