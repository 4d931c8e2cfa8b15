/*
 * Reads the mail password and writes its coded form into the settings file's [MailService]
 * Password. Run checks the target before asking, so a wrong path fails without any typing.
 * ReadPassword then takes one line from a pipe or file, or two entries with echo off from a
 * terminal. StorePassword codes the password, checks the coded length and writes it. EchoOff and
 * the signal handler share the saved terminal settings through two globals, so an interrupt still
 * puts echo back. Each copy of the password is wiped once used.
 */
#include "tools/mailpassword/mail_password.h"

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ini/ini.h"
#include "services/messaging/password_codec.h"

namespace mailpassword {
namespace {

// A line longer than this fails as "too long" rather than being cut to another password.
constexpr size_t kMaxLine = 4096;

// The terminal's settings while echo is off, for the signal handler to put back.
termios g_saved{};
// -1 while no settings are saved; both restorers act only when it is set.
int g_savedFd = -1;

// After restoring, the default action is put back and the signal raised again, so the process
// still ends by that signal.
void RestoreAndDie(int signal) {
    if (g_savedFd >= 0) ::tcsetattr(g_savedFd, TCSAFLUSH, &g_saved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// One line without its end; false at the end of the input before any character or on
// an error.
bool ReadLine(int in, std::string* line, std::string* error) {
    line->clear();
    bool any = false;
    for (;;) {
        char c = 0;
        // One byte per read leaves everything after the newline unread on the descriptor.
        const ssize_t n = ::read(in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::string("cannot read the password: ") + strerror(errno);
            return false;
        }
        if (n == 0) break;
        any = true;
        // An empty line still counts as input: it returns true with "", and ReadPassword rejects
        // it.
        if (c == '\n') break;
        if (line->size() >= kMaxLine) {
            *error = "the password is too long";
            return false;
        }
        *line += c;
    }
    // Drops the CR of a CR LF ending.
    if (!line->empty() && line->back() == '\r') line->pop_back();
    if (!any) *error = "no password given";
    return any;
}

class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        // If the settings cannot be read, nothing is saved or changed and On() stays false.
        if (::tcgetattr(fd, &g_saved) != 0) return;
        termios quiet = g_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter key, so the next prompt starts on its own line.
        quiet.c_lflag |= ECHONL;
        // Published before the handlers and the switch, so a signal arriving once echo is off
        // finds the settings to put back.
        g_savedFd = fd;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, RestoreAndDie);
        on_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (g_savedFd >= 0) ::tcsetattr(fd_, TCSAFLUSH, &g_saved);
        g_savedFd = -1;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
    }
    bool On() const { return on_; }

private:
    int fd_;
    bool on_ = false;
};

// "" when the file is there and this user may write it.
std::string CheckTarget(const std::string& iniPath) {
    struct stat st {};
    if (::stat(iniPath.c_str(), &st) != 0) return iniPath + ": " + strerror(errno);
    if (!S_ISREG(st.st_mode)) return iniPath + ": not a file";
    if (::access(iniPath.c_str(), W_OK) != 0)
        return "cannot write " + iniPath + ": " + strerror(errno) + " (run it as root)";
    return "";
}

}  // namespace

bool ReadPassword(int in, std::ostream& prompt, std::string* password, std::string* error) {
    // From a pipe or file there is no second entry to compare.
    if (!::isatty(in)) {
        if (!ReadLine(in, password, error)) return false;
    } else {
        EchoOff quiet(in);
        if (!quiet.On()) {
            *error = std::string("cannot switch the terminal's echo off: ") + strerror(errno);
            return false;
        }
        std::string again;
        prompt << "Mail password: " << std::flush;
        if (!ReadLine(in, password, error)) return false;
        prompt << "Again: " << std::flush;
        const bool read = ReadLine(in, &again, error);
        const bool same = read && again == *password;
        // The second entry is wiped whether or not it matched.
        notifex::WipeSecret(again);
        if (!read) return false;
        if (!same) {
            // On a mismatch the caller is left with no password.
            notifex::WipeSecret(*password);
            *error = "the two entries differ; nothing was changed";
            return false;
        }
    }
    if (password->empty()) {
        *error = "no password given";
        return false;
    }
    return true;
}

std::string StorePassword(const std::string& iniPath, const std::string& clear) {
    // Checked again so that StorePassword called alone also refuses a missing or read-only file.
    if (std::string error = CheckTarget(iniPath); !error.empty()) return error;
    std::string stored = notifex::EncodePassword(clear);
    // The limit applies to the coded form, which can be longer than the clear one.
    if (stored.size() > kMaxStoredLength) {
        notifex::WipeSecret(stored);
        return "the password is too long: its coded form takes " + std::to_string(stored.size()) +
               " characters, the messaging service reads " + std::to_string(kMaxStoredLength);
    }
    const bool written = platform::Ini::WriteString("MailService", "Password", stored, iniPath);
    // Wiped whether or not the write succeeded.
    notifex::WipeSecret(stored);
    if (!written) return "cannot write " + iniPath;
    return "";
}

int Run(const std::vector<std::string>& args, const std::string& defaultIni, int in,
        std::ostream& err) {
    // More than one argument, or one that is empty or starts with '-', shows the usage.
    if (args.size() > 1 || (args.size() == 1 && (args[0].empty() || args[0][0] == '-'))) {
        err << "usage: mailpassword [NOTIFEX_INI]\n"
               "Asks for the mail password and stores it coded in [MailService] Password of\n"
               "NOTIFEX_INI (default "
            << defaultIni << "), keeping the file's owner and mode.\n";
        return kUsage;
    }
    const std::string ini = args.empty() ? defaultIni : args[0];
    // A wrong path is told before the password is asked.
    std::string error = CheckTarget(ini);
    if (!error.empty()) {
        err << "mailpassword: " << error << "\n";
        return kFailed;
    }
    std::string password;
    if (!ReadPassword(in, err, &password, &error)) {
        err << "mailpassword: " << error << "\n";
        return kFailed;
    }
    error = StorePassword(ini, password);
    // Wiped before the error check, so it is cleared on every path.
    notifex::WipeSecret(password);
    if (!error.empty()) {
        err << "mailpassword: " << error << "\n";
        return kFailed;
    }
    // Installed, the default is the program folder's link; the file written is the
    // settings folder's, the one the administrator knows.
    char resolved[PATH_MAX];
    err << "mailpassword: the mail password is stored in "
        << (::realpath(ini.c_str(), resolved) ? std::string(resolved) : ini) << "\n";
    return kWritten;
}

}  // namespace mailpassword
