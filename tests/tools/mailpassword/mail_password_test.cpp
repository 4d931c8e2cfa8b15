// mailpassword as an installer runs it: the password piped in or typed on a terminal
// without echo, stored coded as the settings dialog stores it, the file otherwise kept.

#include "tools/mailpassword/mail_password.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/ini/ini.h"
#include "services/messaging/password_codec.h"
#include "tests/fixtures/test_files.h"

namespace {

using support_test::ReadFile;
using support_test::WriteFile;

// The installed program, which the tests run as a separate process.
const std::string kProgram = VANTOR_DIST_DIR "/mailpassword";

// The file holds a second Password key under [TankProbe]. The tests can then see that only the
// MailService value changes, while comments, order and every other line are written back as they
// were.
const std::string kNotifexIni =
    "; The messaging service's settings\n"
    "[Log]\n"
    "FileName=/var/log/vantor/Notifex.log\n"
    "[MailService]\n"
    "SmtpServer=mail.example.com\n"
    "Password=%111%108%100%0\n"
    "UserName=workshop\n"
    "[TankProbe]\n"
    "Password=%49%0\n";

// status stays at -1 when the pipes or the terminal could not be set up, because those paths
// return {}.
struct Outcome {
    int status = -1;
    std::string output;  // stdout and stderr
};

// The pointers point into args, so args must outlive the returned vector. A null pointer ends the
// list, as execv requires.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Reads everything from fd until the other side is gone, answering `prompts` in turn
// with `answers` when the text so far ends with them.
std::string Converse(int fd, const std::vector<std::string>& prompts,
                     const std::vector<std::string>& answers) {
    std::string output;
    size_t next = 0;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // Ten seconds with no output, or a poll error, ends the conversation just as end of file
        // does.
        if (::poll(&p, 1, 10000) <= 0) break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        output.append(buffer, static_cast<size_t>(n));
        // An answer is sent only when all output so far ends with the next prompt. A prompt split
        // across two reads still matches once its last part arrives. answers needs an entry for
        // each prompt.
        if (next < prompts.size() && output.size() >= prompts[next].size() &&
            output.compare(output.size() - prompts[next].size(), std::string::npos,
                           prompts[next]) == 0) {
            const std::string& a = answers[next++];
            if (::write(fd, a.data(), a.size()) != static_cast<ssize_t>(a.size())) break;
        }
    }
    return output;
}

int Wait(pid_t child) {
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // An exit status comes back as it is, a death by signal as 128 plus the signal number, and a
    // failed waitpid as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The program with `input` on a pipe as its standard input.
Outcome RunPiped(std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv = Argv(args);
    int in[2], out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the executed program. The copies that dup2
    // makes on 0, 1 and 2 lack that flag, so the program keeps them.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const ssize_t written = ::write(in[1], input.data(), input.size());
    (void)written;  // a program that ends early reads less; its output tells why
    ::close(in[1]);
    Outcome o;
    // The parent closed its write end of out, so reading reaches end of file once the child and
    // anything it started have closed theirs.
    o.output = Converse(out[0], {}, {});
    ::close(out[0]);
    o.status = Wait(child);
    return o;
}

// The program on a terminal of its own, answering its prompts as a user types.
Outcome RunOnTerminal(std::vector<std::string> args, const std::vector<std::string>& typed) {
    args.insert(args.begin(), kProgram);
    std::vector<char*> argv = Argv(args);
    // The slave's name is taken before fork, so all the child has to do is open it.
    platform::UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0) return {};
    char name[128];
    if (::ptsname_r(master.Get(), name, sizeof name) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // After setsid the child leads a new session with no terminal, so opening the slave makes
        // it the controlling terminal. Exit code 126 tells that this open failed, and 127 that
        // execv failed.
        const int slave = ::open(name, O_RDWR);
        if (slave < 0) ::_exit(126);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    Outcome o;
    o.output = Converse(master.Get(), {"Mail password: ", "Again: "}, typed);
    o.status = Wait(child);
    return o;
}

class MailPasswordProgram : public ::testing::Test {
protected:
    // Each call rewrites the file as kNotifexIni with mode 0600, so a test calls it again to start
    // each case from the same file.
    void SetUp() override {
        WriteFile(ini_, kNotifexIni);
        ASSERT_EQ(::chmod(ini_.c_str(), 0600), 0);
    }
    // The password as the mail back-end gets it.
    std::string Stored() const {
        // Decodes the MailService password, read with an empty default and a limit of 255
        // characters.
        return notifex::DecodePassword(
            platform::Ini::GetString("MailService", "Password", "", ini_, 255));
    }
    // The MailService line comes first in the text, so find replaces that one and leaves
    // TankProbe's line alone.
    std::string WithPassword(const std::string& coded) const {
        std::string text = kNotifexIni;
        const std::string old = "Password=%111%108%100%0";
        text.replace(text.find(old), old.size(), "Password=" + coded);
        return text;
    }

    support_test::TempDir dir_;
    std::string ini_ = dir_.File("Notifex.ini");
};

TEST_F(MailPasswordProgram, APipedLineIsStoredCodedAndTheRestOfTheFileKept) {
    // Each byte is coded as % and its decimal value, taken as signed, with %0 at the end. "abc"
    // gives %97%98%99%0, and the byte 0xC3 gives %-61. Each x codes to %120, so 63 of them make
    // 252 characters and %0 makes 254.
    const struct {
        std::string input;
        int status;
        std::string stored;  // the coded form; "" when refused
        const char* said;
    } cases[] = {
        {"abc\n", 0, "%97%98%99%0", "the mail password is stored in "},
        {"abc\r\n", 0, "%97%98%99%0", "stored"},
        {"abc", 0, "%97%98%99%0", "stored"},
        {"a b%c\nsecond line\n", 0, "%97%32%98%37%99%0", "stored"},
        {"\xC3\xA9t\xC3\xA9\n", 0, "%-61%-87%116%-61%-87%0", "stored"},
        {"", 1, "", "mailpassword: no password given"},
        {"\n", 1, "", "mailpassword: no password given"},
        // The service reads 254 characters of a setting: 63 letters code to 254, 64 to 258.
        {std::string(64, 'x') + "\n", 1, "", "mailpassword: the password is too long"},
        {std::string(63, 'x') + "\n", 0, "", "stored"},
    };
    for (const auto& c : cases) {
        SetUp();
        const Outcome o = RunPiped({ini_}, c.input);
        SCOPED_TRACE(c.input);
        EXPECT_EQ(o.status, c.status) << o.output;
        EXPECT_NE(o.output.find(c.said), std::string::npos) << o.output;
        // A refused password must leave the file exactly as it was.
        if (c.status != 0) {
            EXPECT_EQ(ReadFile(ini_), kNotifexIni);
            continue;
        }
        // The 63-letter case lists no coded form, so only its decoded value is checked.
        if (!c.stored.empty()) {
            EXPECT_EQ(ReadFile(ini_), WithPassword(c.stored));
        }
        // The clear password is the input up to the first newline, with one trailing CR dropped. A
        // stored case must decode back to it, and the output must never contain it.
        std::string clear = c.input.substr(0, c.input.find('\n'));
        if (!clear.empty() && clear.back() == '\r') clear.pop_back();
        EXPECT_EQ(Stored(), clear);
        EXPECT_EQ(o.output.find(clear), std::string::npos) << "the password was shown";
    }
}

TEST_F(MailPasswordProgram, TheFilesOwnerAndModeAndItsLinkAreKept) {
    // Installed, the program folder holds a link to the settings folder's file, owned by
    // the service user and closed to others.
    const std::string link = dir_.File("program/Notifex.ini");
    std::filesystem::create_directories(dir_.File("program"));
    std::filesystem::create_symlink(ini_, link);
    // Only as root can the file be given another owner, here 65534 for both user and group, to
    // check that writing keeps them.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(ini_.c_str(), 65534, 65534), 0);
    }
    const Outcome o = RunPiped({link}, "s3cret\n");
    EXPECT_EQ(o.status, 0) << o.output;
    // The file written is named, not the link: the one the README names.
    EXPECT_NE(o.output.find("the mail password is stored in " + ini_ + "\n"), std::string::npos)
        << o.output;
    // The link is still a link afterwards, so the file was written through it, not replaced at the
    // link's path.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
    // Masking with 07777 compares only the permission bits and leaves out the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    EXPECT_EQ(Stored(), "s3cret");
}

TEST_F(MailPasswordProgram, OnATerminalItIsAskedTwiceWithoutEcho) {
    const Outcome o = RunOnTerminal({ini_}, {"typed secret\n", "typed secret\n"});
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_NE(o.output.find("Mail password: "), std::string::npos) << o.output;
    EXPECT_NE(o.output.find("Again: "), std::string::npos) << o.output;
    // Every answer contained "typed", so finding it anywhere in the terminal output would mean the
    // input was echoed.
    EXPECT_EQ(o.output.find("typed"), std::string::npos) << "echoed: " << o.output;
    EXPECT_EQ(Stored(), "typed secret");

    SetUp();
    const Outcome differ = RunOnTerminal({ini_}, {"first\n", "second\n"});
    EXPECT_EQ(differ.status, 1) << differ.output;
    EXPECT_NE(differ.output.find("mailpassword: the two entries differ; nothing was changed"),
              std::string::npos)
        << differ.output;
    EXPECT_EQ(differ.output.find("first"), std::string::npos) << differ.output;
    EXPECT_EQ(ReadFile(ini_), kNotifexIni);
}

TEST_F(MailPasswordProgram, AWrongPathOrUseIsToldAndNothingIsMade) {
    const std::string missing = dir_.File("etc/Notifex.ini");
    const Outcome gone = RunPiped({missing}, "abc\n");
    EXPECT_EQ(gone.status, 1);
    // A missing file is reported with the system's error text, and the folder it names is not
    // created.
    EXPECT_EQ(gone.output, "mailpassword: " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("etc")));

    const Outcome folder = RunPiped({dir_.Path()}, "abc\n");
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.output.find("not a file"), std::string::npos) << folder.output;

    // Two paths or --help are usage errors. They exit with 2 and print the usage line first, which
    // rfind from position 0 checks.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{ini_, ini_}, std::vector<std::string>{"--help"}}) {
        const Outcome usage = RunPiped(args, "abc\n");
        EXPECT_EQ(usage.status, 2);
        EXPECT_EQ(usage.output.rfind("usage: mailpassword [NOTIFEX_INI]\n", 0), 0u) << usage.output;
    }
    EXPECT_EQ(ReadFile(ini_), kNotifexIni);
}

// Without an argument the program folder's Notifex.ini is written: the program's own
// folder, as every program of the system finds its settings.
TEST(MailPasswordCommand, TheDefaultFileIsNamedInTheUsage) {
    std::ostringstream err;
    // Run is called in-process with its arguments, the default file and an error stream. An
    // unknown option returns kUsage, and the usage text names the default path.
    EXPECT_EQ(mailpassword::Run({"-x"}, "/usr/lib/vantor/Notifex.ini", 0, err),
              mailpassword::kUsage);
    EXPECT_NE(err.str().find("(default /usr/lib/vantor/Notifex.ini)"), std::string::npos)
        << err.str();
}

}  // namespace
