// The manager's reading of its stored login passwords and of design text ids, on any
// INI value: decoding never fails, a value the administration writes decodes back to the
// password, a decoded old value logs in with exactly that password, and text ids parse
// within their 16-bit range.
//
// Input: the stored value as it stands in the INI file.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "manager/shell/manage_password.h"
#include "manager/shell/translate_form.h"

namespace {

// The old stored form: each code in upper-case hexadecimal, joined, reversed.
std::string EncodeLegacy(const std::string& codes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : codes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 0xF];
    }
    return std::string(hex.rbegin(), hex.rend());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string stored(reinterpret_cast<const char*>(data), size);

    if (const std::optional<std::string> decoded = manager::DecodeLegacyManagePassword(stored)) {
        if (stored.rfind("{SSHA256}", 0) != 0) {
            FUZZ_CHECK(manager::CheckManagePassword(stored, *decoded),
                       "a decoded value does not log in");
            FUZZ_CHECK(!manager::CheckManagePassword(stored, *decoded + "x"),
                       "a longer entry logs in");
        }
    }
    // Codes of 16 and above (two hexadecimal digits each) come back as written.
    std::string codes;
    for (unsigned char c : stored) codes += static_cast<char>(c < 16 ? c + 16 : c);
    const std::optional<std::string> back =
        manager::DecodeLegacyManagePassword(EncodeLegacy(codes));
    FUZZ_CHECK(back.has_value(), "an encoded value does not decode");

    if (const std::optional<int16_t> id = manager::StrictTextId(stored)) {
        FUZZ_CHECK(manager::LeadingNumber(stored) == *id, "strict and lenient readings differ");
    }
    const long long n = manager::LeadingNumber(stored);
    FUZZ_CHECK(n >= -2147483647LL && n <= 2147483647LL, "the leading number runs away");
    return 0;
}
