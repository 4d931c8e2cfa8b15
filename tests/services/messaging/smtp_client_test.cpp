// The SMTP client on the port where TLS begins with the first byte (465),
// against the sink in that mode: who gets a login, what carries a mail, and
// what a server without TLS there gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "services/messaging/backends/mail/smtp_client.h"
#include "tests/fixtures/smtp_sink/smtp_sink.h"
#include "tests/fixtures/test_certs/test_certificates.h"
#include "tests/fixtures/test_files.h"

namespace {

using vantor::testing::CSmtpSink;
using vantor::testing::CTestCertificates;

class ImplicitTlsTest : public ::testing::Test {
protected:
    int Send(const CSmtpSink& sink, bool login) {
        notifex::smtp::CSmtpRequest request;
        request.sender = "tanks@example.com";
        request.recipient = "ops@example.com";
        request.subject = "Tank alert";
        request.body = "Stock low";
        request.authenticate = login;
        request.server = "127.0.0.1";
        request.port = sink.Port();
        request.userName = "tanks";
        request.password = "S3cret!pw";
        notifex::smtp::CSmtpOptions options;
        options.caFile = trusted_.CaFile();
        options.errorLog = dir_.File("SmtpError.txt");
        options.implicitTlsPort = sink.Port();
        return notifex::smtp::SendSmtp(request, options);
    }

    support_test::TempDir dir_;
    CTestCertificates trusted_{dir_.Path(), "trusted"};
    CTestCertificates stranger_{dir_.Path(), "stranger"};
};

TEST_F(ImplicitTlsTest, TlsFromTheFirstByte) {
    const struct {
        const char* name;
        const CTestCertificates* certificates;
        bool serverTls;
        bool login;
        int code;
        bool delivered;
    } cases[] = {
        {"login, trusted certificate", &trusted_, true, true, 0, true},
        {"login, untrusted certificate", &stranger_, true, true, 9, false},
        {"no login, untrusted certificate", &stranger_, true, false, 0, true},
        {"a server without TLS", &trusted_, false, false, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir_.File("SmtpError.txt").c_str());
        CSmtpSink sink({.offerStartTls = false, .certificates = c.certificates, .implicitTls = c.serverTls});
        EXPECT_EQ(Send(sink, c.login), c.code);
        // A failure is described in the error log, with the server, never the password.
        const std::string details = support_test::ReadFile(dir_.File("SmtpError.txt"));
        EXPECT_EQ(details.find("c[9] server[127.0.0.1:" + std::to_string(sink.Port()) + "]") != std::string::npos,
                  c.code == 9)
            << details;
        EXPECT_EQ(details.find("S3cret!pw"), std::string::npos) << details;
        EXPECT_EQ(sink.Messages().size(), c.delivered ? 1u : 0u);
        for (const auto& s : sink.Sessions()) {
            // A login only ever follows a checked certificate, and never STARTTLS here.
            EXPECT_EQ(s.authSeen, c.login && c.delivered);
            EXPECT_EQ(std::count(s.commands.begin(), s.commands.end(), "STARTTLS"), 0);
            if (c.delivered) {
                EXPECT_TRUE(s.tls);
                ASSERT_FALSE(s.commands.empty());
                EXPECT_EQ(s.commands.front(), "EHLO");
                EXPECT_EQ(s.authOverTls, c.login);
            }
        }
    }
}

}  // namespace
