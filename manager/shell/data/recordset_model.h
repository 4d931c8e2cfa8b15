#pragma once
// A table model over a CRecordset: chosen columns in a chosen order, header text ids for
// TranslateForm, display formats, value-to-text mappings, yes/no columns as check
// states, read-only or editable columns, alignment. Record forms bind their boxes to it
// with QDataWidgetMapper (manual submit); grids are QTableViews on it.
//
// An edit sets a pending value in the recordset (typed numbers with a decimal comma or
// point); storing it is the form's or the grid's business. An edit that puts back the
// text the cell shows changes nothing, so a form that submits all its boxes never
// rounds a stored number to its display format nor turns a NULL into "". A text that is no number for a
// numeric column is refused and reported as error 13 to the write-failure handler.

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "manager/shell/data/recordset.h"
#include "manager/shell/error_box.h"

namespace manager {

// "0,00" and "0,000": 2 or 3 decimals after a decimal comma, no grouping; "#.##0": a
// whole number grouped by "." in thousands.
enum class CDisplayFormat { AsStored, Decimals2, Decimals3, GroupedWhole };

// When a yes/no column shows yes: for any number but 0 (NULL and texts are no), or for
// anything but a stored 0 (NULL and texts are yes).
enum class CYesRule { NonZeroNumber, AnythingButZero };

// A column the model shows, built as
//   CModelColumn::Of("AllocVol").Header(2306).Format(CDisplayFormat::Decimals3).Editable()
struct CModelColumn {
    std::string field;
    int16_t headerTextId = 0;  // 0: none
    std::string header;        // the design caption
    CDisplayFormat format = CDisplayFormat::AsStored;
    // Stored values shown as texts (the work-order status: -1 "Closed", 0 "Open", NULL "NA").
    std::vector<std::pair<CValue, std::string>> valueTexts;
    bool yesNo = false;
    CYesRule yesRule = CYesRule::NonZeroNumber;
    bool editable = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;

    static CModelColumn Of(std::string field) {
        CModelColumn column;
        column.field = std::move(field);
        return column;
    }
    CModelColumn Header(int16_t textId, std::string design = {}) const {
        CModelColumn c = *this;
        c.headerTextId = textId;
        c.header = std::move(design);
        return c;
    }
    CModelColumn Format(CDisplayFormat f) const {
        CModelColumn c = *this;
        c.format = f;
        return c;
    }
    CModelColumn Texts(std::vector<std::pair<CValue, std::string>> texts) const {
        CModelColumn c = *this;
        c.valueTexts = std::move(texts);
        return c;
    }
    CModelColumn YesNo(CYesRule rule = CYesRule::NonZeroNumber) const {
        CModelColumn c = *this;
        c.yesNo = true;
        c.yesRule = rule;
        return c;
    }
    CModelColumn Editable() const {
        CModelColumn c = *this;
        c.editable = true;
        return c;
    }
    CModelColumn Align(Qt::Alignment a) const {
        CModelColumn c = *this;
        c.alignment = a;
        return c;
    }
};

class CRecordsetModel : public QAbstractTableModel {
public:
    CRecordsetModel(CRecordset& recordset, std::vector<CModelColumn> columns,
                    QObject* parent = nullptr);

    CRecordset& Recordset() const { return recordset_; }
    const std::vector<CModelColumn>& ModelColumns() const { return columns_; }
    // The section of a field, -1 when the model does not show it.
    int Section(std::string_view field) const;

    // Editing on or off (the record form's edit state, the grid's switches); an add-row
    // line at the end while on, when `addRowLine`.
    void SetEditing(bool editing, bool addRowLine = false);
    bool Editing() const { return editing_; }
    bool IsAddRowLine(int row) const { return addRowLine_ && row == recordset_.RecordCount(); }
    // Values a row added through the add-row line starts with (the parent's key).
    void SetNewRowValues(std::function<std::vector<std::pair<std::string, CValue>>()> values);
    // Where refused edits are reported (error 13).
    void SetWriteFailureHandler(std::function<void(const CErrorInfo&)> handler);

    // The text a cell shows.
    QString DisplayText(int row, int section) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

private:
    int FieldIndex(int section) const;
    bool ShowsYes(int row, int section) const;
    void ReportFailure(const CErrorInfo& info) const;

    CRecordset& recordset_;
    std::vector<CModelColumn> columns_;
    std::vector<QString> headers_;
    bool editing_ = false;
    bool addRowLine_ = false;
    std::function<std::vector<std::pair<std::string, CValue>>()> newRowValues_;
    std::function<void(const CErrorInfo&)> writeFailure_;
};

// Keeps a view's current row and the recordset's current row together, both ways: a
// click in the grid moves the recordset, a move of the recordset moves the highlight.
void BindCurrentRow(QAbstractItemView& view, CRecordsetModel& model);

}  // namespace manager
