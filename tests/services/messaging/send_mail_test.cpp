// mail::SendMail with a fake back-end: what it hands over, the subject by
// kind, the authentication switch, the counters and the log line of each code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/messaging/mail.h"
#include "services/messaging/password_codec.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace {

using support_test::ScopedTestLog;
using support_test::TempDir;
using support_test::WriteFile;

// One record per back-end call, with fields in the order mailIt receives them.
struct Call {
    std::string sender, recipient, subject, body;
    int authenticate;
    std::string server;
    int port;
    std::string user, password;
};

class SendMailTest : public ::testing::Test {
protected:
    // The fake back-end records every call and answers result_, so a test controls each code
    // SendMail sees.
    void SetUp() override {
        context_.iniPath = dir_.File("Notifex.ini");
        context_.mailBackend.mailIt = [this](const char* s, const char* r, const char* subj,
                                             const char* b, int a, const char* srv, int p,
                                             const char* u, const char* pw) {
            calls_.push_back({s, r, subj, b, a, srv, p, u, pw});
            return result_;
        };
    }
    // Fixed subjects for [E-Mail], [Continuos] and [Test]; the caller supplies the [MailService]
    // keys, and more is appended after the sections.
    void WriteIni(const std::string& mailService, const std::string& more = "") {
        WriteFile(context_.iniPath,
                  "[MailService]\n" + mailService +
                      "\n[E-Mail]\nSubject=Tank alert\n[Continuos]\nSubject=Tank report\n"
                      "[Test]\nSubject=Test mail\n" +
                      more);
    }
    // A fresh mail object per call with a fixed recipient and body; the return value is SendMail's
    // code.
    int Send(const std::string& kind, const std::string& tank = "3") {
        notifex::mail m(context_);
        return m.SendMail("ops@example.com", kind, tank, "body");
    }

    ScopedTestLog log_;
    TempDir dir_;
    notifex::CServiceContext context_;
    std::vector<Call> calls_;
    int result_ = 0;
};

// The password arrives decoded, the port as a number, and NetworkCredential=1 becomes authenticate
// 1.
TEST_F(SendMailTest, HandsTheSettingsToTheBackEndInOrder) {
    WriteIni("SmtpServer=mail.example.com\nSmtpPort=587\nEmailAccount=tanks@example.com\n"
             "UserName=tanks\nPassword=" + notifex::EncodePassword("p0ss") +
             "\nNetworkCredential=1");
    EXPECT_EQ(Send("REORDER"), 0);
    ASSERT_EQ(calls_.size(), 1u);
    const Call& c = calls_[0];
    EXPECT_EQ(c.sender, "tanks@example.com");
    EXPECT_EQ(c.recipient, "ops@example.com");
    EXPECT_EQ(c.subject, "Tank alert");
    EXPECT_EQ(c.body, "body");
    EXPECT_EQ(c.authenticate, 1);
    EXPECT_EQ(c.server, "mail.example.com");
    EXPECT_EQ(c.port, 587);
    EXPECT_EQ(c.user, "tanks");
    EXPECT_EQ(c.password, "p0ss");
}

// With an empty ini, text settings go as empty strings, while the port and authentication go as 0.
TEST_F(SendMailTest, MissingSettingsGoAsEmptyTextsAndPortZero) {
    WriteFile(context_.iniPath, "");
    Send("STOP");
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].server, "");
    EXPECT_EQ(calls_[0].port, 0);
    EXPECT_EQ(calls_[0].password, "");
    EXPECT_EQ(calls_[0].authenticate, 0);
}

// Kinds are compared case-sensitively: "Test" uses [Test], "Continuos" appends a space and the
// tank to its subject, and "Reminder" appends " - Reminder" to [E-Mail]; any other kind, lowercase
// ones included, gets the plain [E-Mail] subject.
TEST_F(SendMailTest, SubjectByKindComparedExactly) {
    WriteIni("");
    const struct {
        const char* kind;
        const char* subject;
    } cases[] = {
        {"Test", "Test mail"},
        {"Continuos", "Tank report 3"},
        {"Reminder", "Tank alert - Reminder"},
        {"REORDER", "Tank alert"},
        {"reminder", "Tank alert"},
        {"continuos", "Tank alert"},
    };
    for (const auto& c : cases) {
        calls_.clear();
        Send(c.kind);
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].subject, c.subject) << c.kind;
    }
}

// Only a value of exactly "1" switches authentication on; "11", "yes" and an empty value do not,
// and the quoted "1" does, so the quotes are not part of the compared value.
TEST_F(SendMailTest, OnlyCredentialOneSwitchesAuthenticationOn) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"1", 1}, {"0", 0}, {"yes", 0}, {"", 0}, {"11", 0}, {"\"1\"", 1}};
    for (const auto& c : cases) {
        WriteIni(std::string("NetworkCredential=") + c.value);
        calls_.clear();
        Send("STOP");
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].authenticate, c.expected) << c.value;
    }
}

TEST_F(SendMailTest, TenCallsThreeSentCountTenAndThree) {
    WriteIni("");
    for (int i = 0; i < 10; ++i) {
        // Calls 0, 3 and 6 return 0; i < 9 keeps call 9 from returning 0, so there are 10 attempts
        // and 3 successes.
        result_ = i % 3 == 0 && i < 9 ? 0 : 2;
        Send("STOP");
    }
    EXPECT_EQ(context_.mailAttemptCount, 10);
    EXPECT_EQ(context_.mailSuccessCount, 3);
}

// Codes 0 to 3, 9, 10 and 11 each have their own message; any other code, such as -1, 5 or 12,
// gets "Exception caught when sending". Success logs with "i-" and every failure with "*-".
TEST_F(SendMailTest, EachCodeHasItsLogLine) {
    WriteIni("");
    const struct {
        int code;
        const char* line;
    } cases[] = {
        {0, "i-Mail: Send [STOP] message for TankNo[3], mail: c[0] m[OK] -> SUCCESS"},
        {1, "*-Mail: Send [STOP] message for TankNo[3], mail: c[1] m[Mail box busy] -> FAILED"},
        {2, "*-Mail: Send [STOP] message for TankNo[3], mail: c[2] m[Mail box unavailable] -> FAILED"},
        {3, "*-Mail: Send [STOP] message for TankNo[3], mail: c[3] m[Client not permitted] -> FAILED"},
        {9, "*-Mail: Send [STOP] message for TankNo[3], mail: c[9] m[Unknown error] -> FAILED"},
        {10,
         "*-Mail: Send [STOP] message for TankNo[3], mail: c[10] m[Mail parameter format or "
         "characters wrong] -> FAILED"},
        {11,
         "*-Mail: Send [STOP] message for TankNo[3] , mail: c[11] m[ESMTP credentials wrong format "
         "or invalid characters] -> FAILED"},
        {5,
         "*-Mail: Send [STOP] message for TankNo[3], mail: c[5] m[Exception caught when sending] -> "
         "FAILED"},
        {-1,
         "*-Mail: Send [STOP] message for TankNo[3], mail: c[-1] m[Exception caught when sending] "
         "-> FAILED"},
        {12,
         "*-Mail: Send [STOP] message for TankNo[3], mail: c[12] m[Exception caught when sending] "
         "-> FAILED"},
    };
    for (const auto& c : cases) {
        result_ = c.code;
        const int before = context_.mailSuccessCount;
        EXPECT_EQ(Send("STOP"), c.code);
        // Only code 0 raises the success count, and each call raises it by at most one.
        EXPECT_EQ(context_.mailSuccessCount - before, c.code == 0 ? 1 : 0) << c.code;
        EXPECT_EQ(log_.Lines().back(), c.line);
    }
}

TEST_F(SendMailTest, ThePasswordIsNeverLogged) {
    WriteIni("Password=" + notifex::EncodePassword("TopSecret") + "\nNetworkCredential=1");
    // Code 3 makes the send fail, so the failure line is written too and is also checked for the
    // password.
    result_ = 3;
    Send("STOP");
    for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("TopSecret"), std::string::npos);
}

}  // namespace
