/*
 * A work-order form built on CKeyGridForm with the settings from JobsSpec. In the grid, the PartNo
 * and Status cells get pick buttons that open a picker window, at most one of each kind at a time.
 * Each picker is given the work order and line that were current when it opened. When the user
 * picks a value, WritePick writes it into that line only, and only while that work order is still
 * being edited. Grid and write failures both go to ReportGridFailure, which builds its message
 * from language texts.
 */
#include "manager/operations/manage_jobs.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <memory>

#include "manager/shell/data/data_error.h"
#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/translate_form.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

// Positions in gridColumns below: PartNo is column 2 and Status is column 5. Both must change if
// the column order changes.
constexpr int kPartNoSection = 2;
constexpr int kStatusSection = 5;
// The grid's number for a value its column cannot hold.
constexpr long kGridValueError = 6153;

// The table, key, line columns and texts that turn the generic key-and-grid form into the
// work-order form.
CKeyGridSpec JobsSpec() {
    CKeyGridSpec spec;
    spec.table = "JobNumber";
    spec.key = {"JobNo"};
    spec.lineColumns = {{"JobNo"},
                        {"LineNo"},
                        {"PartNo"},
                        {"AllocVol", CColumnKind::Number},
                        {"DispVol", CColumnKind::Number},
                        {"Status", CColumnKind::Integer}};
    spec.lineOrder = "LineNo";
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Header numbers are language text ids, and 2305 is also the key label's id. AllocVol and
    // DispVol are shown with three decimals, right-aligned.
    spec.gridColumns = {CModelColumn::Of("JobNo").Header(2305).Editable(),
                        CModelColumn::Of("LineNo").Header(2303).Editable(),
                        CModelColumn::Of("PartNo").Header(2304).Editable(),
                        CModelColumn::Of("AllocVol")
                            .Header(2306)
                            .Format(CDisplayFormat::Decimals3)
                            .Editable()
                            .Align(right),
                        CModelColumn::Of("DispVol")
                            .Header(2307)
                            .Format(CDisplayFormat::Decimals3)
                            .Editable()
                            .Align(right),
                        // Fixed display texts of the column, whatever the language.
                        CModelColumn::Of("Status")
                            .Header(1256)
                            .Texts({{"-1", "Closed"}, {"0", "Open"}, {std::nullopt, "NA"}})
                            .Editable()
                            .Align(Qt::AlignCenter)};
    spec.comboName = "cboJobNo0";
    spec.keyLabel = "JobNo:";
    spec.keyLabelId = 2305;
    spec.gridCaption = "Jobs on this work order";
    spec.gridCaptionId = 2309;
    spec.loadStatus = "Manage jobs";
    spec.selectTitle = "On work order select";
    return spec;
}

}  // namespace

// LoadForm runs at the end of this constructor, as the base requires. If the data could not be
// read, the form stops there and sets up no grid.
CManageJobsByjob::CManageJobsByjob(CManagerContext& context, QWidget* parent)
    : CKeyGridForm(context, JobsSpec(), parent) {
    setObjectName("ManageJobsByjob");
    setWindowTitle("JobNumber");
    setProperty(kTextIdProperty, 2300);
    WithTextId(Button("cmdAdd"), 2315)->setText("Add job");
    WithTextId(Button("cmdEdit"), 2310)->setText("Edit job");
    WithTextId(Button("cmdDelete"), 2320)->setText("Delete job");
    LoadForm();
    if (!Loaded()) return;
    // Clicking a pick button calls OpenPicker. The Discarded option applies to text typed into a
    // pick cell.
    Grid().SetPickColumns(
        {kPartNoSection, kStatusSection}, [this](const QModelIndex& cell) { OpenPicker(cell); },
        CPickButtonDelegate::Typing::Discarded);
    // The pick button shows as soon as a pick cell becomes current.
    connect(Grid().selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Reacts only while editing and only when the new current cell is a pick column.
                if (!Grid().Editing() ||
                    (current.column() != kPartNoSection && current.column() != kStatusSection))
                    return;
                const QPersistentModelIndex cell(current);
                // The edit is queued so it starts after the selection change has finished. The
                // persistent index is checked again first, because by then the row may be gone or
                // another cell may be current.
                QMetaObject::invokeMethod(
                    this,
                    [this, cell] {
                        if (cell.isValid() && Grid().currentIndex() == cell) Grid().edit(cell);
                    },
                    Qt::QueuedConnection);
            });
    // Column widths in twips, one for each of the six grid columns, in the same order.
    const int widths[] = {1530, 1520, 1520, 1940, 1940, 1000};
    for (int i = 0; i < 6; ++i) Grid().setColumnWidth(i, TwipsToPixels(widths[i], this));
    resize(TwipsToPixels(10500, this), TwipsToPixels(6000, this));
}

// Enables Update whenever OnEdit has actually put the form into editing.
void CManageJobsByjob::OnEdit() {
    CKeyGridForm::OnEdit();
    // Update stays available, also after an Add that was cancelled.
    if (EditFlag()) Button("cmdUpdate")->setEnabled(true);
}

// A renamed work order may not have an empty number. The message is shown with language text 705
// as its title, and the rename is refused.
bool CManageJobsByjob::AcceptRename(const std::string& newKey) {
    if (!newKey.empty()) return true;
    ShowMessage("A work order needs a number: type one, or cancel the change.",
                GetLanguageText(Context(), 705));
    return false;
}

void CManageJobsByjob::ReportGridFailure(const CErrorInfo& info) {
    // A type mismatch is reported under the grid's own number. Example: kErrTypeMismatch becomes
    // "…(text 6316) - ErrorCode[6153]". Any other number n uses text 6315 with "ErrorCode[n]". The
    // title is text 6314.
    const long number = info.number == kErrTypeMismatch ? kGridValueError : info.number;
    const std::string text = GetLanguageText(Context(), number == kGridValueError ? 6316 : 6315) +
                             " - ErrorCode[" + std::to_string(number) + "]\r\n\r\n" +
                             info.description;
    platform::MessageBox(text, GetLanguageText(Context(), 6314), platform::MB_OK);
}

// Captured when a picker opens. If the cell's row has no child line (index -1), line stays empty,
// and WritePick then adds a new line instead.
CManageJobsByjob::CPickTarget CManageJobsByjob::TargetOf(const QModelIndex& cell) {
    CPickTarget target;
    if (Primary().CurrentIndex() >= 0) target.workOrder = Primary().Value("JobNo");
    const int line = Data().ChildIndex(cell.row());
    if (line >= 0) target.line = Data().Child().BookmarkAt(line);
    return target;
}

namespace {

// Brings an open picker to the front; false when none is open.
template <class Picker>
bool Raise(const QPointer<Picker>& picker) {
    // A QPointer becomes null once its picker is destroyed, so a closed picker counts as none
    // open.
    if (!picker) return false;
    picker->raise();
    picker->activateWindow();
    return true;
}

// Loads a new picker with what its cell shows and shows it; a failure to load is raised
// to the caller and the picker goes.
template <class Picker>
Picker* Show(std::unique_ptr<Picker> picker, const QString& shown) {
    picker->Load(shown);
    picker->show();
    return picker.release();
}

}  // namespace

void CManageJobsByjob::OpenPicker(const QModelIndex& cell) {
    Run(CFormCommand::Other, "On grid button clicked", [this, cell] {
        const QString shown = cell.data(Qt::DisplayRole).toString();
        // If a picker of this kind is already open, it is brought to the front and no second one
        // is made. Its target stays the cell it was first opened for.
        if (cell.column() == kPartNoSection && !Raise(partPicker_)) {
            partPicker_ = Show(std::make_unique<CSelectPartNo>(
                                   Context(),
                                   [this, target = TargetOf(cell)](const std::string& partNo) {
                                       WritePick(target, "PartNo", partNo);
                                   },
                                   this),
                               shown);
        } else if (cell.column() == kStatusSection && !Raise(statusPicker_)) {
            statusPicker_ = Show(std::make_unique<CSelectStatus>(
                                     Context(),
                                     [this, target = TargetOf(cell)](const CValue& status) {
                                         WritePick(target, "Status", status);
                                     },
                                     this),
                                 shown);
        }
        // Repaints the grid so the pick cell's state shows at once.
        Grid().viewport()->update();
    });
}

// Silently does nothing if editing has ended or another work order is now current.
void CManageJobsByjob::WritePick(const CPickTarget& target, const char* field,
                                 const CValue& value) {
    // Only into the line the picker was opened for, while its work order is edited.
    if (!EditFlag() || Primary().CurrentIndex() < 0 || Primary().Value("JobNo") != target.workOrder)
        return;
    CRecordset& lines = Data().Child();
    try {
        int index = -1;
        // A line that no longer has its bookmark is skipped. Without a bookmark, a new line is
        // added carrying the work order and the picked value, and it is stored as the last record.
        if (target.line) {
            const std::optional<int> found = lines.IndexOfBookmark(*target.line);
            if (!found) return;
            index = *found;
            lines.SetValueAt(index, lines.ColumnIndex(field), value);
        } else {
            lines.AddNew({{"JobNo", target.workOrder}, {field, value}});
            index = lines.RecordCount() - 1;
        }
        // Stores the line at once. A data error from any of these steps is reported the same way
        // as a grid failure.
        lines.UpdateAt(index);
    } catch (const CDataError& error) {
        ReportGridFailure(error.Info());
    }
}

}  // namespace manager
