/*
 * Builds the creation-map blocks by reading the tank numbers from table Fluid, ordering them
 * numerically and writing one item per tank with the tank control's CLSID. A failed connection is
 * logged and yields an empty map. A failed query is logged and yields the tanks read before the
 * failure.
 */
#include "services/database/creation_maps.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/odbc/connection.h"
#include "support/creation_map.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

const char* ExportName(CreationMapKind kind) {
    switch (kind) {
        case CreationMapKind::Pairs:
            return "GetPNPCreationMap";
        case CreationMapKind::Triples:
            return "GetPNPCreationMap2";
        case CreationMapKind::Warning:
            return "GetPNPCreationWarningMap";
    }
    // This is reached only for a value outside the three enumerators.
    return "";
}

const char* Query(CreationMapKind kind) {
    // Selects type-0 tanks at or below their reorder level, and type-1 tanks at or above it.
    if (kind == CreationMapKind::Warning)
        return "SELECT TankNo FROM Fluid WHERE (Stock<=Reorder AND (TankType LIKE '0%')) OR "
               "(Stock>=Reorder AND (TankType LIKE '1%'))";
    return "SELECT TankNo FROM Fluid";
}

// Without an ORDER BY the database picks the order (SQLite reads the TankNo
// index, giving 1, 12, 2); the layout lists the tanks by number, as the
// table's own order does. Texts that are no number keep their place after.
void SortByTankNumber(std::vector<std::string>& tanks) {
    // A text of 1 to 18 digits gets the key {0, n}, and n fits in a long long. Any other text gets
    // {1, 0}, so it sorts after every number. The stable sort keeps equal keys in their read
    // order, so "007" and "7" stay as read.
    auto key = [](const std::string& t) -> std::pair<int, long long> {
        if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
            return {1, 0};
        return {0, std::stoll(t)};
    };
    std::stable_sort(tanks.begin(), tanks.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
}

}  // namespace

std::string BuildCreationMap(CreationMapKind kind, std::string_view connectionText) {
    const char* name = ExportName(kind);
    support::CCreationMapWriter map;
    const std::string dsn(connectionText);
    support::LogPrintf('m', "HubroS: %s Connect DB -> DSN[%s]", name, dsn.c_str());
    std::optional<platform::odbc::Connection> db;
    try {
        db.emplace(dsn);
    } catch (const platform::odbc::DbError& e) {
        support::LogPrintf('*', "HubroS: %s Connect DB -> e[CDBException] c[%d] t[%s]", name,
                           e.ReturnCode(), e.Text().c_str());
        return map.Finish();
    }
    std::vector<std::string> tanks;
    try {
        platform::odbc::ResultSet rows = db->Query(Query(kind));
        while (rows.Next()) tanks.push_back(rows.Get("TankNo"));
    } catch (const platform::odbc::DbError& e) {
        support::LogPrintf('*', "HubroS: %s Query DB -> e[CDBException] c[%d] t[%s]", name,
                           e.ReturnCode(), e.Text().c_str());
    }
    db->Close();
    SortByTankNumber(tanks);
    for (const std::string& tank : tanks) {
        // Pairs gets two texts per tank. Triples and Warning also name the control, so tank 12
        // gives "Tank12".
        if (kind == CreationMapKind::Pairs)
            map.AddPair(kTankControlClsid, tank);
        else
            map.AddTriple(kTankControlClsid, tank, "Tank" + tank);
    }
    return map.Finish();
}

}  // namespace hubro
