// mailpassword: stores the messaging service's mail password in its settings file.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/fs/paths.h"
#include "platform/log/log_hook.h"
#include "tools/mailpassword/mail_password.h"

namespace {

// The settings writer's reasons reach the user.
void ToStderr(char, const char* text) { std::cerr << "mailpassword: " << text << "\n"; }

}  // namespace

int main(int argc, char** argv) {
    platform::SetLogHook(&ToStderr);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return mailpassword::Run(args, platform::ExecutableDir() + "Notifex.ini", STDIN_FILENO, std::cerr);
}
