// mailpassword: asks for the mail password and stores it in [MailService] Password of the
// messaging service's settings file (Notifex.ini), in the coded form its settings dialog
// writes, keeping the file's owner, mode and every other line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace mailpassword {

inline constexpr int kWritten = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// The service reads a setting's first 254 characters: a longer coded password would
// come back cut, as another password.
inline constexpr size_t kMaxStoredLength = 254;

// Reads the password from the descriptor: from a terminal it is asked twice without
// echo (prompts on `prompt`), the terminal's settings put back afterwards; from a pipe
// or file it is the first line. False with *error set when there is none, the two
// entries differ or the input fails.
bool ReadPassword(int in, std::ostream& prompt, std::string* password, std::string* error);

// Stores the coded password in the file; "" when done, else what went wrong. The file
// must exist: a missing one is a wrong path, not a new settings file.
std::string StorePassword(const std::string& iniPath, const std::string& clear);

// The command: `mailpassword [NOTIFEX_INI]`, the default being defaultIni.
int Run(const std::vector<std::string>& args, const std::string& defaultIni, int in, std::ostream& err);

}  // namespace mailpassword
