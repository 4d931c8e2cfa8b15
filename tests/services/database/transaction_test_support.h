#pragma once

// Helpers of the transaction tests: records as modules send them, a service
// context over a temporary database, a follow-up that records its calls, and a
// store's forwarding thread.

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/bytes/little_endian.h"
#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "services/database/hubro_settings.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/transaction_record.h"
#include "services/database/transaction/transaction_seams.h"
#include "services/database/transaction/transaction_store.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace hubro_test {

// A transaction record (frame bytes 4..62) built field by field.
struct RecordBuilder {
    uint8_t volumeFormat = 0;
    float floatVolume = 0.0F;
    uint8_t preselect = 0;
    uint8_t afterrun = 0;
    std::vector<uint8_t> job;  // up to 16 bytes, NUL padded
    uint16_t user = 1;
    uint8_t tank = 1;
    uint8_t sphere = 3;
    uint8_t reel = 1;
    uint32_t dispensedBcd = 0x1234;  // 12.34
    uint32_t requestedBcd = 0x1500;  // 15.00
    uint8_t stop = 0;

    RecordBuilder& Job(const std::string& text) {
        job.assign(text.begin(), text.end());
        return *this;
    }
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> r(hubro::kTransactionRecordSize, 0);
        r[0] = volumeFormat;
        uint32_t bits = 0;
        std::memcpy(&bits, &floatVolume, 4);
        platform::WriteLe32(&r[1], bits);
        r[0x10] = preselect;
        r[0x11] = afterrun;
        for (size_t i = 0; i < job.size() && i < 16; ++i) r[0x12 + i] = job[i];
        platform::WriteLe16(&r[0x28], static_cast<uint16_t>(user));
        r[0x2A] = tank;
        r[0x2B] = sphere;
        r[0x2C] = reel;
        platform::WriteLe32(&r[0x2E], dispensedBcd);
        platform::WriteLe32(&r[0x32], requestedBcd);
        r[0x36] = stop;
        return r;
    }
};

// What a server connection's driver reports when the server's answer never came.
inline platform::odbc::DbError LostConnection() {
    return platform::odbc::DbError(-1, "08S01", 2013, "Lost connection to server during query");
}

// Records the follow-up calls with the ordinals they were given.
class RecordingFollowUp : public hubro::ITransactionFollowUp {
public:
    struct Calls {
        std::vector<std::string> receipts;   // "%@01" of each call
        std::vector<std::string> forwarded;  // "%@01|%@21|%@23|%.2@22|%.2@31"
        int script = 0;
        // Runs inside each forward, before it is recorded (a slow or crashing driver).
        std::function<void()> duringForward;
    };
    explicit RecordingFollowUp(Calls& calls) : calls_(calls) {}
    void QueueReceipts(platform::odbc::Connection&, const support::CExtFormat& fmt) override {
        calls_.receipts.push_back(fmt.Format("%@01"));
    }
    void Forward(const support::CExtFormat& fmt) override {
        if (calls_.duringForward) calls_.duringForward();
        calls_.forwarded.push_back(fmt.Format("%@01|%@21|%@23|%.2@22|%.2@31"));
    }
    void HandToScriptServer(const support::CExtFormat&) override { ++calls_.script; }

private:
    Calls& calls_;
};

// The forwarding thread of a store the test made itself: the store's forwards go
// to it, and Done() waits until it has forwarded every one (never a sleep).
class StoreForwarding {
public:
    StoreForwarding(const hubro::CServiceContext& context, hubro::ITransactionFollowUp& followUp,
                    hubro::CTransactionStore& store)
        : thread_(context, followUp,
                  [&store](platform::odbc::Connection& db, const hubro::COwedMark& mark) {
                      return store.ForwardValues(db, mark);
                  },
                  std::chrono::milliseconds(50)) {
        store.SetForwarding([this](hubro::COwedForward forward) { thread_.Queue(std::move(forward)); });
        thread_.Start(store.Host());
    }
    bool Done() { return thread_.WaitUntilIdle(std::chrono::seconds(30)); }

private:
    hubro::CForwardingThread thread_;
};

// The first value a query on a fresh connection returns (TempDatabase, SystemDatabase).
template <class Database>
std::string QueryText(const Database& db, const std::string& sql) {
    platform::odbc::Connection c = db.Connect();
    return c.QueryValue(sql);
}

// Every row of a query, its columns joined by '|' and the rows by ' ' (NULL reads ""): the
// same text on both databases, where their SQL concatenations differ.
template <class Database>
std::string QueryRows(const Database& db, const std::string& sql) {
    platform::odbc::Connection c = db.Connect();
    auto rs = c.Query(sql);
    std::string out;
    while (rs.Next()) {
        if (!out.empty()) out += ' ';
        for (size_t i = 0; i < rs.Current().Size(); ++i) out += (i ? "|" : "") + rs.GetAt(i);
    }
    return out;
}

}  // namespace hubro_test
