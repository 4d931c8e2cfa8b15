// The judgement of a script line whose rows the server's driver does not announce, on any
// bytes: it does not fail, and blanks, parentheses or a plain comment before a statement
// do not change it, as they do not change what the driver and the server make of it.
//
// Input: one statement.

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/odbc/unannounced_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const bool alone = platform::odbc::ReturnsUnannouncedRows(bytes);
    FUZZ_CHECK(platform::odbc::ReturnsUnannouncedRows(" \t/* note */ (" + bytes) == alone,
               "a comment before [" + bytes + "] changed its judgement");
    return 0;
}
