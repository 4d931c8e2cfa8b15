#pragma once
// A command or layout file that cannot be used, with the file and the place in it named,
// so that whoever edits the report files sees at once what to mend.

#include <stdexcept>
#include <string>

namespace manager::reports {

class CReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace manager::reports
