/*
 * Relates a parent recordset over a table's distinct keys (owned here or lent by the caller) to a
 * child recordset over all of the table's rows. The child rows reach the grid through a
 * CRecordsetModel and a CKeyFilterProxy that shows only the rows whose key matches the parent's
 * current row. Relate() joins the three: the proxy sits on the model, rows added in the grid get
 * the proxy's current key, and each MoveComplete of the parent resets that key through
 * FollowParent().
 */
#include "manager/shell/data/shaped_recordset.h"

#include "platform/text/ascii.h"

namespace manager {

CKeyFilterProxy::CKeyFilterProxy(int keySection, QObject* parent)
    : QSortFilterProxyModel(parent), keySection_(keySection) {}

void CKeyFilterProxy::SetKey(std::optional<std::string> key) {
    key_ = std::move(key);
    invalidateFilter();
}

bool CKeyFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    auto* model = static_cast<CRecordsetModel*>(sourceModel());
    // The add-row line belongs to every parent.
    if (model->IsAddRowLine(sourceRow)) return key_.has_value();
    if (!key_) return false;
    // The key's field is found through the grid column at keySection_, then looked up by name
    // among the recordset's columns.
    const int field = model->Recordset().ColumnIndex(
        model->ModelColumns()[static_cast<size_t>(keySection_)].field);
    const CValue value = model->Recordset().ValueAt(sourceRow, field);
    // A NULL key value in a row never matches.
    return value && platform::EqualsNoCase(*value, *key_);
}

namespace {

int SectionOf(const std::vector<CModelColumn>& columns, const std::string& field) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (platform::EqualsNoCase(columns[i].field, field)) return static_cast<int>(i);
    }
    // A key field missing from the grid columns falls back to section 0.
    return 0;
}

}  // namespace

// ownParent_ is declared before parent_, so the owned recordset exists before parent_ binds to it.
CShapedRecordset::CShapedRecordset(platform::odbc::Connection& connection, std::string table,
                                   CColumn key, std::vector<CColumn> childColumns,
                                   std::string childOrder, std::vector<CModelColumn> gridColumns)
    : key_(key),
      ownParent_(std::make_unique<CRecordset>(connection,
                                              CRecordsetSource::DistinctKeys(table, key))),
      parent_(*ownParent_),
      child_(connection,
             CRecordsetSource::Table(table, std::move(childColumns), std::move(childOrder))),
      childModel_(child_, gridColumns),
      lines_(SectionOf(gridColumns, key.name)) {
    Relate();
}

CShapedRecordset::CShapedRecordset(CRecordset& parent, platform::odbc::Connection& connection,
                                   std::string table, CColumn key,
                                   std::vector<CColumn> childColumns, std::string childOrder,
                                   std::vector<CModelColumn> gridColumns)
    : key_(key),
      parent_(parent),
      child_(connection,
             CRecordsetSource::Table(table, std::move(childColumns), std::move(childOrder))),
      childModel_(child_, gridColumns),
      lines_(SectionOf(gridColumns, key.name)) {
    Relate();
}

CShapedRecordset::~CShapedRecordset() = default;

void CShapedRecordset::Relate() {
    lines_.setSourceModel(&childModel_);
    // The key is read when a row is added, not here, so a new row takes the parent that is current
    // at that moment; with no key it starts with no values.
    childModel_.SetNewRowValues([this] {
        std::vector<std::pair<std::string, CValue>> values;
        if (lines_.Key()) values.emplace_back(key_.name, *lines_.Key());
        return values;
    });
    // The connection's context is lines_, so it is dropped when lines_ is destroyed.
    QObject::connect(&parent_, &CRecordset::MoveComplete, &lines_, [this] { FollowParent(); });
}

void CShapedRecordset::Open() {
    OpenLines();
    parent_.Open();
}

void CShapedRecordset::OpenLines() {
    child_.Open();
    FollowParent();
}

void CShapedRecordset::FollowParent() {
    // A parent with no current row (index -1) gives no key, so the grid empties.
    lines_.SetKey(parent_.CurrentIndex() >= 0 ? parent_.Value(key_.name) : std::nullopt);
}

int CShapedRecordset::ChildIndex(int gridRow) const {
    const QModelIndex source = lines_.mapToSource(lines_.index(gridRow, 0));
    // A grid row outside the proxy maps to an invalid index and gives -1.
    if (!source.isValid() || childModel_.IsAddRowLine(source.row())) return -1;
    return source.row();
}

}  // namespace manager
