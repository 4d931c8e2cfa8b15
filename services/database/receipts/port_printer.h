// Receipt output to a COMn:/LPTn: port: the name goes through the [Ports] map
// of the system INI file and only such names are opened.
#pragma once

#include <string>
#include <string_view>

namespace platform {
class Event;
}

namespace receipts {

struct PortWriteResult {
    enum Kind { kDone, kNotFound, kFileError } kind = kDone;
    int cause = 0;  // the file-error cause number when kFileError
};

// The cause text of a file-error cause number.
const char* FileErrorCauseText(int cause);
// The cause number of an errno value.
int FileErrorCause(int err);

// Opens the port's device (O_NOCTTY, the tty's own output processing off),
// writes `text` up to its first zero byte with each LF written as CR LF, and
// closes it. A stop event that is set ends a blocked write as a file error.
PortWriteResult WriteReceiptToPort(const std::string& port, std::string_view text, const std::string& systemIni,
                                   platform::Event* stop);

}  // namespace receipts
