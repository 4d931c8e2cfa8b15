// The connection-text reader and the server-number rewriter on any bytes: neither
// fails, a value written braced reads back as written, dropping blank user ids and
// passwords leaves the other attributes as they were, and a rewritten number is the
// same number.
//
// Input: a connection text; the first line, when there is one, is also a key.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/odbc/connection_text.h"
#include "platform/odbc/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string key = bytes.substr(0, bytes.find('\n'));
    (void)platform::odbc::ConnectionTextValue(bytes, key);
    const auto dsn = platform::odbc::ConnectionTextValue(bytes, "DSN");

    // Dropping blank user ids and passwords leaves the other attributes as they read.
    const std::string kept = platform::odbc::WithoutBlankAttributes(bytes, {"UID", "PWD"});
    FUZZ_CHECK(kept.size() <= bytes.size(), "dropping attributes made the text longer");
    FUZZ_CHECK(platform::odbc::ConnectionTextValue(kept, "DSN") == dsn,
               "dropping blank attributes changed another one");
    for (const char* key : {"UID", "PWD"}) {
        const auto value = platform::odbc::ConnectionTextValue(kept, key);
        FUZZ_CHECK(!value || value->find_first_not_of(' ') != std::string::npos,
                   "a blank attribute was left");
    }

    // A braced value survives whatever follows it.
    if (platform::odbc::CanBraceValue(bytes)) {
        const std::string text = "DRIVER=x;PWD=" + platform::odbc::BracedValue(bytes) + ";UID=u";
        const auto value = platform::odbc::ConnectionTextValue(text, "PWD");
        FUZZ_CHECK(value && *value == bytes, "a braced value did not read back");
        FUZZ_CHECK(platform::odbc::ConnectionTextValue(text, "UID") == std::string("u"),
                   "a braced value swallowed the next key");
    }

    // The rewritten text of a number is the same number at 15 significant digits.
    const std::string number = platform::odbc::SqliteNumberText(bytes);
    double before = 0, after = 0;
    const char* first = bytes.data() + (!bytes.empty() && bytes[0] == '+' ? 1 : 0);
    const auto a = std::from_chars(first, bytes.data() + bytes.size(), before);
    const auto b = std::from_chars(number.data(), number.data() + number.size(), after);
    if (a.ec == std::errc() && a.ptr == bytes.data() + bytes.size() && std::isfinite(before)) {
        FUZZ_CHECK(b.ec == std::errc() && b.ptr == number.data() + number.size(),
                   "[" + bytes + "] became the non-number [" + number + "]");
        FUZZ_CHECK(std::fabs(after - before) <= std::max(std::fabs(before) * 1e-14, 1e-300),
                   "[" + bytes + "] became [" + number + "]");
    } else if (a.ec != std::errc() || a.ptr != bytes.data() + bytes.size()) {
        FUZZ_CHECK(number == bytes, "a non-number changed: [" + bytes + "] -> [" + number + "]");
    }
    return 0;
}
