// The settings dialog's test actions on the worker: the test mail's text and
// boxes, and the probe test's boxes and lines.

#include "services/messaging/settings_tests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace {

using support_test::Contains;

// The subject, greeting and body come from [Test], and the signature from [Site] Name, Address and
// Area. Parts are joined with CRLF, with a blank line after the greeting and the body and
// "Regards" before the site lines.
TEST(SettingsTests, TheTestMailIsComposedFromTheIniFile) {
    support_test::ScopedTestLog log;
    support_test::TempDir dir;
    notifex::CServiceContext context;
    context.iniPath = dir.File("Notifex.ini");
    support_test::WriteFile(context.iniPath,
                            "[Test]\nSubject=Check\nGreeting=Hello\nBody=All fine\n"
                            "[Site]\nName=Yard\nAddress=Road 1\nArea=North\n");
    std::string recipient, subject, body;
    // Only the recipient, subject and body are kept. Returning 0 makes the send succeed, so the
    // log line ends in SUCCESS.
    context.mailBackend.mailIt = [&](const char*, const char* r, const char* s, const char* b, int,
                                     const char*, int, const char*, const char*) {
        recipient = r;
        subject = s;
        body = b;
        return 0;
    };
    EXPECT_EQ(notifex::SendTestMail(context, "ops@example.com"), 0);
    EXPECT_EQ(recipient, "ops@example.com");
    EXPECT_EQ(subject, "Check");
    EXPECT_EQ(body, "Hello\r\n\r\nAll fine\r\n\r\nRegards\r\nYard\r\nRoad 1\r\nNorth");
    // The test mail has no tank, so TankNo is logged blank.
    EXPECT_TRUE(Contains(log.Lines(), "i-Mail: Send [Test] message for TankNo[ ], mail: c[0] m[OK] -> SUCCESS"));
}

// Codes 1 to 3 and 8 to 11 each have a fixed text, and 8 and 9 point to different files. Code 4
// and the negative code fall to "EXCEPTION CAUGHT" with the code. Of these cases only 0 gets the
// information icon.
TEST(SettingsTests, EachMailResultHasItsBox) {
    const unsigned info = platform::MB_ICONINFORMATION;
    const unsigned error = platform::MB_ICONERROR;
    const struct {
        int result;
        const char* text;
        const char* caption;
        unsigned icon;
    } cases[] = {
        {0, "SUCCESS", "Mail have been sent", info},
        {1, "MAIL BOX BUSY", "Mail have not been sent", error},
        {2, "MAIL BOX UNAVAILABLE", "Mail have not been sent", error},
        {3, "CLIENT NOT PERMITTED", "Mail have not been sent", error},
        {8, "UNKNOWN ERROR [8], Check Notifex.log file", "Mail have not been sent", error},
        {9, "UNKNOWN ERROR [9], Check SmtpError.txt file", "Mail have not been sent", error},
        {10, "MAIL PARAMETER FORMAT/CHARACTERS WRONG", "Mail have not been sent", error},
        {11, "ESMTP CREDENTIALS FORMAT/CHARACTERS WRONG", "Mail have not been sent", error},
        {4, "EXCEPTION CAUGHT [4]", "Mail have not been sent", error},
        {-7, "EXCEPTION CAUGHT [-7]", "Mail have not been sent", error},
    };
    for (const auto& c : cases) {
        const notifex::CResultBox box = notifex::TestMailBox(c.result);
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, c.caption);
        // flags is compared whole, so it must hold the icon and nothing else.
        EXPECT_EQ(box.flags, c.icon) << c.result;
    }
}

// The probe test walks the system database's tanks: on either database.
class SettingsProbeTest : public ::testing::TestWithParam<vantor::testing::DbKind> {};

// Codes 1 to 7 each have their own text and 0 gives "Unknown error". The caption is "Information"
// even on failure, and the log line carries c[code] and m[text].
TEST_P(SettingsProbeTest, TheProbeTestReportsItsCode) {
    support_test::ScopedTestLog log;
    vantor::testing::SystemDatabase db(GetParam(), {.demo = true});
    notifex::CServiceContext context;
    context.connectText = db.ConnectionText();
    int code = 1;
    // code is captured by reference, so setting it in each case changes what the backend returns.
    context.probeBackend.probeIt = [&](const notifex::ProbeArguments&) { return code; };
    const struct {
        int code;
        const char* text;
        unsigned icon;
        const char* line;
    } cases[] = {
        {1, "Successfully connected to MySQL", platform::MB_ICONINFORMATION,
         "y-MySQL: Testing c[1] m[Successfully connected to MySQL] -> SUCCESS"},
        {2, "Could not create connection", platform::MB_ICONERROR,
         "*-MySQL: Testing c[2] m[Could not create connection] -> FAILED"},
        {3, "Connecting error", platform::MB_ICONERROR, "*-MySQL: Testing c[3] m[Connecting error] -> FAILED"},
        {4, "Could not read from the Db", platform::MB_ICONERROR,
         "*-MySQL: Testing c[4] m[Could not read from the Db] -> FAILED"},
        {5, "Could not perform insert", platform::MB_ICONERROR,
         "*-MySQL: Testing c[5] m[Could not perform insert] -> FAILED"},
        {6, "Could not perform delete", platform::MB_ICONERROR,
         "*-MySQL: Testing c[6] m[Could not perform delete] -> FAILED"},
        {7, "Could not perform update", platform::MB_ICONERROR,
         "*-MySQL: Testing c[7] m[Could not perform update] -> FAILED"},
        {0, "Unknown error", platform::MB_ICONERROR, "*-MySQL: Testing c[0] m[Unknown error] -> FAILED"},
    };
    for (const auto& c : cases) {
        code = c.code;
        const auto box = notifex::RunProbeTest(context);
        ASSERT_TRUE(box.has_value());
        EXPECT_EQ(box->text, c.text);
        EXPECT_EQ(box->caption, "Information");
        EXPECT_EQ(box->flags, c.icon);
        EXPECT_EQ(log.Lines().back(), c.line);
    }
    // The system database away: logged, and no box.
    context.connectText = "DSN=NoSuchSource";
    EXPECT_FALSE(notifex::RunProbeTest(context).has_value());
    EXPECT_TRUE(Contains(log.Lines(), "*-MySQL: Testing -> e[CDBException]"));
}

// The suite runs once for each database kind, with each run named by DbKindName.
INSTANTIATE_TEST_SUITE_P(BothDatabases, SettingsProbeTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
