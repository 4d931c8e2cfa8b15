#include "manager/operations/key_grid_form.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <utility>

#include "manager/operations/positioned_texts.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/frm_delete_verify.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"

namespace manager {
namespace {

CFormTexts KeyGridTexts(const CKeyGridSpec& spec) {
    CFormTexts texts = PositionedFormTexts();
    texts.selectTitle = spec.selectTitle;
    texts.reports = {
        {{0, 0, 0, "On Add"}, {700, 701, 701, {}}, {702, 705, 705, {}}, {702, 703, 703, {}}}};
    return texts;
}

}  // namespace

CKeyGridForm::CKeyGridForm(CManagerContext& context, CKeyGridSpec spec, QWidget* parent)
    : CRecordForm(context, Mode::Record, parent), spec_(std::move(spec)) {
    auto* keyRow = new QHBoxLayout;
    auto* label = WithTextId(new QLabel(spec_.keyLabel, this), spec_.keyLabelId);
    label->setObjectName("lblLabels0");
    keyBox_ = new QComboBox(this);
    keyBox_->setObjectName(QString::fromStdString(spec_.comboName));
    keyBox_->setMinimumWidth(TwipsToPixels(2500, this));
    label->setBuddy(keyBox_);
    keyRow->addWidget(label);
    keyRow->addWidget(keyBox_);
    keyRow->addStretch();
    FieldArea()->addLayout(keyRow);
    gridCaption_ = WithTextId(new QLabel(spec_.gridCaption, this), spec_.gridCaptionId);
    gridCaption_->setObjectName("lblGridCaption");
    FieldArea()->addWidget(gridCaption_);
    gridArea_ = new QVBoxLayout;
    FieldArea()->addLayout(gridArea_, 1);
    belowGrid_ = new QVBoxLayout;
    FieldArea()->addLayout(belowGrid_);
    SetKeyCombo(keyBox_, spec_.key.name);
    SetFormTexts(KeyGridTexts(spec_));
    Button("cmdRefresh")->setDefault(true);
}

CKeyGridForm::~CKeyGridForm() {
    // The grid goes before the lines it shows; its last events find no grid here.
    delete std::exchange(grid_, nullptr);
}

void CKeyGridForm::LoadForm() {
    loaded_ = Load(CRecordsetSource::DistinctKeys(spec_.table, spec_.key),
                   {CModelColumn::Of(spec_.key.name)});
    if (!loaded_) return;
    SetStatus(spec_.loadStatus);
}

void CKeyGridForm::OnModelCreated() {
    data_ =
        std::make_unique<CShapedRecordset>(Primary(), Connection(), spec_.table, spec_.key,
                                           spec_.lineColumns, spec_.lineOrder, spec_.gridColumns);
    grid_ = new CRecordGrid(*data_, this);
    grid_->setProperty(kTextIdProperty, spec_.gridCaptionId);
    grid_->SetWriteFailureHandler([this](const CErrorInfo& info) { ReportGridFailure(info); });
    grid_->viewport()->installEventFilter(this);
    gridArea_->addWidget(grid_);
    data_->OpenLines();
}

void CKeyGridForm::RequeryPrimary() {
    data_->OpenLines();
    Primary().Requery();
}

void CKeyGridForm::EnableGridEditing() {
    grid_->SetEditing(true);
}

void CKeyGridForm::DisableGridEditing() {
    Button("cmdUpdate")->setEnabled(false);
    grid_->SetEditing(false);
}

bool CKeyGridForm::AcceptRename(const std::string&) {
    return true;
}

void CKeyGridForm::OnKeyTextChanged(const QString& text) {
    if (!AddNewFlag() && !(spec_.typingWhileEditing && EditFlag())) return;
    Button("cmdUpdate")->setEnabled(!text.isEmpty());
    grid_->setEnabled(!text.isEmpty());
}

void CKeyGridForm::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        SetStatus("Add record: " + std::to_string(Primary().AbsolutePosition()));
        SaveBookmark();
        Primary().AddNew();
        SetFlags(false, true);
        grid_->setEnabled(false);
        SetButtons(false);
        Button("cmdUpdate")->setEnabled(false);
        keyBox_->setEditText({});
    });
}

void CKeyGridForm::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record: " + std::to_string(Primary().AbsolutePosition()));
        const int current = Primary().CurrentIndex();
        if (current < 0) throw CDataError::NoCurrentRecord();
        SetOldKey(Primary().ValueAt(current, 0).value_or(""));
        SetFlags(true, false);
        SetButtons(false);
        EnableGridEditing();
    });
}

bool CKeyGridForm::StoreKey() {
    SetStatus(FormTexts().update);
    // The line being edited is stored first, as leaving it would, and every line the
    // grid could not store when it was left: the requery below would drop them unseen.
    // A refused line has been reported, is the current line and keeps the form editing.
    if (grid_->Editing() && !grid_->StorePendingRows()) return false;
    const std::string newKey = keyBox_->currentText().toStdString();
    const std::string key = platform::odbc::QuotedIdentifier(spec_.key.name);
    if (EditFlag()) {
        if (newKey != OldKey()) {
            if (!AcceptRename(newKey)) return false;
            // Every row of the old key takes the new one, merging with rows that have it.
            platform::odbc::Transaction transaction(Connection(),
                                                    platform::odbc::TransactionMode::Immediate);
            Connection().Execute("UPDATE " + platform::odbc::QuotedIdentifier(spec_.table) +
                                     " SET " + key + "=? WHERE " + key + "=? OR " + key + "=?",
                                 {newKey, OldKey(), newKey});
            transaction.Commit();
            Primary().CancelUpdate();
        }
    } else if (AddNewFlag()) {
        Primary().SetValue(spec_.key.name, newKey);
        Primary().UpdateBatch();
    }
    SetFlags(false, false);
    SetButtons(true);
    DisableGridEditing();
    RequeryPrimary();
    FillKeyList();
    if (Primary().RecordCount() > 0 && !Primary().Find(spec_.key.name, newKey))
        Primary().MoveFirst();
    ShowKeyOfCurrentRow();
    return true;
}

void CKeyGridForm::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] { StoreKey(); });
}

void CKeyGridForm::OnCancel() {
    RunEachStep({
        [this] { SetStatus("Cancel changes: " + std::to_string(Primary().AbsolutePosition())); },
        [this] {
            SetButtons(true);
            SetFlags(false, false);
        },
        // A line edit not yet stored is dropped; lines already stored stay. Both before the
        // form moves to another key: the grid would store the line it leaves on the way.
        [this] { DisableGridEditing(); },
        [this] { Data().Child().CancelBatch(); },
        [this] { Primary().CancelUpdate(); },
        [this] { MoveToSavedBookmarkOrFirst(); },
        [this] { ShowKeyOfCurrentRow(); },
    });
}

void CKeyGridForm::OnDelete() {
    Run(CFormCommand::Delete, {}, [this] {
        SetStatus(FormTexts().remove);
        if (AskDeleteVerify() == CFrmDeleteVerify::kConfirmed) {
            // Every row of the key, whichever line is current, in one statement.
            Primary().Delete();
            RequeryPrimary();
            if (Primary().RecordCount() == 0) {
                // Nothing left to show: reported as the deletion of the last row is.
                keyBox_->setEditText({});
                FillKeyList();
                throw CDataError::NoCurrentRecord();
            }
        }
        ShowKeyOfCurrentRow();
        FillKeyList();
    });
}

void CKeyGridForm::OnGridClicked() {
    // The new key is stored at once and the form goes on editing it.
    OnUpdate();
    if (!AddNewFlag()) OnEdit();
}

bool CKeyGridForm::eventFilter(QObject* watched, QEvent* event) {
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::MouseButtonPress &&
        AddNewFlag()) {
        OnGridClicked();
        return true;
    }
    // Enter refreshes while browsing, unless a button has the focus.
    if (event->type() == QEvent::KeyPress && !EditFlag() && !AddNewFlag() &&
        !qobject_cast<QPushButton*>(watched)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnRefresh();
            return true;
        }
    }
    return CRecordForm::eventFilter(watched, event);
}

}  // namespace manager
