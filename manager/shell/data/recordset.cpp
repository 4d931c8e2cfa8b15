/*
 * Holds an ODBC table or query in memory as rows. Each row has its current values, the values it
 * was read with, a bookmark and, where the table has one, a rowid. Navigation moves a position
 * from -1 (before the first row) to RecordCount (after the last), and each move emits
 * MoveComplete. Edits mark rows changed, and AddNew appends a new row. UpdateAt writes one row in
 * an immediate transaction, either as an INSERT or as an UPDATE guarded by the values that were
 * read; DeleteAt removes the row from the database first. The signals around resets, inserts and
 * removals let the models that show the rows follow them.
 */
#include "manager/shell/data/recordset.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "manager/shell/data/data_error.h"
#include "platform/odbc/language_file.h"
#include "platform/odbc/odbc.h"
#include "platform/text/ascii.h"

namespace manager {
namespace {

using platform::odbc::Param;
using platform::odbc::Params;

// When row ids are read, this alias is always the result's first column.
constexpr const char* kRowIdColumn = "__rowid";

// Numbers are read as text rounded to 15 significant digits, while the database keeps
// the binary value its arithmetic left: 1000 - 0.1 - 0.2 is stored as 799.6999999999999
// and read as "799.7". A read number therefore names the stored one when the two differ
// by no more than that rounding (a few parts in 10^15); 10^-12 of the value is ample, and
// a real change by another program (a dispense of 0.01 on any tank) lies far outside it.
constexpr double kReadRounding = 1e-12;

// A number as the database wrote it as text ("799.7", "-5", "1e-05"), nothing for any
// other text: a value that another program stored as text in a number column (a decimal
// comma, blanks) is matched as the text it is.
std::optional<double> ReadNumber(const std::string& text) {
    // The whole text must be one finite number. "1,5", " 5", "inf" and the empty text give
    // nothing, because from_chars skips no blanks and stops at the comma.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The condition that a column still holds the value this recordset read of it, with its
// parameters: NULL-safe, by the column's kind where the text reads as one, a Number
// column within its read text's rounding, anything else as the text it was read as.
std::string StillHolds(const CColumn& column, const CValue& read, Params& params) {
    // A NULL read value needs IS NULL, because "= NULL" never matches.
    const std::string name = platform::odbc::QuotedIdentifier(column.name);
    if (!read) return name + " IS NULL";
    if (column.kind == CColumnKind::Number) {
        if (const std::optional<double> number = ReadNumber(*read)) {
            // For a read value of "799.7" the margin is about 8e-10, so the bounds are
            // 799.6999999992 and 799.7000000008, and the stored 799.6999999999999 lies between
            // them. A read value of "0" gives a margin of 0 and an exact match.
            const double rounding = std::fabs(*number) * kReadRounding;
            params.emplace_back(*number - rounding);
            params.emplace_back(*number + rounding);
            return name + " BETWEEN ? AND ?";
        }
        params.emplace_back(*read);
        return name + " = ?";
    }
    try {
        // A value that its column's kind cannot bind is compared as its plain text instead.
        params.push_back(BindValue(column.kind, read));
    } catch (const CDataError&) {
        params.emplace_back(*read);
    }
    return name + " = ?";
}

}  // namespace

bool HasRowIds(platform::odbc::Connection& connection, const std::string& table) {
    // A SQLite table is taken to have a rowid. On the server, a column named rowid in the current
    // database's table is looked for, and any count but "0" means yes.
    if (connection.IsSqlite()) return true;
    return connection.QueryValue(
               "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
               "AND TABLE_NAME = ? AND COLUMN_NAME = 'rowid'",
               {table}) != "0";
}

CRecordsetSource CRecordsetSource::Table(std::string table, std::vector<CColumn> columns,
                                         std::string orderBy, std::string filter,
                                         platform::odbc::Params filterParams) {
    CRecordsetSource source;
    source.table = std::move(table);
    source.columns = std::move(columns);
    source.orderBy = std::move(orderBy);
    source.filter = std::move(filter);
    source.filterParams = std::move(filterParams);
    return source;
}

CRecordsetSource CRecordsetSource::DistinctKeys(std::string table, CColumn key) {
    // The single key column is also the order, and the rows are read with DISTINCT. Load reads no
    // rowids for them, so writes address every row holding the key.
    CRecordsetSource source = Table(std::move(table), {key}, key.name);
    source.distinctKeys = true;
    return source;
}

CRecordsetSource CRecordsetSource::Query(std::string sql, platform::odbc::Params params,
                                         std::vector<CColumn> kinds) {
    CRecordsetSource source;
    source.sql = std::move(sql);
    source.params = std::move(params);
    // Here the columns only give the kinds of result columns of the same name.
    source.columns = std::move(kinds);
    return source;
}

CRecordset::CRecordset(platform::odbc::Connection& connection, CRecordsetSource source,
                       QObject* parent)
    : QObject(parent), connection_(connection), source_(std::move(source)) {}

CRecordset::~CRecordset() = default;

std::string CRecordset::Quoted(const std::string& name) const {
    return platform::odbc::QuotedIdentifier(name);
}

std::string CRecordset::SelectList(bool withRowId) const {
    // With two columns a and b and row ids, this gives rowid AS __rowid followed by the two quoted
    // names, comma-separated.
    std::string list = withRowId ? std::string("rowid AS ") + kRowIdColumn : std::string();
    for (const CColumn& column : source_.columns) {
        if (!list.empty()) list += ", ";
        list += Quoted(column.name);
    }
    return list;
}

void CRecordset::Load() {
    std::string sql;
    Params params;
    bool rowIds = false;
    if (source_.Writable()) {
        params = source_.filterParams;
    } else {
        sql = source_.sql;
        params = source_.params;
    }
    std::vector<std::unique_ptr<Row>> rows;
    std::vector<CColumn> columns;
    // Rows and columns are built in locals. A failing query leaves the old rows, columns and
    // position as they were, and raises CDataError.
    try {
        rowIds = source_.Writable() && !source_.distinctKeys && HasRowIds(connection_, source_.table);
        if (source_.Writable()) {
            sql = std::string("SELECT ") + (source_.distinctKeys ? "DISTINCT " : "") +
                  SelectList(rowIds) + " FROM " + Quoted(source_.table);
            if (!source_.filter.empty()) sql += " WHERE " + source_.filter;
            if (!source_.orderBy.empty()) sql += " ORDER BY " + source_.orderBy;
        }
        platform::odbc::ResultSet result = connection_.Query(sql, params);
        const std::vector<std::string>& names = result.ColumnNames();
        // The rowid column is skipped, so result column i becomes value i - first.
        const size_t first = rowIds ? 1 : 0;
        for (size_t i = first; i < names.size(); ++i) {
            CColumn column{names[i], CColumnKind::Text};
            for (const CColumn& known : source_.columns) {
                // A result column takes the kind of the source column of the same name, ignoring
                // case; the last match wins and unknown columns are Text.
                if (platform::EqualsNoCase(known.name, names[i])) column.kind = known.kind;
            }
            columns.push_back(std::move(column));
        }
        while (result.Next()) {
            const platform::odbc::Row& current = result.Current();
            auto row = std::make_unique<Row>();
            if (rowIds) row->rowid = current.GetAt(0);
            for (size_t i = first; i < names.size(); ++i) {
                row->values.push_back(current.IsNullAt(i) ? CValue() : CValue(current.GetAt(i)));
            }
            // The read values are kept as original: SetValueAt detects changes against them, and
            // the guards of UpdateRow match on them.
            row->original = row->values;
            // The counter is never reset, so a bookmark taken before a reload names no row after
            // it.
            row->bookmark = nextBookmark_++;
            rows.push_back(std::move(row));
        }
    } catch (const platform::odbc::DbError& error) {
        throw CDataError::FromDb(error, connection_.DbmsName());
    }
    // Load swaps the rows but emits no RowsReset and leaves the position alone. Open does both.
    emit AboutToReset();
    columns_ = std::move(columns);
    rows_ = std::move(rows);
    rowIds_ = rowIds;
    open_ = true;
    // An index taken among the old rows means nothing among the new ones.
    beforeAddNew_.reset();
}

void CRecordset::Open() {
    Load();
    emit RowsReset();
    // An empty result leaves the position at -1 (BOF).
    SetPosition(rows_.empty() ? -1 : 0);
}

void CRecordset::Requery() {
    Open();
}

void CRecordset::Close() {
    emit AboutToReset();
    rows_.clear();
    open_ = false;
    position_ = -1;
    currentDeleted_ = false;
    emit RowsReset();
}

int CRecordset::ColumnIndex(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (platform::EqualsNoCase(columns_[i].name, name)) return static_cast<int>(i);
    }
    return -1;
}

bool CRecordset::IsBOF() const {
    return rows_.empty() || position_ < 0;
}

bool CRecordset::IsEOF() const {
    // An empty recordset is BOF and EOF at once.
    return rows_.empty() || position_ >= RecordCount();
}

int CRecordset::CurrentIndex() const {
    // After a delete the position names the row that slid into the deleted one's place, so there
    // is no current row until the next move.
    return IsBOF() || IsEOF() || currentDeleted_ ? -1 : position_;
}

int CRecordset::AbsolutePosition() const {
    // One-based; 0 when there is no current row.
    return CurrentIndex() + 1;
}

void CRecordset::SetPosition(int position, bool deleted) {
    // The position is clamped to -1..RecordCount: with 3 rows, 7 becomes 3 (EOF). MoveComplete is
    // emitted even when the position did not change.
    position_ = std::clamp(position, -1, RecordCount());
    currentDeleted_ = deleted;
    emit MoveComplete();
}

void CRecordset::MoveFirst() {
    if (rows_.empty()) throw CDataError::NoCurrentRecord();
    SetPosition(0);
}

void CRecordset::MoveLast() {
    if (rows_.empty()) throw CDataError::NoCurrentRecord();
    SetPosition(RecordCount() - 1);
}

void CRecordset::MoveNext() {
    // After a delete the next row has slid into the deleted row's place (or the end).
    if (currentDeleted_) {
        // Rows A B C, at B: deleting B leaves A C with the position at 1, and MoveNext lands on C
        // without stepping. Had C been deleted, the position would be 2, which is EOF.
        SetPosition(position_);
        return;
    }
    // From the last row the move goes to EOF; only a move from EOF fails.
    if (IsEOF()) throw CDataError::NoCurrentRecord();
    SetPosition(position_ + 1);
}

void CRecordset::MovePrevious() {
    // From the first row the move goes to -1 (BOF). After a delete, position - 1 is the row before
    // the deleted one.
    if (IsBOF()) throw CDataError::NoCurrentRecord();
    SetPosition(position_ - 1);
}

void CRecordset::MoveTo(int index) {
    if (index < 0 || index >= RecordCount()) throw CDataError::NoCurrentRecord();
    SetPosition(index);
}

CRecordset::Row& CRecordset::CurrentRow() {
    const int index = CurrentIndex();
    if (index < 0) throw CDataError::NoCurrentRecord();
    return *rows_[static_cast<size_t>(index)];
}

const CRecordset::Row& CRecordset::CurrentRowConst() const {
    const int index = CurrentIndex();
    if (index < 0) throw CDataError::NoCurrentRecord();
    return *rows_[static_cast<size_t>(index)];
}

CBookmark CRecordset::Bookmark() const {
    return CurrentRowConst().bookmark;
}

CBookmark CRecordset::BookmarkAt(int index) const {
    if (index < 0 || index >= RecordCount()) throw CDataError::NoCurrentRecord();
    return rows_[static_cast<size_t>(index)]->bookmark;
}

std::optional<int> CRecordset::IndexOfBookmark(CBookmark bookmark) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->bookmark == bookmark) return static_cast<int>(i);
    }
    return std::nullopt;
}

void CRecordset::MoveToBookmark(CBookmark bookmark) {
    const std::optional<int> index = IndexOfBookmark(bookmark);
    if (!index) throw CDataError::NoCurrentRecord();
    SetPosition(*index);
}

std::string CRecordset::Identity() const {
    const Row& row = CurrentRowConst();
    // The rowid names the row when there is one. Otherwise the original values name it: each value
    // is marked so that NULL and text differ, and each is followed by a separator. An edited but
    // unstored row is therefore still found after a requery.
    if (!row.rowid.empty()) return row.rowid;
    std::string identity;
    for (const CValue& value : row.original)
        identity += (value ? "=" + *value : std::string("\x01")) + '\x1F';
    return identity;
}

std::optional<int> CRecordset::IndexOfIdentity(const std::string& identity) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = *rows_[i];
        std::string own = row.rowid;
        if (own.empty()) {
            // This must build the text exactly as Identity does, or a row without a rowid is never
            // found again.
            for (const CValue& value : row.original)
                own += (value ? "=" + *value : std::string("\x01")) + '\x1F';
        }
        if (own == identity) return static_cast<int>(i);
    }
    return std::nullopt;
}

CValue CRecordset::Value(std::string_view column) const {
    const int index = ColumnIndex(column);
    // Names match ignoring case. An unknown name raises an "Item cannot be found" error, and a
    // missing current row raises NoCurrentRecord.
    if (index < 0)
        throw CDataError(
            {kErrStatement, kErrorSource, "Item cannot be found: " + std::string(column)});
    return CurrentRowConst().values[static_cast<size_t>(index)];
}

CValue CRecordset::ValueAt(int index, int column) const {
    if (index < 0 || index >= RecordCount() || column < 0 ||
        column >= static_cast<int>(columns_.size()))
        throw CDataError::NoCurrentRecord();
    return rows_[static_cast<size_t>(index)]->values[static_cast<size_t>(column)];
}

void CRecordset::SetValue(std::string_view column, CValue value) {
    const int index = ColumnIndex(column);
    if (index < 0)
        throw CDataError(
            {kErrStatement, kErrorSource, "Item cannot be found: " + std::string(column)});
    SetValueAt(CurrentIndex(), index, std::move(value));
}

void CRecordset::SetValueAt(int index, int column, CValue value) {
    RequireWritable();
    if (index < 0 || index >= RecordCount() || column < 0 ||
        column >= static_cast<int>(columns_.size()))
        throw CDataError::NoCurrentRecord();
    Row& row = *rows_[static_cast<size_t>(index)];
    // Setting the value a cell already holds changes nothing and emits nothing.
    if (row.values[static_cast<size_t>(column)] == value) return;
    row.values[static_cast<size_t>(column)] = std::move(value);
    // The flag is recomputed against the read values, so typing back what was read clears the
    // change.
    row.changed = row.values != row.original;
    emit ValueChanged(index, column);
}

bool CRecordset::HasPendingChanges(int index) const {
    // An index out of range has nothing pending.
    if (index < 0 || index >= RecordCount()) return false;
    const Row& row = *rows_[static_cast<size_t>(index)];
    return row.changed || row.isNew;
}

bool CRecordset::IsNewRow(int index) const {
    return index >= 0 && index < RecordCount() && rows_[static_cast<size_t>(index)]->isNew;
}

void CRecordset::RequireWritable() const {
    if (!source_.Writable())
        throw CDataError(
            {kErrProvider, kErrorSource, "The recordset is read-only: it cannot be changed."});
}

void CRecordset::AddNew(const std::vector<std::pair<std::string, CValue>>& initial) {
    RequireWritable();
    const int before = CurrentIndex();
    auto row = std::make_unique<Row>();
    row->values.assign(columns_.size(), CValue());
    row->original = row->values;
    for (const auto& [column, value] : initial) {
        const int index = ColumnIndex(column);
        // An unknown column raises before anything is added.
        if (index < 0)
            throw CDataError({kErrStatement, kErrorSource, "Item cannot be found: " + column});
        row->values[static_cast<size_t>(index)] = value;
    }
    // The originals stay all NULL while the initial values fill values. isNew, not changed, makes
    // the row pending and sends it to InsertRow.
    row->isNew = true;
    row->bookmark = nextBookmark_++;
    // The row is whole before anyone sees it: a view filtering on its key shows it at once.
    emit AboutToInsertRow(RecordCount());
    rows_.push_back(std::move(row));
    const int index = RecordCount() - 1;
    emit RowInserted(index);
    // CancelUpdate returns to the row that was current; with no current row there, it returns to
    // EOF.
    beforeAddNew_ = before >= 0 ? std::optional<int>(before) : std::nullopt;
    SetPosition(index);
}

void CRecordset::CancelUpdate() {
    const int index = CurrentIndex();
    if (index < 0) return;
    Row& row = *rows_[static_cast<size_t>(index)];
    if (row.isNew) {
        emit AboutToRemoveRow(index);
        rows_.erase(rows_.begin() + index);
        emit RowRemoved(index);
        const std::optional<int> before = beforeAddNew_;
        beforeAddNew_.reset();
        // With 3 rows at index 1, AddNew makes index 3, and Cancel erases it and returns to 1. A
        // row index that no longer exists sends the position to EOF.
        SetPosition(before && *before < RecordCount() ? *before : RecordCount());
        return;
    }
    // Only the current row is reverted; other rows' changes are kept.
    if (row.changed) {
        row.values = row.original;
        row.changed = false;
        emit RowChanged(index);
    }
}

void CRecordset::CancelBatch() {
    // The walk runs backwards, so an erase never shifts a row that is still to be visited. The
    // position moves down once for each removed row before it.
    for (int i = RecordCount() - 1; i >= 0; --i) {
        Row& row = *rows_[static_cast<size_t>(i)];
        if (row.isNew) {
            emit AboutToRemoveRow(i);
            rows_.erase(rows_.begin() + i);
            emit RowRemoved(i);
            if (position_ > i) --position_;
        } else if (row.changed) {
            row.values = row.original;
            row.changed = false;
            emit RowChanged(i);
        }
    }
    SetPosition(std::min(position_, RecordCount()));
}

void CRecordset::Update(const CAlsoInTransaction& alsoInTransaction) {
    UpdateAt(CurrentIndex(), alsoInTransaction);
}

void CRecordset::UpdateAt(int index, const CAlsoInTransaction& alsoInTransaction) {
    if (index < 0 || index >= RecordCount()) throw CDataError::NoCurrentRecord();
    Row& row = *rows_[static_cast<size_t>(index)];
    // A row with nothing pending and no extra step issues no statement and emits no signal. An
    // extra step runs even for an unchanged row.
    if (!row.changed && !row.isNew && !alsoInTransaction) return;
    WriteRow(row, alsoInTransaction);
    emit RowChanged(index);
}

void CRecordset::UpdateBatch() {
    for (int i = 0; i < RecordCount(); ++i) UpdateAt(i);
}

void CRecordset::WriteRow(Row& row, const CAlsoInTransaction& alsoInTransaction) {
    const bool write = row.changed || row.isNew;
    // A recordset that cannot be written can still run an extra step, as long as there is nothing
    // of the row's own to write.
    if (write) RequireWritable();
    std::string rowid;
    try {
        platform::odbc::Transaction transaction(connection_,
                                                platform::odbc::TransactionMode::Immediate);
        if (row.isNew) {
            rowid = InsertRow(row);
        } else if (row.changed) {
            UpdateRow(row);
        }
        // The row's write and the caller's extra statements commit together.
        if (alsoInTransaction) alsoInTransaction(connection_);
        transaction.Commit();
    } catch (const platform::odbc::DbError& error) {
        // The flags and originals are cleared only after the commit. A failure, including
        // RowNotLocated from the statements, therefore leaves the row pending for another Update.
        throw CDataError::FromDb(error, connection_.DbmsName());
    }
    if (!write) return;
    const bool inserted = row.isNew;
    row.isNew = false;
    row.changed = false;
    row.original = row.values;
    if (inserted && !rowid.empty()) ReadBack(row, rowid);
}

std::string CRecordset::IdentityCondition(const Row& row, Params& params) const {
    // With two columns name and qty read as 'A' and NULL, the condition without a rowid is name =
    // ? AND qty IS NULL.
    if (!row.rowid.empty()) {
        params.emplace_back(row.rowid);
        return "rowid = ?";
    }
    std::string condition;
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (!condition.empty()) condition += " AND ";
        condition += StillHolds(columns_[i], row.original[i], params);
    }
    return condition;
}

std::string CRecordset::OneOfIdenticalRows(const Row& row) const {
    // Named by all its values, a row may have twins that no statement can tell apart:
    // changing any one of them is changing the row the form shows. Only a server has
    // such tables (SQLite always has a rowid), and it takes the LIMIT on one table.
    return row.rowid.empty() && !connection_.IsSqlite() ? " LIMIT 1" : "";
}

std::string CRecordset::InsertRow(const Row& row) {
    std::string names, markers;
    Params params;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // A NULL value is left out, so the database's default fills that column.
        if (!row.values[i]) continue;  // the database's default (a counter) applies
        names += (names.empty() ? "" : ", ") + Quoted(columns_[i].name);
        markers += markers.empty() ? "?" : ", ?";
        params.push_back(BindValue(columns_[i].kind, row.values[i]));
    }
    const bool sqlite = connection_.IsSqlite();
    std::string sql = "INSERT INTO " + Quoted(source_.table);
    if (!names.empty())
        sql += " (" + names + ") VALUES (" + markers + ")";
    else
        sql += sqlite ? " DEFAULT VALUES" : " () VALUES ()";
    // Exactly one inserted row counts as success.
    if (connection_.Execute(sql, params) != 1) throw CDataError::RowNotLocated();
    // Without a rowid the stored row is named by its values from then on.
    if (source_.distinctKeys || !rowIds_) return {};
    // The server's counterpart names the row its invisible AUTO_INCREMENT rowid got.
    return connection_.QueryValue(sqlite ? "SELECT last_insert_rowid()"
                                         : "SELECT LAST_INSERT_ID()");
}

void CRecordset::ReadBack(Row& row, const std::string& rowid) {
    // The rowid is kept even if the reread fails, so later writes address the row by it.
    row.rowid = rowid;
    std::optional<platform::odbc::Row> stored;
    try {
        stored = connection_.QueryFirstRow(
            "SELECT " + SelectList(true) + " FROM " + Quoted(source_.table) + " WHERE rowid = ?",
            {rowid});
    } catch (const platform::odbc::DbError&) {
        // The row is stored: it keeps the values as typed until the next Requery.
    }
    if (!stored) return;
    row.rowid = stored->GetAt(0);
    // Column 0 of the reread row is the rowid, so column i is read at i + 1.
    for (size_t i = 0; i < columns_.size(); ++i)
        row.values[i] = stored->IsNullAt(i + 1) ? CValue() : CValue(stored->GetAt(i + 1));
    // What the database gave (a counter) is what the row holds now, not a change of ours.
    row.original = row.values;
}

void CRecordset::UpdateRow(const Row& row) {
    Params params;
    std::string sets;
    std::string guards;
    Params guardParams;
    for (size_t i = 0; i < columns_.size(); ++i) {
        // Only changed columns are set and guarded.
        if (row.values[i] == row.original[i]) continue;
        sets += (sets.empty() ? "" : ", ") + Quoted(columns_[i].name) + " = ?";
        params.push_back(BindValue(columns_[i].kind, row.values[i]));
        // The value this form read must still be there: another program's change is a
        // conflict, never overwritten.
        guards += " AND " + StillHolds(columns_[i], row.original[i], guardParams);
    }
    // An unchanged row issues no statement.
    if (sets.empty()) return;
    std::string sql = "UPDATE " + Quoted(source_.table) + " SET " + sets + " WHERE ";
    if (source_.distinctKeys) {
        // A key names every row that has it.
        sql += guards.substr(5);
        params.insert(params.end(), guardParams.begin(), guardParams.end());
        // At least one row must change; any number more is accepted.
        if (connection_.Execute(sql, params) < 1) throw CDataError::RowNotLocated();
        return;
    }
    // Markers appear in the order set values, identity, guards, the same order as the parameters
    // are added.
    sql += IdentityCondition(row, params) + guards + OneOfIdenticalRows(row);
    params.insert(params.end(), guardParams.begin(), guardParams.end());
    // Anything but one changed row is a conflict: the row is gone, or another program changed a
    // guarded column.
    if (connection_.Execute(sql, params) != 1) throw CDataError::RowNotLocated();
}

void CRecordset::DeleteRow(const Row& row) {
    // An unstored row is only dropped by DeleteAt.
    if (row.isNew) return;  // never stored
    Params params;
    std::string sql = "DELETE FROM " + Quoted(source_.table) + " WHERE ";
    platform::odbc::Transaction transaction(connection_,
                                            platform::odbc::TransactionMode::Immediate);
    if (source_.distinctKeys) {
        // The key read names every row that holds it, and all of them are deleted.
        sql += StillHolds(columns_[0], row.original[0], params);
        if (connection_.Execute(sql, params) < 1) throw CDataError::RowNotLocated();
    } else {
        // The originals are used, so a row edited but not stored is found by what the database
        // still holds.
        sql += IdentityCondition(row, params) + OneOfIdenticalRows(row);
        if (connection_.Execute(sql, params) != 1) throw CDataError::RowNotLocated();
    }
    transaction.Commit();
}

void CRecordset::Delete() {
    DeleteAt(CurrentIndex());
}

void CRecordset::DeleteAt(int index) {
    RequireWritable();
    if (index < 0 || index >= RecordCount()) throw CDataError::NoCurrentRecord();
    try {
        // The database delete comes first, and only its success drops the row from memory.
        DeleteRow(*rows_[static_cast<size_t>(index)]);
    } catch (const platform::odbc::DbError& error) {
        throw CDataError::FromDb(error, connection_.DbmsName());
    }
    // This is checked before the erase, while the index still names the row.
    const bool wasCurrent = index == CurrentIndex();
    emit AboutToRemoveRow(index);
    rows_.erase(rows_.begin() + index);
    emit RowRemoved(index);
    if (wasCurrent) {
        currentDeleted_ = true;
    } else if (index < position_) {
        // 4 rows at index 2: deleting index 0 moves the position to 1, the same row.
        --position_;
    }
}

bool CRecordset::Find(std::string_view column, std::string_view value) {
    const int columnIndex = ColumnIndex(column);
    if (columnIndex < 0)
        throw CDataError(
            {kErrStatement, kErrorSource, "Item cannot be found: " + std::string(column)});
    // The search starts at the current row itself, so repeating a Find with the same value stays
    // on that row. From BOF it starts at the first row.
    int start = position_ < 0 ? 0 : position_;
    for (int i = start; i < RecordCount(); ++i) {
        const CValue& cell =
            rows_[static_cast<size_t>(i)]->values[static_cast<size_t>(columnIndex)];
        // NULL never matches; text matches whole, ignoring case.
        if (cell && platform::EqualsNoCase(*cell, value)) {
            SetPosition(i);
            return true;
        }
    }
    // A miss leaves the position at EOF.
    SetPosition(RecordCount());
    return false;
}

}  // namespace manager
