// Notifex.so in the real engine beside Hubro.so, on the bus simulator's demo
// installation and a private demo database shared by both services; the
// roads of a dispense to the mail and to the probe table also with the system
// database on a MariaDB server.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/odbc/connection.h"
#include "services/messaging/password_codec.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/fixtures/smtp_sink/smtp_sink.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;
using vantor::testing::BrandDatabase;
using vantor::testing::CMariaDbServer;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

constexpr int kStartMs = 20000;

// The engine's program folder with Hubro.so and Notifex.so (and its back-ends).
std::string PrepareFolder(const engine_test::ProgramFolder& folder, const engine_test::BusSimulator& bus) {
    hubro_test::PrepareHubroFolder(folder, bus, "+c");
    folder.SetIni("Service", "Service", "Hubro.so;Notifex.so");
    namespace fs = std::filesystem;
    for (const char* plugin : {"Notifex.so", "NotifexMail.so", "NotifexProbe.so", "NotifexSOAP.so"}) {
        fs::remove(folder.File(plugin));
        fs::copy_file(std::string(VANTOR_DIST_DIR) + "/" + plugin, folder.File(plugin));
    }
    const std::string log = folder.File("notifex.log");
    platform::Ini::WriteString("Log", "FileName", log, folder.File("Notifex.ini"));
    platform::Ini::WriteString("Log", "MaxLines", "5000", folder.File("Notifex.ini"));
    return log;
}

// That folder on the bus simulator's demo installation; with checkEveryMinute
// the service checks the tanks every service minute.
struct NotifexFolder {
    explicit NotifexFolder(bool checkEveryMinute = true) {
        if (bus.PortsValue().empty()) return;
        log = PrepareFolder(folder, bus);
        if (checkEveryMinute) platform::Ini::WriteString("System", "DbCheckInterval", "1", ini);
    }
    bool Ready() const { return !log.empty(); }
    // The engine with a service minute of 300 ms: a check cycle every 300 ms.
    std::unique_ptr<engine_test::ChildProcess> StartFast() const {
        return folder.StartEngine({"VANTOR_TEST_MESSAGING_TIME_DIVISOR=200"});
    }

    engine_test::ProgramFolder folder;
    engine_test::BusSimulator bus{folder.Path()};
    const std::string ini = folder.File("Notifex.ini");
    std::string log;
};

// Tank 1 at the stock given, its reorder level 200 and stop level 50, no alert
// sent yet, and one recipient of its REORDER alert by mail.
void Tank1WithAReorderRecipient(SystemDatabase& db, int stock) {
    db.Connect().Execute("UPDATE Fluid SET Stock=" + std::to_string(stock) +
                         ", Reorder=200, Min=50, MessageFlag='LevelOK' WHERE TankNo='1'");
    db.Connect().Execute(
        "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress, Reminder, "
        "RecipientName, Message) VALUES ('1', 'REORDER', 'EMAIL', 'stores@example.com', 0, 'Stores', "
        "'Please order engine oil.')");
}

void UseMailSink(const vantor::testing::CSmtpSink& sink, const std::string& ini) {
    platform::Ini::WriteString("MailService", "SmtpServer", "127.0.0.1", ini);
    platform::Ini::WriteString("MailService", "SmtpPort", std::to_string(sink.Port()), ini);
    platform::Ini::WriteString("MailService", "EmailAccount", "tanks@example.com", ini);
}

// The private server's table "TankProbe", made anew, as the probe back-end's table.
void UseProbeServer(const CMariaDbServer& server, const std::string& ini) {
    server.Execute("DROP TABLE IF EXISTS TankProbe");
    server.Execute(support_test::ReadFile(std::string(VANTOR_SOURCE_DIR) +
                                          "/services/messaging/backends/probe/probe_table.sql"));
    platform::Ini::WriteString("TankProbe", "IPAddress", "127.0.0.1", ini);
    platform::Ini::WriteString("TankProbe", "PortNumber", std::to_string(server.Port()), ini);
    platform::Ini::WriteString("TankProbe", "UserName", CMariaDbServer::kUser, ini);
    platform::Ini::WriteString("TankProbe", "Password", notifex::EncodePassword(CMariaDbServer::kPassword), ini);
    platform::Ini::WriteString("TankProbe", "Database", CMariaDbServer::kDatabase, ini);
    platform::Ini::WriteString("TankProbe", "Table", "TankProbe", ini);
}

// "RowNo|<column>" of each row of the probe table.
std::vector<std::string> ProbeRows(const CMariaDbServer& server, const std::string& column) {
    std::vector<std::string> rows;
    platform::odbc::Connection probe(server.ConnectionText());
    auto result = probe.Query("SELECT RowNo, " + column + " FROM TankProbe ORDER BY RowNo");
    while (result.Next()) rows.push_back(result.GetAt(0) + "|" + result.GetAt(1));
    return rows;
}

TEST(NotifexEndToEndTest, TheEngineRunsTheServiceBesideHubroAndStopsItCleanly) {
    BrandDatabase db(DbKind::Sqlite);
    db->Connect().Execute(
        "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress) "
        "VALUES ('2', 'STOP', 'EMAIL', 'ops@example.com')");
    NotifexFolder n(false);
    ASSERT_TRUE(n.Ready());
    const auto& [folder, bus, ini, log] = n;

    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    EXPECT_TRUE(WaitFor(
        [&] { return Contains(engine_test::LogTexts(log), ".-Service: Total number of tanks to guard [1]"); },
        kStartMs))
        << support_test::ReadFile(log) << support_test::ReadFile(folder.File("engine.out"));
    EXPECT_TRUE(Contains(engine_test::LogTexts(log), ".-Service: Guard tank number [2]"));

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
    EXPECT_TRUE(Contains(engine_test::LogTexts(log), ".-Service: Messaging unloaded"));
    const auto engineLog = folder.LogTexts();
    EXPECT_FALSE(Contains(engineLog, "Could not start service")) << folder.Log();
}

// The road of a reorder alert: tank 1 stands just above its reorder level,
// reel 1's dispense takes it below, and within one check cycle its recipient
// has the mail, MessageHistory its row and the tank its REORDER flag; the
// next cycles mail nobody.
class NotifexDatabaseEndToEndTest : public ::testing::TestWithParam<DbKind> {
protected:
    BrandDatabase db_{GetParam()};
};

TEST_P(NotifexDatabaseEndToEndTest, ADispenseBelowTheReorderLevelMailsItsRecipientOnce) {
    SystemDatabase& db = *db_;
    Tank1WithAReorderRecipient(db, 205);
    vantor::testing::CSmtpSink sink({});
    NotifexFolder n;
    ASSERT_TRUE(n.Ready());
    const auto& [folder, bus, ini, log] = n;
    platform::Ini::WriteString("Log", "Flags", "+ms", ini);
    UseMailSink(sink, ini);
    platform::Ini::WriteString("E-Mail", "Subject", "Tank alert", ini);

    auto engine = n.StartFast();
    ASSERT_TRUE(engine->Started());
    auto cycles = [&] {
        return support_test::CountContaining(engine_test::LogTexts(log), "s-CheckTanks: SELECT DISTINCT");
    };
    ASSERT_TRUE(WaitFor([&] { return cycles() >= 2; }, kStartMs)) << support_test::ReadFile(log);
    EXPECT_TRUE(sink.Messages().empty());

    ASSERT_EQ(bus.Dispense("reel1", kStartMs), "result reel1 done");
    auto stock = [&] { return db.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1'"); };
    ASSERT_TRUE(WaitFor([&] { return std::strtod(stock().c_str(), nullptr) == 195.0; }, kStartMs)) << stock();
    ASSERT_TRUE(WaitFor([&] { return sink.Messages().size() == 1; }, 5000)) << support_test::ReadFile(log);
    const std::string mail = sink.Messages()[0];
    EXPECT_NE(mail.find("Subject: Tank alert\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\r\nCurrent stock: 195 L\r\n"), std::string::npos) << mail;
    EXPECT_EQ(sink.Sessions().back().recipients, std::vector<std::string>{"<stores@example.com>"});
    ASSERT_TRUE(WaitFor([&] {
        return db.Connect().QueryValue("SELECT MessageFlag FROM Fluid WHERE TankNo='1'") == "REORDER";
    }, 5000));
    EXPECT_EQ(db.Connect().QueryValue("SELECT MessageCause || '/' || Status || '/' || Address FROM MessageHistory"),
              "REORDER/Success/stores@example.com");

    const size_t after = cycles();
    ASSERT_TRUE(WaitFor([&] { return cycles() >= after + 2; }, kStartMs));
    EXPECT_EQ(sink.Messages().size(), 1u);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
}

// The road of the tank figures to the probe database: the real probe
// back-end on a private MariaDB server. Tank 1's name is longer than the
// back-end's 99 bytes and has a character across that limit; the cut keeps
// it text the server takes, so every tank arrives, and reel 1's dispense
// reaches the table within a check cycle.
TEST_P(NotifexDatabaseEndToEndTest, EveryTankReachesTheProbeDatabaseAfterADispense) {
    const CMariaDbServer& server = CMariaDbServer::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    SystemDatabase& db = *db_;
    const std::string ascii(98, 'n');
    db.Connect().Execute("UPDATE Fluid SET FluidName=? WHERE TankNo='1'", {ascii + "\xC3\x96l\xE2\x80\xA6"});
    NotifexFolder n;
    ASSERT_TRUE(n.Ready());
    const auto& [folder, bus, ini, log] = n;
    platform::Ini::WriteString("Site", "Name", "North Yard", ini);
    UseProbeServer(server, ini);

    auto probeRows = [&] { return ProbeRows(server, "FluidName"); };
    // The first row's stock.
    auto probedStock = [&] {
        platform::odbc::Connection probe(server.ConnectionText());
        return std::strtod(probe.QueryValue("SELECT Stock FROM TankProbe WHERE RowNo='1'").c_str(), nullptr);
    };
    auto stock = [&] {
        return std::strtod(db.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1'").c_str(), nullptr);
    };
    auto engine = n.StartFast();
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor([&] { return probeRows().size() == 2; }, kStartMs)) << support_test::ReadFile(log);
    EXPECT_EQ(probedStock(), 800.0);
    ASSERT_EQ(bus.Dispense("reel1", kStartMs), "result reel1 done");
    ASSERT_TRUE(WaitFor([&] { return stock() < 800.0; }, kStartMs)) << stock();
    ASSERT_TRUE(WaitFor([&] { return probedStock() == stock(); }, kStartMs)) << probedStock();
    EXPECT_EQ(probeRows(), (std::vector<std::string>{"1|" + ascii, "2|Gear oil ATF"}));
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
}

// A site name longer than the probe table's column, as a hand-edited
// Notifex.ini holds it (the settings dialog takes 99 characters): every tank
// still reaches the table on a strict server, the name cut as the values are
// (99 bytes, before a character that would cross them), and the alert mail's
// signature carries the whole name.
TEST(NotifexEndToEndTest, ALongSiteNameIsCutForTheProbeTableAndWholeInTheMail) {
    const CMariaDbServer& server = CMariaDbServer::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    std::string twoByte(98, 'n');
    for (int i = 0; i < 52; ++i) twoByte += "\xC3\x96";  // 150 characters in 202 bytes
    const struct {
        const char* what;
        std::string name;
        std::string cut;
    } cases[] = {
        {"150 ASCII characters", std::string(150, 'y'), std::string(99, 'y')},
        {"150 characters, a 2-byte one across the 99th byte", twoByte, std::string(98, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BrandDatabase db(DbKind::Sqlite);
        Tank1WithAReorderRecipient(*db, 150);  // below its reorder level
        vantor::testing::CSmtpSink sink({});
        NotifexFolder n;
        ASSERT_TRUE(n.Ready());
        const auto& [folder, bus, ini, log] = n;
        platform::Ini::WriteString("Site", "Name", c.name, ini);
        UseMailSink(sink, ini);
        UseProbeServer(server, ini);

        auto probeRows = [&] { return ProbeRows(server, "SiteName"); };
        auto engine = n.StartFast();
        ASSERT_TRUE(engine->Started());
        ASSERT_TRUE(WaitFor([&] { return probeRows().size() == 2; }, kStartMs)) << support_test::ReadFile(log);
        EXPECT_EQ(probeRows(), (std::vector<std::string>{"1|" + c.cut, "2|" + c.cut}));
        ASSERT_TRUE(WaitFor([&] { return sink.Messages().size() == 1; }, kStartMs)) << support_test::ReadFile(log);
        const std::string mail = sink.Messages()[0];
        EXPECT_NE(mail.find("Regards\r\n" + c.name + "\r\n"), std::string::npos) << mail;
        engine->Signal(SIGTERM);
        EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, NotifexDatabaseEndToEndTest,
                         vantor::testing::kBothDatabases, vantor::testing::DbKindName());

}  // namespace
