// NotifexMail.so's mailIt against the SMTP sink: the library copied into a
// folder of the test's own, with the Notifex.ini beside it naming the CA the
// sink's certificate comes from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/dynlib/dynamic_library.h"
#include "tests/fixtures/smtp_sink/smtp_sink.h"
#include "tests/fixtures/test_certs/test_certificates.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"

namespace {

using vantor::testing::CSmtpSink;
using vantor::testing::CTestCertificates;

using MailItFn = int (*)(const char*, const char*, const char*, const char*, int, const char*, int,
                         const char*, const char*);
using AbortFn = void (*)(int);

// The library is loaded from a copy in the test's temporary folder. The Notifex.ini it reads and
// the SmtpError.txt it writes therefore lie in that folder, where each test can write and inspect
// them.
class MailBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        // The platform library it depends on is linked in beside the copy so the loader can find
        // it in the same folder.
        fs::copy_file(std::string(VANTOR_DIST_DIR) + "/NotifexMail.so", dir_.File("NotifexMail.so"));
        for (const char* lib : {"libvantor_platform.so"})
            fs::create_symlink(std::string(VANTOR_DIST_DIR) + "/" + lib, dir_.File(lib));
        // Only the "trusted" CA is named, so a sink using the "stranger" certificates presents one
        // the library does not trust.
        support_test::WriteFile(dir_.File("Notifex.ini"),
                                "[MailService]\nCaFile=" + trusted_.CaFile() + "\n");
        std::string error;
        library_ = platform::DynamicLibrary::Open(dir_.File("NotifexMail.so"), &error);
        ASSERT_NE(library_, nullptr) << error;
        mailIt_ = library_->SymbolAs<MailItFn>("mailIt");
        abort_ = library_->SymbolAs<AbortFn>("NotifexMailAbort");
        ASSERT_NE(mailIt_, nullptr);
        ASSERT_NE(abort_, nullptr);
        // An abort stays set until it is cleared (see AStalledServerIsLeftWhenAborted), so each
        // test first clears it before any send.
        abort_(0);
    }

    // Sender, host, user and password are fixed. `authenticate` becomes the 1/0 login flag, and
    // the password is the one the error-detail tests look for.
    int Send(int port, bool authenticate, const std::string& recipient = "ops@example.com",
             const std::string& subject = "Tank alert", const std::string& body = "Stock low") {
        return mailIt_("tanks@example.com", recipient.c_str(), subject.c_str(), body.c_str(),
                       authenticate ? 1 : 0, "127.0.0.1", port, "tanks", "S3cret!pw");
    }

    support_test::TempDir dir_;
    // Both certificate sets are created in dir_. Only trusted_ is named in the ini, which is what
    // makes stranger_ untrusted.
    CTestCertificates trusted_{dir_.Path(), "trusted"};
    CTestCertificates stranger_{dir_.Path(), "stranger"};
    std::unique_ptr<platform::DynamicLibrary> library_;
    MailItFn mailIt_ = nullptr;
    AbortFn abort_ = nullptr;
};

// The non-ASCII subject must arrive as a UTF-8 Base64 encoded word. The body's LF line ends arrive
// as CRLF, and the message must begin with its Date header.
TEST_F(MailBackendTest, AcceptedMailCarriesHeadersEncodedSubjectAndStuffedDots) {
    CSmtpSink sink({.certificates = &trusted_});
    EXPECT_EQ(Send(sink.Port(), true, "ops@example.com", "Öl Tank 3", "Hi\n.dot line\nBye"), 0);
    const auto sessions = sink.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_TRUE(s.tls);
    EXPECT_TRUE(s.authOverTls);
    EXPECT_EQ(s.authUser, "tanks");
    EXPECT_EQ(s.from, "<tanks@example.com>");
    ASSERT_EQ(s.recipients.size(), 1u);
    EXPECT_EQ(s.recipients[0], "<ops@example.com>");
    EXPECT_NE(s.message.find("From: tanks@example.com\r\n"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("To: ops@example.com\r\n"), std::string::npos);
    EXPECT_NE(s.message.find("Subject: =?UTF-8?B?w5ZsIFRhbmsgMw==?=\r\n"), std::string::npos)
        << s.message;
    EXPECT_NE(s.message.find("\r\nMessage-ID: <"), std::string::npos);
    EXPECT_EQ(s.message.rfind("Date: ", 0), 0u);
    EXPECT_NE(s.message.find("\r\n\r\nHi\r\n.dot line\r\nBye\r\n"), std::string::npos) << s.message;
}

// `replies` maps an SMTP step (RCPT, DOT, AUTH, MAIL) to the sink's scripted answer. `code` is
// what mailIt must return for it.
struct ScriptCase {
    const char* name;
    std::map<std::string, std::string> replies;
    bool authenticate;
    int code;
};

// Traced: a 5xx RCPT gives 2, while 4xx answers to RCPT or after the data give 1. A refused login
// or a 5xx MAIL gives 3. In every case no message reaches the sink.
TEST_F(MailBackendTest, ServerRepliesGiveTheirCodes) {
    const ScriptCase cases[] = {
        {"recipient unknown", {{"RCPT", "550 5.1.1 no such user"}}, false, 2},
        {"mailbox full", {{"RCPT", "452 4.2.2 mailbox full"}}, false, 1},
        {"busy after data", {{"DOT", "451 4.3.0 try later"}}, false, 1},
        {"login refused", {{"AUTH", "535 5.7.8 authentication failed"}}, true, 3},
        {"policy", {{"MAIL", "554 5.7.1 rejected"}}, false, 3},
    };
    for (const ScriptCase& c : cases) {
        CSmtpSink sink({.certificates = &trusted_, .replies = c.replies});
        EXPECT_EQ(Send(sink.Port(), c.authenticate), c.code) << c.name;
        EXPECT_TRUE(sink.Messages().empty()) << c.name;
    }
}

// A login never travels in clear: without STARTTLS the mail is refused
// before any AUTH.
TEST_F(MailBackendTest, AuthenticationWithoutStartTlsIsRefused) {
    // The sink does not offer STARTTLS, so a login would have to go in clear.
    CSmtpSink sink({.offerStartTls = false, .certificates = &trusted_});
    EXPECT_EQ(Send(sink.Port(), true), 3);
    for (const auto& s : sink.Sessions()) {
        EXPECT_FALSE(s.authSeen);
        EXPECT_TRUE(s.message.empty());
    }
}

// An untrusted certificate fails only the sends that would log in, with 9 and no AUTH seen.
// Without a login the same server still gets the mail over TLS.
TEST_F(MailBackendTest, UntrustedCertificateStopsOnlyALogin) {
    {
        CSmtpSink sink({.certificates = &stranger_});
        EXPECT_EQ(Send(sink.Port(), true), 9);
        EXPECT_TRUE(sink.Messages().empty());
        for (const auto& s : sink.Sessions()) EXPECT_FALSE(s.authSeen);
    }
    {
        CSmtpSink sink({.certificates = &stranger_});
        EXPECT_EQ(Send(sink.Port(), false), 0);
        EXPECT_EQ(sink.Messages().size(), 1u);
        EXPECT_TRUE(sink.Sessions().at(0).tls);
    }
}

// Each call is refused before connecting: code 10 for a CRLF or display-name recipient, a CRLF in
// the subject, an empty sender or an empty host; code 11 for a login with an empty user or a CRLF
// in the password. The sink must therefore record no session at all.
TEST_F(MailBackendTest, UnsendableParametersAreRefusedWithoutAConnection) {
    CSmtpSink sink({.certificates = &trusted_});
    EXPECT_EQ(Send(sink.Port(), false, "ops@example.com\r\nRCPT TO:<x@evil.test>"), 10);
    EXPECT_EQ(Send(sink.Port(), false, "Ops <ops@example.com>"), 10);
    EXPECT_EQ(Send(sink.Port(), false, "ops@example.com", "Alert\r\nBcc: x@evil.test"), 10);
    EXPECT_EQ(mailIt_("", "ops@example.com", "s", "b", 0, "127.0.0.1", sink.Port(), "", ""), 10);
    EXPECT_EQ(mailIt_("tanks@example.com", "ops@example.com", "s", "b", 0, "", sink.Port(), "", ""), 10);
    EXPECT_EQ(mailIt_("tanks@example.com", "ops@example.com", "s", "b", 1, "127.0.0.1", sink.Port(),
                      "", "pw"),
              11);
    EXPECT_EQ(mailIt_("tanks@example.com", "ops@example.com", "s", "b", 1, "127.0.0.1", sink.Port(),
                      "tanks", "pw\r\nQUIT"),
              11);
    EXPECT_TRUE(sink.Sessions().empty());
}

TEST_F(MailBackendTest, AClosedPortIsCode9WithDetailsButNoPassword) {
    int port = 0;
    {
        CSmtpSink sink({.certificates = &trusted_});
        port = sink.Port();
    }
    EXPECT_EQ(Send(port, true), 9);
    // The details go to SmtpError.txt beside the library copy. They carry the code and the address
    // tried, but never the password.
    const std::string details = support_test::ReadFile(dir_.File("SmtpError.txt"));
    EXPECT_NE(details.find("c[9]"), std::string::npos) << details;
    EXPECT_NE(details.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << details;
    EXPECT_EQ(details.find("S3cret!pw"), std::string::npos) << details;
}

// Installed, the program folder is read-only for the service: the details go to the
// folder of the service's own log instead, where they can be read.
TEST_F(MailBackendTest, WithAReadOnlyProgramFolderTheDetailsGoBesideTheServicesLog) {
    std::filesystem::create_directories(dir_.File("logs"));
    support_test::WriteFile(dir_.File("Notifex.ini"), "[MailService]\nCaFile=" + trusted_.CaFile() +
                                                          "\n[Log]\nFileName=" + dir_.File("logs/Notifex.log") + "\n");
    int port = 0;
    {
        CSmtpSink sink({.certificates = &trusted_});
        port = sink.Port();
    }
    // The mode is put back to 0755 before any expectation runs, so a failing check cannot leave a
    // folder that the temporary-folder cleanup cannot remove.
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0555), 0);
    int code = 0;
    {
        // Modes count for root too while it sends.
        const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
        code = Send(port, true);
    }
    ASSERT_EQ(::chmod(dir_.Path().c_str(), 0755), 0);
    EXPECT_EQ(code, 9);
    // Nothing may be written to the read-only program folder; the file must be in the folder named
    // by [Log] FileName.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("SmtpError.txt")));
    const std::string details = support_test::ReadFile(dir_.File("logs/SmtpError.txt"));
    EXPECT_NE(details.find("c[9]"), std::string::npos) << details;
    EXPECT_EQ(details.find("S3cret!pw"), std::string::npos) << details;
}

// The stalled sink never answers, so the sender thread blocks. After 300 ms its code still holds
// the sentinel -100, and only abort_(1) makes mailIt return 9.
TEST_F(MailBackendTest, AStalledServerIsLeftWhenAborted) {
    CSmtpSink sink({.stall = true});
    std::atomic<int> code{-100};
    std::thread sender([&] { code = Send(sink.Port(), false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(code.load(), -100);
    abort_(1);
    sender.join();
    EXPECT_EQ(code.load(), 9);
    // Aborted stays aborted until cleared.
    EXPECT_EQ(Send(sink.Port(), false), 9);
    // Clears the abort again so this library's state leaves no abort behind.
    abort_(0);
}

}  // namespace
