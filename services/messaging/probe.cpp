/*
 * Reads every row of Fluid in tank order and hands the chosen rows, one call each, to the probe
 * back-end together with the [TankProbe] settings from the service's INI file. Run and RunTank
 * differ only in the predicate they give Walk: one picks by position, the other by tank number.
 * Walk stops at the first code other than 1, when the stop event is set, or at the end of the
 * rows, and returns the last code. The free helpers build the time stamp and the oil kind, and
 * give the text of a probe code.
 */
#include "services/messaging/probe.h"

#include <cstdio>

#include "platform/odbc/connection.h"
#include "platform/text/cut_text.h"
#include "services/messaging/password_codec.h"
#include "services/messaging/settings_keys.h"

namespace notifex {

namespace {

// The back-end's buffers of 100 and of 4. A longer value is cut, never inside
// a character: a strict server refuses the row, and with it the rest of the walk.
constexpr size_t kValueLength = 99;
// Each limit is the buffer size less one, which leaves room for the terminating zero. OilKind
// reads only the first character, so a cut TankType keeps its kind.
constexpr size_t kTankTypeLength = 3;

using platform::CutText;

}  // namespace

// tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1. Six ints and their
// separators fit in 64 characters, and snprintf would cut rather than overrun.
std::string ProbeTimeStamp(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string OilKind(const std::string& tankType) {
    // An empty TankType gives "" without reading a first character.
    if (tankType.empty()) return {};
    if (tankType[0] == '0') return "Fresh Oil";
    if (tankType[0] == '1') return "Waste Oil";
    return {};
}

// Walk returns 0 when no upload was made, and 0 has no case here, so it reads Unknown error.
const char* ProbeCodeText(int code) {
    switch (code) {
        case 1: return "Successfully connected to MySQL";
        case 2: return "Could not create connection";
        case 3: return "Connecting error";
        case 4: return "Could not read from the Db";
        case 5: return "Could not perform insert";
        case 6: return "Could not perform delete";
        case 7: return "Could not perform update";
        default: return "Unknown error";
    }
}

Probe::Probe(CServiceContext& context) : m_context(context) {}

int Probe::Run(int selector) {
    // Row numbers count from 1 in the ORDER BY TankNo result, so selector 3 uploads the third tank
    // in that order, not tank number 3.
    return Walk([selector](int rowNumber, const platform::odbc::Row&) {
        return selector == 0 || selector == rowNumber;
    });
}

int Probe::RunTank(const std::string& tankText) {
    // The match is on the text of the column, not on its value.
    return Walk([&tankText](int, const platform::odbc::Row& row) { return row.Get("TankNo") == tankText; });
}

int Probe::Walk(const std::function<bool(int, const platform::odbc::Row&)>& pick) {
    // The stamp is taken once, so every row of one walk carries the same time.
    const std::string stamp = ProbeTimeStamp(m_context.localTime());
    platform::odbc::Connection db(m_context.connectText);
    // In tank order, so that a row number keeps naming the same tank.
    platform::odbc::ResultSet rows = db.Query("SELECT * FROM Fluid ORDER BY TankNo");
    // The path is copied from the context on each walk, so a changed INI path takes effect on the
    // next run.
    m_iniPath = m_context.iniPath;
    m_settings.m_iniPath = m_iniPath;

    int result = 0;
    // A stopping service starts no further upload; the next start sends every tank.
    for (int rowNumber = 1; !StopRequested(m_context) && rows.Next(); ++rowNumber) {
        const platform::odbc::Row& row = rows.Current();
        // A skipped row has still advanced rowNumber, so the number stays the row's position.
        if (!pick(rowNumber, row)) continue;
        const std::string supplierId = CutText(row.Get("SupplierID"), kValueLength);
        const std::string fluidName = CutText(row.Get("FluidName"), kValueLength);
        const std::string partNumber = CutText(row.Get("ArtikelNumber"), kValueLength);
        const std::string minimum = CutText(row.Get("Min"), kValueLength);
        const std::string reorder = CutText(row.Get("Reorder"), kValueLength);
        const std::string maximum = CutText(row.Get("Max"), kValueLength);
        const std::string stock = CutText(row.Get("Stock"), kValueLength);
        const std::string tankUnit = CutText(row.Get("TankUnit"), kValueLength);
        const std::string tankType = CutText(row.Get("TankType"), kTankTypeLength);
        const std::string rowText = std::to_string(rowNumber);
        const std::string oilKind = OilKind(tankType);
        // The settings are read again for each uploaded row rather than once per walk.
        const std::string table = m_settings.ReadString(keys::kTankProbe, keys::kTable);
        // Cut as the values are; the mail signature keeps the whole name.
        const std::string site = CutText(m_settings.ReadString(keys::kSite, keys::kName), kValueLength);
        const std::string server = m_settings.ReadString(keys::kTankProbe, keys::kIpAddress);
        const std::string port = m_settings.ReadString(keys::kTankProbe, keys::kPortNumber);
        const std::string user = m_settings.ReadString(keys::kTankProbe, keys::kUserName);
        const std::string database = m_settings.ReadString(keys::kTankProbe, keys::kDatabase);
        // The clear password exists only in this CSecret and is wiped when the iteration ends.
        const CSecret password(DecodePassword(m_settings.ReadString(keys::kTankProbe, keys::kPassword)));

        // Each of the 18 pointers points into a local string of this iteration, so the array is
        // valid only until the iteration ends.
        const ProbeArguments arguments{
            table.c_str(),    stamp.c_str(),   supplierId.c_str(), site.c_str(),
            fluidName.c_str(), partNumber.c_str(), rowText.c_str(), tankUnit.c_str(),
            stock.c_str(),    maximum.c_str(), minimum.c_str(),    reorder.c_str(),
            oilKind.c_str(),  server.c_str(),  port.c_str(),       user.c_str(),
            password.c_str(), database.c_str()};
        // Without a probe back-end the code is 0, which is not 1 and so ends the walk after the
        // first picked row.
        result = m_context.probeBackend.probeIt ? m_context.probeBackend.probeIt(arguments) : 0;
        if (result != 1) break;
    }
    // Reached alike on a refused upload, on a stop and at the end of the rows.
    rows.Close();
    db.Close();
    return result;
}

}  // namespace notifex
