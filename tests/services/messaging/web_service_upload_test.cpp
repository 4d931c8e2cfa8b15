// The web-service upload with a fake back-end: the client-file check, every
// code's text and log line in both forms, and an exception from the back-end.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "services/messaging/web_service_upload.h"
#include "tests/fixtures/site_folder.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace {

using notifex::UploadForm;
using support_test::Contains;

// Fixture for every test below: a temporary folder holding the INI path and the web-service client
// file, a scoped test log to read back, and a fake back-end whose behaviour is steered through
// code_ and counted in calls_.
class WebServiceUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The client file is written next to the INI, so an upload finds it by default; the
        // missing-file tests remove it again before running.
        context_.iniPath = dir_.File("Notifex.ini");
        support_test::WriteFile(dir_.File(notifex::kWebServiceClientFile), "[Client]\n");
        // The fake back-end returns code_ and counts each call; code 105 throws instead, so that
        // row of the table reaches the exception path rather than a plain returned code.
        context_.soapBackend.soapUpdate = [this] {
            ++calls_;
            if (code_ == 105) throw std::runtime_error("client library failed");
            return code_;
        };
    }

    support_test::ScopedTestLog log_;
    support_test::TempDir dir_;
    notifex::CServiceContext context_;
    // 5 is the success code, so a test that changes nothing sees "Updated successfully!".
    int code_ = 5;
    // Stays 0 when the upload stops before the back-end, which the missing-file test checks.
    int calls_ = 0;
};

// The rows show that text and log line differ: code 0 returns "Ok" but logs "m[OK]". Code 5 logs
// "*-" in Timer form and "o-" in Test form. Code 102's text brackets the log name only in Timer
// form. Codes 4, 101, -3 and 105 all fall back to "Unknown return code".
TEST_F(WebServiceUploadTest, EveryCodeHasItsTextAndLine) {
    const std::string timer102 = "Service client error [.Net], check [TanProbeMSSQLError].log";
    const std::string test102 = "Service client error [.Net], check TanProbeMSSQLError.log";
    const struct {
        int code;
        UploadForm form;
        std::string text;
        std::string line;
    } cases[] = {
        {0, UploadForm::Timer, "Ok", "o-TankProbeMSSQL: Update information c[0] m[OK] -> SUCCESS"},
        {5, UploadForm::Timer, "Updated successfully!",
         "*-TankProbeMSSQL: Update information c[5] m[Updated successfully!] -> SUCCESS"},
        {5, UploadForm::Test, "Updated successfully!",
         "o-TankProbeMSSQL: Update information c[5] m[Updated successfully!] -> SUCCESS"},
        {1, UploadForm::Timer, "Unable to open LOCAL DB",
         "*-TankProbeMSSQL: Update information c[1] m[Unable to open LOCAL DB] -> FAILED"},
        {2, UploadForm::Test, "Unable to EXECUTE SQL command at LOCAL DB",
         "*-TankProbeMSSQL: Update information c[2] m[Unable to EXECUTE SQL command at LOCAL DB] -> FAILED"},
        {3, UploadForm::Timer, "Unable to close LOCAL DB",
         "*-TankProbeMSSQL: Update information c[3] m[Unable to close LOCAL DB] -> FAILED"},
        {6, UploadForm::Timer, "Unable to open DB at Server",
         "*-TankProbeMSSQL: Update information c[6] m[Unable to open DB at Server] -> FAILED"},
        {7, UploadForm::Test, "Unable to EXECUTE SQL command at Server",
         "*-TankProbeMSSQL: Update information c[7] m[Unable to EXECUTE SQL command at Server] -> FAILED"},
        {8, UploadForm::Timer, "Unable to close DB at Server",
         "*-TankProbeMSSQL: Update information c[8] m[Unable to close DB at Server] -> FAILED"},
        {102, UploadForm::Timer, timer102,
         "*-TankProbeMSSQL: Update information c[102] m[" + timer102 + "] -> FAILED"},
        {102, UploadForm::Test, test102,
         "*-TankProbeMSSQL: Update information c[102] m[" + test102 + "] -> FAILED"},
        {4, UploadForm::Timer, "Unknown return code",
         "*-TankProbeMSSQL: Update information c[4] m[Unknown return code] -> FAILED"},
        {101, UploadForm::Test, "Unknown return code",
         "*-TankProbeMSSQL: Update information c[101] m[Unknown return code] -> FAILED"},
        {-3, UploadForm::Timer, "Unknown return code",
         "*-TankProbeMSSQL: Update information c[-3] m[Unknown return code] -> FAILED"},
        {105, UploadForm::Test, "Unknown return code",
         "*-TankProbeMSSQL: Update information c[105] m[Unknown return code] -> FAILED"},
    };
    for (const auto& c : cases) {
        // Each row only changes code_; the fixture's fake back-end picks it up on the next call.
        code_ = c.code;
        const notifex::CUploadOutcome outcome = notifex::WebServiceUpload(context_, c.form);
        // The outcome keeps the back-end's code as given, even for 105, where the fake threw
        // instead of returning.
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.text, c.text) << c.code;
        const auto lines = log_.Lines();
        // The result line is always the last log line written by the upload.
        EXPECT_EQ(lines.back(), c.line);
        // The line before the result is the "Send test update" notice, except for 105: there the
        // exception's message is logged instead, wrapped in a FAILED line naming the client
        // library.
        EXPECT_EQ(lines[lines.size() - 2], c.code == 105
                                               ? "*-TankProbeMSSQL: Unable to use NotifexSOAP.dll "
                                                 "m[client library failed] -> FAILED"
                                               : "o-TankProbeMSSQL: Send test update to target.");
    }
}

// Without the client file, both forms stop with code 100 before the back-end is called, and the
// "Send test update" notice is never written.
TEST_F(WebServiceUploadTest, AMissingClientFileIs100WithoutACall) {
    std::remove(dir_.File(notifex::kWebServiceClientFile).c_str());
    for (UploadForm form : {UploadForm::Timer, UploadForm::Test}) {
        const notifex::CUploadOutcome outcome = notifex::WebServiceUpload(context_, form);
        EXPECT_EQ(outcome.code, 100);
        EXPECT_EQ(outcome.text, "Service client file is missing");
    }
    // Zero after two uploads: neither form reached the fake back-end.
    EXPECT_EQ(calls_, 0);
    const auto lines = log_.Lines();
    EXPECT_FALSE(Contains(lines, "Send test update"));
    // The result line for code 100 carries the same text that the outcome returns.
    EXPECT_EQ(lines.back(),
              "*-TankProbeMSSQL: Update information c[100] m[Service client file is missing] -> FAILED");
}

// An installed system keeps the client file in the site folder: found there as well.
TEST_F(WebServiceUploadTest, AClientFileInTheSiteFolderIsFound) {
    // The file is removed from the temporary folder and written only into the site folder, so a
    // result of 5 with one call can only come from the site-folder lookup.
    support_test::ScopedSiteFolder site;
    std::remove(dir_.File(notifex::kWebServiceClientFile).c_str());
    support_test::WriteFile(site.File(notifex::kWebServiceClientFile), "[Client]\n");
    const notifex::CUploadOutcome outcome = notifex::WebServiceUpload(context_, UploadForm::Test);
    // 5 is code_'s default, so this is the back-end's own answer, not the missing-file code 100.
    EXPECT_EQ(outcome.code, 5);
    EXPECT_EQ(calls_, 1);
}

}  // namespace
