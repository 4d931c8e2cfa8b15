// A scheduled recipient's TimeSchedule as the database holds it: any text
// reads as at most four signed 8-bit fields, the same with any separator,
// and is due at a time only when the time has the fields its kind needs.
//
// Input: the schedule text, then (after a 0xFF) bytes for a time.

#include <ctime>
#include <string>

#include "fuzz/fuzz_support.h"
#include "services/messaging/schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t cut = bytes.find('\xFF');
    const std::string text = bytes.substr(0, cut);
    fuzz::Input in(data + (cut == std::string::npos ? size : cut + 1),
                   cut == std::string::npos ? 0 : size - cut - 1);

    const notifex::ScheduleFields fields = notifex::ParseSchedule(text);
    for (const auto& field : fields) {
        if (field) FUZZ_CHECK(*field >= -128 && *field <= 127, "a field beyond 8 bits");
    }
    std::string colons = text;
    for (char& c : colons) {
        if (c == '%' || c == ' ') c = ':';
    }
    FUZZ_CHECK(notifex::ParseSchedule(colons) == fields, "the separators are not alike");

    std::tm t{};
    t.tm_mon = static_cast<int>(in.Below(12));
    t.tm_mday = static_cast<int>(in.Below(31)) + 1;
    t.tm_hour = static_cast<int>(in.Below(24));
    t.tm_min = static_cast<int>(in.Below(60));
    t.tm_wday = static_cast<int>(in.Below(7));
    if (notifex::IsDue(fields, t)) {
        FUZZ_CHECK(fields[2] && *fields[2] == t.tm_hour && fields[3] && *fields[3] == t.tm_min,
                   "due without its hour and minute");
    }
    return 0;
}
