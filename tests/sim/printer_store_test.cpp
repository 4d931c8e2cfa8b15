// Printer modules: the transaction ring the find request reads, the fluid
// names of the tank table and the user tables.
#include "sim/printer_store.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

class PrinterStoreTest : public SimTest {
protected:
    // The reply to a request, checked for its checksum; empty when none came.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& req) {
        // Waits up to 1000; a missing reply gives an empty vector, so comparisons and size checks
        // fail instead of indexing past the end.
        auto r = pc->Transact(req, true, 1000);
        if (!r.reply) return {};
        EXPECT_TRUE(FrameChecksumOk(r.reply->data(), r.reply->size()));
        return *r.reply;
    }
    // The record number travels as the value of a find request.
    std::vector<uint8_t> Find(uint16_t address, uint32_t n) {
        return Ask(Request12(address, CMD_FIND_RECORD, n));
    }
    // Copies count bytes from offset from and cuts them at the first NUL; with no NUL all count
    // characters stay.
    static std::string Text(const std::vector<uint8_t>& r, size_t from, size_t count) {
        std::string t(r.begin() + static_cast<long>(from),
                      r.begin() + static_cast<long>(from + count));
        return t.substr(0, t.find('\0'));
    }
};

// The short reply find gives when no record with that number is held.
const std::vector<uint8_t> kNoRecord{0x00, 0x00, 0x04, 0x04};

TEST_F(PrinterStoreTest, FindAnswersTheRingsRecordsInTheDownloadsLayout) {
    auto& qa = sim->AddModule("QA411");  // 896 records
    Begin();
    // A new store's next number is 1, so record 1 does not exist yet.
    EXPECT_EQ(Find(0x2000, 1), kNoRecord);  // an empty store: next number 1
    sim::PrinterTransaction t;
    t.moduleTime = 1709625600;  // 2024-03-05 08:00:00
    t.job = "1234/2";
    t.user = 0x1234;
    t.tank = 3;
    t.reel = 7;
    t.dispensed = 12.34;
    t.requested = 15.0;
    // AddTransaction returns the number it gave the transaction.
    EXPECT_EQ(qa.AddTransaction(t), 1u);
    auto r = Find(0x2000, 1);
    // A record reply is 63 bytes. Its fields: number at 4, module time at 8, job at 22, user low
    // byte first at 44, tank at 46, reel at 48, and the BCD volumes at 50 and 54.
    ASSERT_EQ(r.size(), 63u);
    EXPECT_EQ(r[2], 63);
    EXPECT_EQ(platform::ReadLe32(&r[4]), 1u);
    EXPECT_EQ(platform::ReadLe32(&r[8]), 1709625600u);
    EXPECT_EQ(Text(r, 22, 16), "1234/2");
    EXPECT_EQ(r[44] | r[45] << 8, 0x1234);
    EXPECT_EQ(r[46], 3);
    EXPECT_EQ(r[48], 7);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&r[50])), 12.34);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&r[54])), 15.0);

    // 999 stored: the ring keeps 104 to 999, transaction 897 in slot 0.
    EXPECT_EQ(qa.AddSeededTransactions(998), 1000u);
    // The number of the record in slot 0 is stored one byte into the ring at 0x1000.
    EXPECT_EQ(platform::ReadLe32(qa.ReadMemory(0x1000 + 1, 4).data()), 897u);
    struct Case {
        uint32_t n;
        bool held;
    };
    // The cases cover the ends: 103 was overwritten, 104 is the oldest kept, 999 is the newest,
    // and 1000 is not stored yet.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{103, false}, Case{104, true},
                         Case{897, true}, Case{999, true}, Case{1000, false}}) {
        SCOPED_TRACE(c.n);
        r = Find(0x2000, c.n);
        if (!c.held) {
            EXPECT_EQ(r, kNoRecord);
            continue;
        }
        ASSERT_EQ(r.size(), 63u);
        EXPECT_EQ(platform::ReadLe32(&r[4]), c.n);
        // SeedPrinterTransaction gives the fields seeded for a number, so any kept record can be
        // checked.
        const sim::PrinterTransaction seed = sim::SeedPrinterTransaction(c.n);
        EXPECT_EQ(r[46], seed.tank);
        EXPECT_EQ(r[48], seed.reel);
        EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&r[54])), seed.requested);
    }

    // The counter moved alone: a store cleared, or one counting from 0.
    qa.SetNextTransactionNumber(1);
    EXPECT_EQ(Find(0x2000, 999), kNoRecord);
    qa.SetNextTransactionNumber(0);
    EXPECT_EQ(Find(0x2000, 0), kNoRecord);
    // With the counter at 0, the next transaction still gets 1.
    EXPECT_EQ(qa.AddTransaction(t), 1u);  // a store at 0 gives the next transaction 1
}

TEST_F(PrinterStoreTest, FluidNameOfATankAsATypedSettingReply) {
    auto& qa = sim->AddModule("QA410");
    qa.SetTankFluid(3, "HYDRO 46");
    qa.SetTankFluid(8, "0123456789ABCDEFGH");  // 16 characters kept, no terminator
    Begin();
    struct Case {
        int tank;
        const char* name;  // null: not a tank of the table
    };
    // Tank 1 has no fluid set and gives an empty name. Tanks 0 and 9 lie outside the table and
    // answer 0xFFFF.
    for (const Case c : {Case{3, "HYDRO 46"}, Case{8, "0123456789ABCDEF"}, Case{1, ""},
                         Case{0, nullptr}, Case{9, nullptr}}) {
        SCOPED_TRACE(c.tank);
        // Each tank has its own selector, 16 apart from SELECTOR_RECORD_PIECE0; tank 3 is 48 above
        // it.
        const auto selector = static_cast<uint16_t>(SELECTOR_RECORD_PIECE0 + 16 * c.tank);
        auto r = Ask(Request12(0x2000, selector, CMD_READ_SETTING));
        ASSERT_EQ(r.size(), 57u);
        if (!c.name) {
            EXPECT_EQ(platform::ReadLe16(&r[5]), 0xFFFF);
            continue;
        }
        EXPECT_EQ(platform::ReadLe16(&r[5]), selector);
        EXPECT_EQ(Text(r, 8, 16), c.name);
        // Byte 24 follows the 16 name bytes and is zero, so a full-length name still ends there.
        EXPECT_EQ(r[24], 0);
    }
    // The tank table has 32-byte records from 0x700, so tank n is at 0x700 + (n - 1) * 32 and its
    // name is in the second half. Tank 3 is at 0x740 + 16.
    EXPECT_EQ(Text(qa.ReadMemory(0x700 + 2 * 32 + 16, 16), 0, 16), "HYDRO 46");
}

TEST_F(PrinterStoreTest, TankLevelsFillTheRecordsFirstBytesAndKeepTheName) {
    auto& qa = sim->AddModule("QA410");
    qa.SetTankFluid(2, "HYDRO 46");
    qa.SetTankLevels(2, {1000.0, 250.5, 300.0, 50.25});
    // Tank 2's record is at 0x700 + 32. The four levels are BCD at offsets 0, 4, 8 and 12, and
    // they leave the name at 16 untouched.
    const auto record = qa.ReadMemory(0x700 + 32, 32);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&record[0])), 1000.0);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&record[4])), 250.5);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&record[8])), 300.0);
    EXPECT_DOUBLE_EQ(BcdToDouble(platform::ReadLe32(&record[12])), 50.25);
    EXPECT_EQ(Text(record, 16, 16), "HYDRO 46");
    // Only tanks 1 to 8 are accepted; the check comes before the levels are used.
    EXPECT_THROW(qa.SetTankLevels(0, {}), std::invalid_argument);
    EXPECT_THROW(qa.SetTankLevels(9, {}), std::invalid_argument);
}

TEST_F(PrinterStoreTest, ReportMenusWrittenAreRecordedAsReportRequests) {
    auto& qa = sim->AddModule("QA410");
    Begin();
    // Only the first four bytes carry text; the zeros end the job name.
    uint8_t job[16] = {'W', 'O', '-', '7'};
    // Each write is answered with its code, as every setting write is.
    for (const auto& request :
         {Request12(0x2000, 0x0220, CMD_WRITE_SETTING, 1),
          Request12(0x2000, 0x0221, CMD_WRITE_SETTING, 2),
          Request12(0x2000, 0x2211, CMD_WRITE_SETTING, 3), Request24(0x2000, 0x0222, 0x03, job),
          Request12(0x2000, 0x0223, CMD_WRITE_SETTING, 4711),
          Request12(0x2000, 0x0225, CMD_WRITE_SETTING, 86400)}) {
        const auto r = Ask(request);
        ASSERT_EQ(r.size(), 57u);
        // Reply bytes 5 and 6 echo the code bytes 4 and 5 of the request.
        EXPECT_EQ(r[5], request[4]);
        EXPECT_EQ(r[6], request[5]);
    }
    const auto reports = qa.Reports();
    // Six writes give five reports, because 0x0225 is kept as a setting.
    ASSERT_EQ(reports.size(), 5u);  // the report period is no report
    EXPECT_EQ(reports[0].code, 0x0220);
    EXPECT_EQ(reports[1].value, 2u);
    EXPECT_EQ(reports[2].code, 0x2211);
    EXPECT_EQ(reports[2].value, 3u);
    EXPECT_EQ(reports[3].code, 0x0222);
    EXPECT_EQ(reports[3].text, "WO-7");
    EXPECT_EQ(reports[4].value, 4711u);
    // The period is stored as the raw setting, low byte first.
    EXPECT_EQ(platform::ReadLe32(qa.Setting(0x0225)->raw.data()), 86400u);
}

TEST_F(PrinterStoreTest, UserTablesByTypeAndWhatOtherModulesRefuse) {
    auto& qa410 = sim->AddModule("QA410");
    auto& qa311 = sim->AddModule("QA311", 0x2001);
    auto& reel = sim->AddModule("KVNX310");
    qa410.SetUser(0, {42, "ANNA"});
    qa410.SetUser(31, {0x1234, "LONGNAME9"});
    qa311.SetUser(63, {7, "BO"});
    // A QA410 user entry is 16 bytes at 0x0C00: 0xFF, then the user low byte first, and the name
    // from byte 8.
    EXPECT_EQ(qa410.ReadMemory(0x0C00, 16),
              (std::vector<uint8_t>{0xFF, 42, 0, 0, 0, 0, 0, 0, 'A', 'N', 'N', 'A', 0, 0, 0, 0}));
    const auto last = qa410.ReadMemory(0x0C00 + 31 * 16, 16);
    EXPECT_EQ(last[1] | last[2] << 8, 0x1234);
    // Names are cut to the 8 bytes of the entry, so "LONGNAME9" becomes "LONGNAME".
    EXPECT_EQ(Text(last, 8, 8), "LONGNAME");
    // The QA311 keeps its table at 0xF000 and accepts entry 63, so it has at least 64 entries,
    // while the QA410 refuses 32.
    const auto entry = qa311.ReadMemory(0xF000 + 63 * 16, 16);
    EXPECT_EQ(entry[0], 0xFF);
    EXPECT_EQ(entry[1], 7);
    EXPECT_THROW(qa410.SetUser(32, {1, "X"}), std::invalid_argument);
    EXPECT_THROW(qa410.SetTankFluid(9, "X"), std::invalid_argument);
    // A module with no transaction ring throws instead of pretending to store.
    EXPECT_THROW(reel.AddTransaction({}), std::invalid_argument);
    EXPECT_THROW(reel.NextTransactionNumber(), std::invalid_argument);
    Begin();
    // A module without a ring leaves the find request unanswered.
    EXPECT_TRUE(Ask(Request12(0x1000, CMD_FIND_RECORD, 1)).empty());
}

}  // namespace
}  // namespace simtest
