#pragma once
// The report pictures' files: "Headlogo.bmp" and the foot logos beside the manager (its
// start folder), "Company.ico" in the program folder above it; never the working folder.
// A file counts as present when it is a regular file of that name or, where none has
// exactly that name, the one regular file whose name matches it ignoring case (the
// pictures come from Windows installations, where case never mattered).

#include <QImage>
#include <optional>
#include <string>

namespace manager::reports {

std::optional<std::string> FindPresentFile(const std::string& folder, const std::string& name);

}  // namespace manager::reports
