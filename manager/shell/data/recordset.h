#pragma once
// The client-side static recordset of every manager window, on platform::odbc.
//
// Open() reads every row and releases the statement, so no read snapshot stays open
// while a window is on screen; there is no row limit. A writable recordset is described
// by its base table, its columns, a bound filter and an order: its SELECT carries a
// hidden row identity (the rowid: SQLite's own, on a server the table's invisible rowid
// column; all original values where a table has none), and each write is one UPDATE,
// INSERT or DELETE with bound values in its own Immediate transaction that must change
// exactly one row (a server counts the rows a statement matched). An UPDATE sets only the
// changed columns and also requires their original values (NULL-safe; a number within
// the rounding of the text it was read as, which the row identity uses too), so a value
// that another program changed meanwhile is never written back stale: that is the
// conflict -2147217864, and nothing is written. An inserted row is read back, so numbers the
// database gives show. A read-only recordset is given as query text.
//
// Positions are 0-based inside (AbsolutePosition() is 1-based, 0 without a current row);
// bookmarks name rows and stay valid across deletes of other rows. Failures raise
// CDataError; a failed write keeps the pending values. A row counts as stored only once
// its transaction has committed, so a form may write a statement of its own in the same
// transaction (a history row beside the row it records): either both are stored or
// neither, and the row stays pending for another try.

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/shell/data/field_values.h"
#include "platform/odbc/connection.h"

namespace manager {

struct CColumn {
    std::string name;
    CColumnKind kind = CColumnKind::Text;
};

// What a recordset reads.
struct CRecordsetSource {
    // A table to read and write: "SELECT <columns> FROM <table> [WHERE <filter>] [ORDER BY
    // <order>]".
    static CRecordsetSource Table(std::string table, std::vector<CColumn> columns,
                                  std::string orderBy = {}, std::string filter = {},
                                  platform::odbc::Params filterParams = {});
    // The distinct values of a table's key column, in key order: adding a row inserts
    // one row holding only the key; deleting one deletes every row with that key.
    static CRecordsetSource DistinctKeys(std::string table, CColumn key);
    // A read-only query; its columns are those of the result (text unless `kinds` says).
    static CRecordsetSource Query(std::string sql, platform::odbc::Params params = {},
                                  std::vector<CColumn> kinds = {});

    bool Writable() const { return !table.empty(); }

    std::string table;
    std::vector<CColumn> columns;
    std::string orderBy;
    std::string filter;
    platform::odbc::Params filterParams;
    bool distinctKeys = false;
    std::string sql;  // read-only
    platform::odbc::Params params;
};

using CBookmark = uint64_t;
using CValue = std::optional<std::string>;  // NULL is nothing

class CRecordset : public QObject {
    Q_OBJECT
public:
    // The connection belongs to the window and outlives the recordset.
    CRecordset(platform::odbc::Connection& connection, CRecordsetSource source,
               QObject* parent = nullptr);
    ~CRecordset() override;

    // Reads every row; the first becomes current. Requery() reads them again.
    void Open();
    void Requery();
    bool IsOpen() const { return open_; }
    void Close();

    const std::vector<CColumn>& Columns() const { return columns_; }
    int ColumnIndex(std::string_view name) const;  // -1 when absent (names ignore case)
    int RecordCount() const { return static_cast<int>(rows_.size()); }

    bool IsBOF() const;
    bool IsEOF() const;
    // 1-based; 0 without a current row.
    int AbsolutePosition() const;
    // The row index of the current row, -1 without one.
    int CurrentIndex() const;

    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();
    // Moves to a row index (0-based); an index outside the rows raises 3021.
    void MoveTo(int index);
    CBookmark Bookmark() const;
    // The bookmark of a row by index (3021 outside the rows).
    CBookmark BookmarkAt(int index) const;
    void MoveToBookmark(CBookmark bookmark);
    std::optional<int> IndexOfBookmark(CBookmark bookmark) const;
    // The row identity of the current row (rowid, or its original values), for finding it
    // again after Requery.
    std::string Identity() const;
    std::optional<int> IndexOfIdentity(const std::string& identity) const;

    // Values of the current row, or of a row by index.
    CValue Value(std::string_view column) const;
    CValue ValueAt(int index, int column) const;
    std::string Text(std::string_view column) const {
        return Value(column).value_or(std::string());
    }
    // A pending value of the current row, or of a row by index.
    void SetValue(std::string_view column, CValue value);
    void SetValueAt(int index, int column, CValue value);
    bool HasPendingChanges(int index) const;
    bool IsNewRow(int index) const;

    // A new row, last, current; `initial` values are pending in it.
    void AddNew(const std::vector<std::pair<std::string, CValue>>& initial = {});
    // Drops the pending values of the current row; a new row goes away and the row that
    // was current before AddNew is current again.
    void CancelUpdate();
    // Drops every pending value and every new row.
    void CancelBatch();
    // Writes the current row's pending values; UpdateBatch writes every pending row.
    // `alsoInTransaction` runs on the recordset's connection after the row's statement,
    // in the same transaction, even when the row has nothing pending.
    using CAlsoInTransaction = std::function<void(platform::odbc::Connection&)>;
    void Update(const CAlsoInTransaction& alsoInTransaction = {});
    void UpdateAt(int index, const CAlsoInTransaction& alsoInTransaction = {});
    void UpdateBatch();
    // Deletes the current row in the database; it stays the (deleted) current row until
    // the next move, which lands on the rows around it.
    void Delete();
    void DeleteAt(int index);

    // Searches forward from the current row (including it) for the first row whose
    // column equals `value`, ignoring case as the text columns compare; at the end when
    // none does.
    bool Find(std::string_view column, std::string_view value);

signals:
    // After every change of position, as the system's move-complete event.
    void MoveComplete();
    // Around a change of the rows (for models over the recordset).
    void AboutToReset();
    void RowsReset();
    void AboutToInsertRow(int index);
    void RowInserted(int index);
    void AboutToRemoveRow(int index);
    void RowRemoved(int index);
    void RowChanged(int index);
    // One pending value set (the rest of the row as it was).
    void ValueChanged(int index, int column);

private:
    struct Row {
        std::vector<CValue> values;
        std::vector<CValue> original;
        std::string rowid;  // the row's rowid, "" where the table has none
        CBookmark bookmark = 0;
        bool isNew = false;
        bool changed = false;
    };

    void Load();
    void SetPosition(int position, bool deleted = false);
    Row& CurrentRow();
    const Row& CurrentRowConst() const;
    void RequireWritable() const;
    void WriteRow(Row& row, const CAlsoInTransaction& alsoInTransaction);
    // The statements of a write, inside the caller's transaction. An insert gives the
    // rowid of the new row (read back after the commit), "" when there is none.
    std::string InsertRow(const Row& row);
    void UpdateRow(const Row& row);
    void DeleteRow(const Row& row);
    // "WHERE ..." naming the row by its identity; appends its parameters.
    std::string IdentityCondition(const Row& row, platform::odbc::Params& params) const;
    // " LIMIT 1" where the identity may name identical twins of the row, else "".
    std::string OneOfIdenticalRows(const Row& row) const;
    std::string SelectList(bool withRowId) const;
    void ReadBack(Row& row, const std::string& rowid);
    std::string Quoted(const std::string& name) const;

    platform::odbc::Connection& connection_;
    CRecordsetSource source_;
    std::vector<CColumn> columns_;
    std::vector<std::unique_ptr<Row>> rows_;
    int position_ = -1;  // -1 BOF, size() EOF
    bool currentDeleted_ = false;
    std::optional<int> beforeAddNew_;
    CBookmark nextBookmark_ = 1;
    bool open_ = false;
    bool rowIds_ = false;
};

// Whether `table` has a rowid: always on SQLite; on a server only where its schema gives
// the table the (invisible) column "rowid", the counterpart of SQLite's.
bool HasRowIds(platform::odbc::Connection& connection, const std::string& table);

}  // namespace manager
