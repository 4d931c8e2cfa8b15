// NotifexSOAP.so's SOAP_Update against the HTTPS fixture: what it sends, the
// codes of the answers, and the failures it records without the password.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "services/messaging/password_codec.h"
#include "tests/fixtures/https_server/https_server.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/fixtures/site_folder.h"
#include "tests/fixtures/test_certs/test_certificates.h"
#include "tests/support/plugin_fixture.h"

namespace {

using vantor::testing::CHttpsServer;
using vantor::testing::CTestCertificates;

// Builds a minimal SOAP response whose UpdateTankDataResult holds the given code. SOAP_Update is
// expected to return 0, 5 or 7 as it stands, and to turn other results such as 42 into the failure
// code 102.
std::string Result(int code) {
    return "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<soap:Body><UpdateTankDataResponse xmlns=\"urn:vantor:tankprobe:1\"><UpdateTankDataResult>" +
           std::to_string(code) + "</UpdateTankDataResult></UpdateTankDataResponse></soap:Body></soap:Envelope>";
}

class SoapBackendTest : public support_test::PluginFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder({"NotifexSOAP.so"}, {"brand.so", "libvantor_platform.so", "libvantor_odbc.so"});
        // The password is stored through EncodePassword. It holds all three XML-special characters
        // so the request body can show them escaped, and the failure tests search the log for
        // "Pa55" to show the password is never recorded.
        support_test::WriteFile(dir_.File("Notifex.ini"),
                                "[TankProbe MSSQL]\nWorkshopID=WS-7\nUserName=yard\nPassword=" +
                                    notifex::EncodePassword("Pa55<&>") + "\n");
        // Notifex.ini is written before Load, so it exists whenever the back-end reads it.
        ASSERT_TRUE(Load("NotifexSOAP.so"));
    }
    // Each call rewrites the client file with the endpoint and the CA file the server is checked
    // against. Every new fixture server has its own port, so the file is written again for each
    // one.
    void ClientFile(const std::string& url, const std::string& caFile) {
        support_test::WriteFile(dir_.File("NorvathVMIWCFClient.ini"),
                                "[Client]\nUrl=" + url + "\nCaFile=" + caFile + "\n");
    }
    // SOAP_Update takes no arguments; everything it sends comes from the files and the database
    // prepared before the call.
    int Update() { return Fn<int()>("SOAP_Update")(); }
    std::string ErrorLog() const { return support_test::ReadFile(dir_.File("TanProbeMSSQLError.log")); }

    CTestCertificates trusted_{dir_.Path(), "trusted"};
    CTestCertificates stranger_{dir_.Path(), "stranger"};
};

// The tanks it reads from the system database behind the brand's data source, on SQLite
// or on a MariaDB server: the same texts go out.
class SoapBackendDbTest : public SoapBackendTest,
                          public ::testing::WithParamInterface<vantor::testing::DbKind> {
protected:
    vantor::testing::BrandDatabase db_{GetParam()};
};

TEST_P(SoapBackendDbTest, PostsTheTanksAndReturnsTheResult) {
    auto db = db_->Connect();
    // A bound parameter carries the quote characters into the database. The body must show <, &
    // and > as entities, the double quote as &quot;, the apostrophe unchanged, and the UTF-8 bytes
    // of the word as they are.
    db.Execute("UPDATE Fluid SET FluidName=? WHERE TankNo='1'", {std::string("<&>'\" Öl")});
    // The expected 390.7 means tank 2 starts at 400. The Reorder of 150.50 must go out as 150.5,
    // without the trailing zero.
    db.Execute("UPDATE Fluid SET Stock=Stock-9.3, Reorder=150.50 WHERE TankNo='2'");
    db.Close();
    // Each pass starts a new server, so Requests holds only this call's request, while the
    // database state is the same for all three codes.
    for (int code : {5, 7, 0}) {
        CHttpsServer server(trusted_, {200, "text/xml; charset=utf-8", Result(code)});
        ClientFile(server.Url("/TankService.svc"), trusted_.CaFile());
        EXPECT_EQ(Update(), code);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/TankService.svc");
        EXPECT_EQ(r.headers.at("content-type"), "text/xml; charset=utf-8");
        EXPECT_EQ(r.headers.at("soapaction"), "\"urn:vantor:tankprobe:1/UpdateTankData\"");
        EXPECT_NE(r.body.find("<WorkshopID>WS-7</WorkshopID>"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<Password>Pa55&lt;&amp;&gt;</Password>"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<FluidName>&lt;&amp;&gt;'&quot; Öl</FluidName>"), std::string::npos)
            << r.body;
        EXPECT_NE(r.body.find("<TankNo>2</TankNo>"), std::string::npos);
        EXPECT_NE(r.body.find("<Stock>390.7</Stock>"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<ReorderLevel>150.5</ReorderLevel>"), std::string::npos) << r.body;
        EXPECT_NE(r.body.find("<MaxLevel>500</MaxLevel>"), std::string::npos) << r.body;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, SoapBackendDbTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

TEST_F(SoapBackendTest, FailuresAre102AndRecordedWithoutThePassword) {
    // A missing data source gives 1 rather than 102, as the last test shows, so a database is
    // needed here for the server's answers to be reached.
    vantor::testing::TempDatabase db({.demo = true});
    const std::string fault =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
        "<faultcode>soap:Server</faultcode><faultstring>Login failed</faultstring></soap:Fault></soap:Body>"
        "</soap:Envelope>";
    const struct {
        const char* name;
        CHttpsServer::Reply reply;
        bool trusted;
        const char* recorded;
    } cases[] = {
        {"fault", {500, "text/xml", fault}, true, "SOAP fault: Login failed"},
        {"http 500", {500, "text/html", "<html>oops</html>"}, true, "http[500]"},
        {"status", {404, "text/xml", Result(5)}, true, "unexpected status"},
        {"result", {200, "text/xml", Result(42)}, true, "unexpected result 42"},
        {"untrusted certificate", {200, "text/xml", Result(5)}, false, "curl["},
    };
    for (const auto& c : cases) {
        std::remove(dir_.File("TanProbeMSSQLError.log").c_str());
        // The client trusts only the trusted CA. A server with the stranger certificate therefore
        // fails the handshake, so nothing reaches it and its request list stays empty.
        CHttpsServer server(c.trusted ? trusted_ : stranger_, c.reply);
        ClientFile(server.Url("/svc"), trusted_.CaFile());
        EXPECT_EQ(Update(), 102) << c.name;
        const std::string log = ErrorLog();
        EXPECT_NE(log.find(c.recorded), std::string::npos) << c.name << ": " << log;
        EXPECT_EQ(log.find("Pa55"), std::string::npos) << log;
        if (!c.trusted) {
            EXPECT_TRUE(server.Requests().empty());
        }
    }
    // Closing a server at the end of its own scope leaves a port with nothing listening, so the
    // refused connection must also give 102.
    int closedPort = 0;
    {
        CHttpsServer server(trusted_, {});
        closedPort = server.Port();
    }
    ClientFile("https://127.0.0.1:" + std::to_string(closedPort) + "/svc", trusted_.CaFile());
    EXPECT_EQ(Update(), 102);
    CHttpsServer server(trusted_, {200, "text/xml", Result(5)});
    // A plain http Url is refused even though a server listens there. No request arrives, and "not
    // https" is recorded.
    ClientFile("http://127.0.0.1:" + std::to_string(server.Port()) + "/svc", trusted_.CaFile());
    EXPECT_EQ(Update(), 102);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_NE(ErrorLog().find("not https"), std::string::npos);
    EXPECT_EQ(ErrorLog().find("Pa55"), std::string::npos);
}

// A server that does not play fair: an answer far beyond what the service
// sends ends the transfer at 64 KiB (the server could not hand over the rest),
// and a fault's long text with line breaks is cut; each is a failure and one
// bounded line in the error log.
TEST_F(SoapBackendTest, AnOversizedAnswerOrFaultIsAFailureOfOneBoundedLine) {
    vantor::testing::TempDatabase db({.demo = true});
    const auto fault = [](const std::string& text) {
        return "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
               "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>" +
               text + "</faultstring></soap:Fault></soap:Body></soap:Envelope>";
    };
    // Appends CRLF-terminated "trace line n" texts until the size reaches at least the given
    // number of bytes, so the fault text is full of line breaks.
    const auto lines = [](size_t bytes) {
        std::string text;
        // Only the 1 MB fault goes past the 65536-byte limit; the 60 kB fault stays under it.
        for (int n = 0; text.size() < bytes; ++n) text += "trace line " + std::to_string(n) + "\r\n";
        return text;
    };
    const struct {
        const char* name;
        CHttpsServer::Reply reply;
        std::string recorded;
        // The client took the whole answer (the sockets between the two hold
        // a megabyte the client never reads, not ten).
        std::optional<bool> taken;
    } cases[] = {
        // The result comes first: an unbounded reader would have taken it.
        {"a result followed by 10 MB", {200, "text/xml", Result(5) + std::string(10'000'000, ' ')},
         "c[102] http[200] t[the answer is longer than 65536 bytes]", false},
        {"a fault of 1 MB with line breaks", {500, "text/xml", fault(lines(1'000'000))},
         "c[102] http[500] t[the answer is longer than 65536 bytes]", std::nullopt},
        {"a fault of 60 kB with line breaks", {500, "text/xml", fault(lines(60'000))},
         "c[102] http[500] t[SOAP fault: trace line 0 trace line 1 trace line 2 ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(dir_.File("TanProbeMSSQLError.log").c_str());
        CHttpsServer server(trusted_, c.reply);
        ClientFile(server.Url("/svc"), trusted_.CaFile());
        EXPECT_EQ(Update(), 102);
        const std::string log = ErrorLog();
        // Every case must leave exactly one line, with no CR and under 400 bytes, whatever the
        // server sent.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log.substr(0, 400);
        EXPECT_EQ(log.find('\r'), std::string::npos);
        EXPECT_LT(log.size(), 400u) << log.substr(0, 400);
        EXPECT_NE(log.find(c.recorded), std::string::npos) << log;
        const auto requests = server.WaitForRequests(1);
        ASSERT_EQ(requests.size(), 1u);
        if (c.taken) {
            // A case whose taken is empty does not check whether the server finished its reply.
            EXPECT_EQ(requests[0].replied, *c.taken);
        }
    }
}

// The error log keeps its newest 200 lines, as the mail back-end's does.
TEST_F(SoapBackendTest, TheErrorLogKeepsItsNewestLines) {
    std::string old;
    // With 250 old lines plus one new failure there are 251; keeping 200 drops the oldest 51, so
    // the log must begin at "old failure 52".
    for (int i = 1; i <= 250; ++i) old += "old failure " + std::to_string(i) + "\n";
    support_test::WriteFile(dir_.File("TanProbeMSSQLError.log"), old);
    // The Url is not https, so the failure is recorded without any connection being made.
    ClientFile("http://127.0.0.1:1/svc", trusted_.CaFile());
    EXPECT_EQ(Update(), 102);
    const std::string log = ErrorLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 200);
    EXPECT_EQ(log.rfind("old failure 52\n", 0), 0u) << log.substr(0, 40);
    EXPECT_NE(log.find("old failure 250\n"), std::string::npos);
    EXPECT_NE(log.find("c[102] t[the Url is not https; nothing was sent]\n"), std::string::npos);
}

TEST_F(SoapBackendTest, NoDataSourceIsCode1) {
    vantor::testing::TempDatabase::OdbcConfigFolder();  // private, without the brand's source
    CHttpsServer server(trusted_, {200, "text/xml", Result(5)});
    ClientFile(server.Url("/svc"), trusted_.CaFile());
    EXPECT_EQ(Update(), 1);
    EXPECT_TRUE(server.Requests().empty());
}

// An installed system keeps the client file in the site folder, which is read before the
// one beside the back-end.
TEST_F(SoapBackendTest, TheSiteFoldersClientFileIsReadFirst) {
    support_test::ScopedSiteFolder site;
    CHttpsServer server(trusted_, {200, "text/xml", Result(5)});
    // This file would give 102 if it were read; a result of 5 shows that the site folder's copy
    // was read first.
    ClientFile("http://127.0.0.1:1/svc", trusted_.CaFile());  // refused, were it read
    support_test::WriteFile(site.File("NorvathVMIWCFClient.ini"),
                            "[Client]\nUrl=" + server.Url("/svc") + "\nCaFile=" + trusted_.CaFile() + "\n");
    EXPECT_EQ(Update(), 5) << ErrorLog();
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
