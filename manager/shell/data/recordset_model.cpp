/*
 * Shows a CRecordset as a flat Qt table whose sections each name a recordset column, and turns the
 * recordset's row signals into the model's begin/end notifications. Cells show through per-column
 * value texts and number formats. setData maps edited text back to a stored value and sets it as a
 * pending value, adding a recordset row when the edit lands on the add-row line shown while
 * editing. Data errors go to an optional handler rather than propagating. BindCurrentRow keeps a
 * view's current row and the recordset's current row in step, both ways.
 */
#include "manager/shell/data/recordset_model.h"

#include <QItemSelectionModel>
#include <algorithm>

#include "manager/shell/data/data_error.h"
#include "manager/shell/translate_form.h"

namespace manager {

CRecordsetModel::CRecordsetModel(CRecordset& recordset, std::vector<CModelColumn> columns,
                                 QObject* parent)
    : QAbstractTableModel(parent), recordset_(recordset), columns_(std::move(columns)) {
    // A column without a header is headed by its field name.
    for (const CModelColumn& column : columns_)
        headers_.push_back(
            QString::fromStdString(column.header.empty() ? column.field : column.header));
    // The recordset emits each AboutTo… signal before it changes its rows and the matching signal
    // after, so each begin/end pair here brackets one change as Qt requires.
    connect(&recordset_, &CRecordset::AboutToReset, this, [this] { beginResetModel(); });
    connect(&recordset_, &CRecordset::RowsReset, this, [this] { endResetModel(); });
    connect(&recordset_, &CRecordset::AboutToInsertRow, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(&recordset_, &CRecordset::RowInserted, this, [this](int) { endInsertRows(); });
    connect(&recordset_, &CRecordset::AboutToRemoveRow, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(&recordset_, &CRecordset::RowRemoved, this, [this](int) { endRemoveRows(); });
    // With no columns, columnCount() - 1 is -1 and the index would be invalid, so nothing is
    // emitted.
    connect(&recordset_, &CRecordset::RowChanged, this, [this](int row) {
        if (!columns_.empty()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
    // Only the cells of the value: a form submitting its boxes one by one must not have
    // the boxes not yet submitted refilled from the row.
    connect(&recordset_, &CRecordset::ValueChanged, this, [this](int row, int column) {
        // Several sections may show the same field, and each of them gets its own one-cell
        // dataChanged.
        for (int section = 0; section < columnCount(); ++section) {
            if (FieldIndex(section) == column)
                emit dataChanged(index(row, section), index(row, section));
        }
    });
}

// Returns the first section showing the field, -1 when none does.
int CRecordsetModel::Section(std::string_view field) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].field == field) return static_cast<int>(i);
    }
    return -1;
}

// The add-row line sits at index RecordCount(), one past the last row; with 5 rows, turning it on
// inserts row 5 and rowCount goes from 5 to 6. The flags change between begin and end so the row
// count is consistent.
void CRecordsetModel::SetEditing(bool editing, bool addRowLine) {
    const bool lineBefore = addRowLine_;
    const bool lineAfter = editing && addRowLine;
    const int count = recordset_.RecordCount();
    if (lineBefore && !lineAfter) beginRemoveRows({}, count, count);
    if (!lineBefore && lineAfter) beginInsertRows({}, count, count);
    editing_ = editing;
    addRowLine_ = lineAfter;
    if (lineBefore && !lineAfter) endRemoveRows();
    if (!lineBefore && lineAfter) endInsertRows();
    // flags() depends on editing_, so every existing cell is marked changed for views to pick up
    // the new editability.
    if (count > 0 && !columns_.empty())
        emit dataChanged(index(0, 0), index(count - 1, columnCount() - 1));
}

// Called at each add, so the initial values reflect the moment of the edit.
void CRecordsetModel::SetNewRowValues(
    std::function<std::vector<std::pair<std::string, CValue>>()> values) {
    newRowValues_ = std::move(values);
}

void CRecordsetModel::SetWriteFailureHandler(std::function<void(const CErrorInfo&)> handler) {
    writeFailure_ = std::move(handler);
}

void CRecordsetModel::ReportFailure(const CErrorInfo& info) const {
    if (writeFailure_) writeFailure_(info);
}

// -1 for a section outside the columns or a field the recordset lacks (ColumnIndex ignores case).
int CRecordsetModel::FieldIndex(int section) const {
    if (section < 0 || section >= static_cast<int>(columns_.size())) return -1;
    return recordset_.ColumnIndex(columns_[static_cast<size_t>(section)].field);
}

int CRecordsetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return recordset_.RecordCount() + (addRowLine_ ? 1 : 0);
}

int CRecordsetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Value texts are checked before the NULL test, so a NULL can have a text of its own; otherwise
// NULL shows empty.
QString CRecordsetModel::DisplayText(int row, int section) const {
    const int field = FieldIndex(section);
    if (field < 0 || row < 0 || row >= recordset_.RecordCount()) return {};
    const CModelColumn& column = columns_[static_cast<size_t>(section)];
    const CValue value = recordset_.ValueAt(row, field);
    for (const auto& [stored, text] : column.valueTexts) {
        if (stored == value) return QString::fromStdString(text);
    }
    if (!value) return {};
    switch (column.format) {
        case CDisplayFormat::Decimals2:
            return QString::fromStdString(FormatDecimalComma(*value, 2));
        case CDisplayFormat::Decimals3:
            return QString::fromStdString(FormatDecimalComma(*value, 3));
        case CDisplayFormat::GroupedWhole:
            return QString::fromStdString(FormatGroupedWhole(*value));
        case CDisplayFormat::AsStored:
            break;
    }
    return QString::fromStdString(*value);
}

// Under AnythingButZero only a value that parses as zero is no: "0" is no, while NULL or
// non-numeric text is yes.
bool CRecordsetModel::ShowsYes(int row, int section) const {
    const CValue value = recordset_.ValueAt(row, FieldIndex(section));
    if (columns_[static_cast<size_t>(section)].yesRule == CYesRule::AnythingButZero) {
        const std::optional<double> number = value ? ParseLocaleFreeNumber(*value) : std::nullopt;
        return !(number && *number == 0);
    }
    return IsYes(value);
}

QVariant CRecordsetModel::data(const QModelIndex& index, int role) const {
    // The add-row line has no values of its own.
    if (!index.isValid() || IsAddRowLine(index.row())) return {};
    const CModelColumn& column = columns_[static_cast<size_t>(index.column())];
    switch (role) {
        case Qt::DisplayRole:
            // A yes/no column shows no text; its state travels through CheckStateRole.
            if (column.yesNo) return {};
            return DisplayText(index.row(), index.column());
        case Qt::EditRole:
            if (column.yesNo) return ShowsYes(index.row(), index.column());
            return DisplayText(index.row(), index.column());
        case Qt::CheckStateRole:
            if (!column.yesNo) return {};
            return ShowsYes(index.row(), index.column()) ? Qt::Checked : Qt::Unchecked;
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(column.alignment);
        default:
            return {};
    }
}

bool CRecordsetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const CModelColumn& column = columns_[static_cast<size_t>(index.column())];
    const int field = FieldIndex(index.column());
    if (field < 0) return false;
    const bool onAddRowLine = IsAddRowLine(index.row());
    CValue stored;
    // Both a checkbox toggle and a bool from an editor count; yes is stored as "-1", no as "0".
    if (column.yesNo && (role == Qt::CheckStateRole || value.typeId() == QMetaType::Bool)) {
        const bool yes = role == Qt::CheckStateRole ? value.toInt() == Qt::Checked : value.toBool();
        // An unchanged value returns true without setting anything, so the row does not become
        // pending; on the add-row line the test is skipped because any edit there must add a row.
        if (!onAddRowLine && yes == ShowsYes(index.row(), index.column())) return true;
        stored = yes ? "-1" : "0";
    } else if (role == Qt::EditRole) {
        // Compared against the displayed, formatted text, so committing an editor left untouched
        // creates no pending change.
        if (!onAddRowLine && value.toString() == DisplayText(index.row(), index.column()))
            return true;
        const std::string typed = value.toString().toStdString();
        bool mapped = false;
        // Typed text equal to a value text maps back to its stored value; the first match wins.
        for (const auto& [storedValue, text] : column.valueTexts) {
            if (text == typed) {
                stored = storedValue;
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            // Otherwise the text is read by the recordset column's kind; no result means it does
            // not fit, and the edit is refused with a type mismatch.
            const std::optional<CValue> read =
                ReadTypedValue(recordset_.Columns()[static_cast<size_t>(field)].kind, typed);
            if (!read) {
                ReportFailure(CDataError::TypeMismatch().Info());
                return false;
            }
            stored = *read;
        }
    } else {
        return false;
    }
    try {
        int row = index.row();
        // AddNew puts the new row last and makes it current, so its index is RecordCount() - 1,
        // the index the add-row line had, and the add-row line moves down by one.
        if (onAddRowLine) {
            recordset_.AddNew(newRowValues_ ? newRowValues_()
                                            : std::vector<std::pair<std::string, CValue>>{});
            row = recordset_.RecordCount() - 1;
        }
        recordset_.SetValueAt(row, field, stored);
    } catch (const CDataError& error) {
        ReportFailure(error.Info());
        return false;
    }
    return true;
}

Qt::ItemFlags CRecordsetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const CModelColumn& column = columns_[static_cast<size_t>(index.column())];
    // Cells are editable only while editing and only in columns marked editable; a yes/no column
    // gets a checkbox instead of an editor.
    if (editing_ && column.editable)
        flags |= column.yesNo ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return flags;
}

QVariant CRecordsetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 ||
        section >= static_cast<int>(columns_.size())) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return headers_[static_cast<size_t>(section)];
    // The header's text id is given as text, only when it is nonzero.
    if (role == kHeaderTextIdRole && columns_[static_cast<size_t>(section)].headerTextId != 0)
        return QString::number(columns_[static_cast<size_t>(section)].headerTextId);
    return {};
}

bool CRecordsetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                    int role) {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(columns_.size()))
        return false;
    // Replaces the shown header; only horizontal DisplayRole headers can be set.
    headers_[static_cast<size_t>(section)] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

void BindCurrentRow(QAbstractItemView& view, CRecordsetModel& model) {
    CRecordset& recordset = model.Recordset();
    QObject::connect(view.selectionModel(), &QItemSelectionModel::currentRowChanged, &view,
                     [&recordset, &model](const QModelIndex& current) {
                         // The add-row line has no recordset row, and a row already current needs
                         // no move, which also stops the MoveComplete echo from moving again.
                         if (current.isValid() && !model.IsAddRowLine(current.row()) &&
                             current.row() != recordset.CurrentIndex())
                             recordset.MoveTo(current.row());
                     });
    QObject::connect(&recordset, &CRecordset::MoveComplete, &view, [&view, &recordset, &model] {
        const int row = recordset.CurrentIndex();
        // Without a current row (BOF or EOF) the view's selection stays as it is.
        if (row < 0) return;
        const QModelIndex current = view.currentIndex();
        // Setting the same row again would be redundant and would re-fire currentRowChanged.
        if (current.isValid() && current.row() == row) return;
        // Keeps the view's column; an invalid current index has column -1, so column 0 is used.
        view.selectionModel()->setCurrentIndex(
            model.index(row, std::max(current.column(), 0)),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
}

}  // namespace manager
