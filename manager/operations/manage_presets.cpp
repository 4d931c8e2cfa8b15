/*
 * Builds the presets form on the shared key-grid form from a spec: table PresetsPerCode keyed by
 * PresetCode, six line columns ordered by reel, and six editable grid columns with caption text
 * ids. The constructor adds a hidden help label below the grid and loads the form. Only after a
 * successful load does it connect the header click and the child recordset's change signals. The
 * grid-editing overrides call the base first and then show or hide the label, so the label follows
 * the grid's editing state.
 */
#include "manager/operations/manage_presets.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/translate_form.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

// Zero-based section of the Function column in gridColumns: PresetCode 0, ReelNo 1, TankNo 2,
// Volume 3, Function 4. It must change if the column order changes.
constexpr int kFunctionSection = 4;

CKeyGridSpec PresetsSpec() {
    CKeyGridSpec spec;
    spec.table = "PresetsPerCode";
    spec.key = {"PresetCode"};
    spec.lineColumns = {{"PresetCode"},
                        {"ReelNo"},
                        {"TankNo"},
                        {"Volume", CColumnKind::Number},
                        {"Function", CColumnKind::Number},
                        {"Info"}};
    spec.lineOrder = "ReelNo";
    // The code's column is headed with the code's own caption text: the work-order form's
    // number caption (2305) would head it "WO number:".
    spec.gridColumns = {CModelColumn::Of("PresetCode").Header(4001).Editable(),
                        CModelColumn::Of("ReelNo").Header(4003).Editable(),
                        CModelColumn::Of("TankNo").Header(4007).Editable(),
                        CModelColumn::Of("Volume").Header(4004).Editable(),
                        CModelColumn::Of("Function").Header(4005).Editable(),
                        CModelColumn::Of("Info").Header(4006).Editable()};
    spec.comboName = "cboPresetCode0";
    spec.keyLabel = "Preset code:";
    spec.keyLabelId = 4001;
    spec.gridCaption = "Tasks for this preset code";
    spec.gridCaptionId = 4002;
    spec.loadStatus = "Manage Presets";
    spec.selectTitle = "On Preset code select";
    // Typing a code in the combo acts while editing as well as while adding.
    spec.typingWhileEditing = true;
    return spec;
}

}  // namespace

// Builds three groups of codes (1, 32, 33; 2, 64, 66; 99), separated by blank lines, with texts
// 6361 to 6367 in that order. Lines end in CR LF, and single-digit codes get extra blanks to line
// up with the two-digit ones.
std::string FunctionHelpText(const CManagerContext& context) {
    auto text = [&context](int16_t id) { return GetLanguageText(context, id); };
    const std::string crlf = "\r\n";
    return "  1   = " + text(6361) + crlf + "  32 = " + text(6362) + crlf + "  33 = " + text(6363) +
           crlf + crlf + "  2   = " + text(6364) + crlf + "  64 = " + text(6365) + crlf +
           "  66 = " + text(6366) + crlf + crlf + "  99 = " + text(6367);
}

CManagePresets::CManagePresets(CManagerContext& context, QWidget* parent)
    : CKeyGridForm(context, PresetsSpec(), parent) {
    setObjectName("ManagePresets");
    setWindowTitle("ManagePresets");
    setProperty(kTextIdProperty, 4000);
    WithTextId(Button("cmdAdd"), 4015)->setText("Add Preset");
    WithTextId(Button("cmdEdit"), 4010)->setText("Edit Preset");
    WithTextId(Button("cmdDelete"), 4020)->setText("Delete Preset");
    functionHelp_ = WithTextId(new QLabel("Click Function header for help", this), 4008);
    functionHelp_->setObjectName("FunctionHelp");
    functionHelp_->hide();
    BelowGrid()->addWidget(functionHelp_);
    LoadForm();
    // Without loaded data no signal is connected, so header clicks and grid changes do nothing.
    if (!Loaded()) return;
    connect(Grid().horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
        // Other header sections are ignored; the help opens whether or not the grid is being
        // edited.
        if (section == kFunctionSection) ShowFunctionHelp();
    });
    // A change in the grid makes Update available while adding or editing.
    const auto gridChanged = [this] {
        // Changes made while neither flag is set leave Update as it is.
        if (EditFlag() || AddNewFlag()) Button("cmdUpdate")->setEnabled(true);
    };
    // Edited values, inserted lines and removed lines of the child recordset all count as a
    // change.
    connect(&Data().Child(), &CRecordset::ValueChanged, this, gridChanged);
    connect(&Data().Child(), &CRecordset::RowInserted, this, gridChanged);
    connect(&Data().Child(), &CRecordset::RowRemoved, this, gridChanged);
    resize(TwipsToPixels(10000, this), TwipsToPixels(6000, this));
}

void CManagePresets::ShowFunctionHelp() {
    platform::MessageBox(FunctionHelpText(Context()), GetLanguageText(Context(), 6360),
                         platform::MB_OK);
}

void CManagePresets::EnableGridEditing() {
    CKeyGridForm::EnableGridEditing();
    functionHelp_->show();
}

void CManagePresets::DisableGridEditing() {
    CKeyGridForm::DisableGridEditing();
    functionHelp_->hide();
}

void CManagePresets::ReportGridFailure(const CErrorInfo& info) {
    // The error's number and description become one text; the box title is fixed English, not a
    // language text.
    platform::MessageBox(ErrorCodeText(info.number, info.description), "On grid changed",
                         platform::MB_OK);
}

}  // namespace manager
