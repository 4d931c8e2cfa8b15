/*
 * The base of the manager's record windows: a field area that scrolls, command buttons and a move
 * strip over one recordset, with bound boxes fed by a QDataWidgetMapper on a CRecordsetModel. A
 * derived form binds its boxes with BindField, and optionally a key combo with SetKeyCombo, before
 * calling Load. Load opens the connection, builds the model and mapper, maps the fields and opens
 * the recordset. After that, every row change arrives through MoveComplete and refills the boxes.
 * Commands run inside Run, which turns data and database failures into a message box, and
 * editFlag_ and addNewFlag_ (set by SetFlags) gate change tracking and the keyboard shortcuts.
 */
#include "manager/shell/data/record_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataWidgetMapper>
#include <QHBoxLayout>
#include <QItemDelegate>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/frm_delete_verify.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/screen_scroll_area.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

// Separates the error code line from the description in each error message.
constexpr const char* kCrLf2 = "\r\n\r\n";

// The mapper fills the bound boxes through its delegate, whenever it shows a row and also
// with the text a box holds already, which leaves the box's cursor at the end unsignalled.
class CBoundBoxDelegate final : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;
    // Only a line edit, or the line edit of an editable combo, is moved back to its start. Other
    // editors are left as the base delegate filled them.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        QItemDelegate::setEditorData(editor, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            ShowBeginning(*edit);
        } else if (auto* combo = qobject_cast<QComboBox*>(editor); combo && combo->lineEdit()) {
            ShowBeginning(*combo->lineEdit());
        }
    }
};

// A non-negative number gets a leading blank, so 13 reads "[ 13]" and -2147217864 reads
// "[-2147217864]".
std::string Number(long number) {
    return (number >= 0 ? " " : "") + std::to_string(number);
}

struct ButtonSpec {
    const char* name;
    const char* design;
    // An id of 0 means no language text is attached here.
    int textId;
};

// Add, Edit and Delete carry each form's own ids (the form sets them before Load).
constexpr ButtonSpec kCommandButtons[] = {
    {"cmdAdd", "&Add", 0},          {"cmdEdit", "&Edit", 0},     {"cmdUpdate", "&Update", 1104},
    {"cmdCancel", "&Cancel", 1105}, {"cmdDelete", "&Delete", 0}, {"cmdRefresh", "&Refresh", 2140},
    {"cmdClose", "&Close", 2150},
};

}  // namespace

// For example, 13 with "Type mismatch" gives "Error code [ 13]", a blank line, then "Type
// mismatch".
std::string ErrorCodeText(long number, const std::string& description) {
    return "Error code [" + Number(number) + "]" + kCrLf2 + description;
}

// Because BuildControls runs here, Button lookups already work when a derived form sets up before
// Load. With WA_DeleteOnClose, close() also deletes the form, so the destructor runs after
// closeEvent.
CRecordForm::CRecordForm(CManagerContext& context, Mode mode, QWidget* parent)
    : QWidget(parent), context_(context), mode_(mode) {
    // A window of its own, whoever owns it.
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
}

CRecordForm::~CRecordForm() {
    // The derived form is gone: the boxes its handlers watch must not signal while the
    // pending changes are dropped.
    for (const auto& [box, field] : fields_) box->blockSignals(true);
    Unload();
}

// Builds the field area first, then the command row, then the move strip, and finally connects
// each button that exists to its handler.
void CRecordForm::BuildControls() {
    // The controls scroll only where the screen is too small for them.
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new CScreenScrollArea(this);
    scroll->setObjectName("picForm");
    window->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    // A window's margins, as the controls had before they were put in the area.
    layout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this),
                               style()->pixelMetric(QStyle::PM_LayoutTopMargin, nullptr, this),
                               style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this),
                               style()->pixelMetric(QStyle::PM_LayoutBottomMargin, nullptr, this));
    scroll->SetContent(content);
    fieldArea_ = new QVBoxLayout;
    layout->addLayout(fieldArea_, 1);

    auto* commands = new QHBoxLayout;
    for (const ButtonSpec& spec : kCommandButtons) {
        const bool browserButton = std::string_view(spec.name) == "cmdRefresh" ||
                                   std::string_view(spec.name) == "cmdClose";
        // In browser mode only Refresh and Close are made from the command list. The four move
        // buttons below are made in every mode.
        if (mode_ == Mode::Browser && !browserButton) continue;
        auto* button = new QPushButton(spec.design, this);
        if (spec.textId != 0) WithTextId(button, spec.textId);
        button->setObjectName(spec.name);
        commands->addWidget(button);
        buttons_.push_back(button);
    }
    commands->addStretch();
    layout->addLayout(commands);

    auto* strip = new QWidget(this);
    strip->setObjectName("picStatBox");
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    const std::pair<const char*, QStyle::StandardPixmap> moves[] = {
        {"cmdFirst", QStyle::SP_MediaSkipBackward},
        {"cmdPrevious", QStyle::SP_MediaSeekBackward},
        {"cmdNext", QStyle::SP_MediaSeekForward},
        {"cmdLast", QStyle::SP_MediaSkipForward}};
    status_ = new QLabel(strip);
    status_->setObjectName("lblStatus");
    for (int i = 0; i < 4; ++i) {
        auto* button = new QPushButton(strip);
        button->setObjectName(moves[i].first);
        button->setIcon(style()->standardIcon(moves[i].second));
        button->setAutoDefault(false);
        buttons_.push_back(button);
        stripLayout->addWidget(button);
        // The status label is placed between Previous and Next.
        if (i == 1) stripLayout->addWidget(status_, 1);
    }
    layout->addWidget(strip);

    const std::pair<const char*, void (CRecordForm::*)()> handlers[] = {
        {"cmdFirst", &CRecordForm::OnFirst},   {"cmdPrevious", &CRecordForm::OnPrevious},
        {"cmdNext", &CRecordForm::OnNext},     {"cmdLast", &CRecordForm::OnLast},
        {"cmdAdd", &CRecordForm::OnAdd},       {"cmdEdit", &CRecordForm::OnEdit},
        {"cmdUpdate", &CRecordForm::OnUpdate}, {"cmdCancel", &CRecordForm::OnCancel},
        {"cmdDelete", &CRecordForm::OnDelete}, {"cmdRefresh", &CRecordForm::OnRefresh},
        {"cmdClose", &CRecordForm::OnClose}};
    for (auto [name, handler] : handlers) {
        // A button skipped in browser mode is null here, so it gets no handler.
        if (QPushButton* button = Button(name))
            connect(button, &QPushButton::clicked, this, [this, h = handler] { (this->*h)(); });
    }
}

// A linear search by object name. It returns null for a button this mode did not build.
QPushButton* CRecordForm::Button(const char* name) const {
    for (QPushButton* button : buttons_) {
        if (button->objectName() == name) return button;
    }
    return nullptr;
}

// Must be called before Load, because Load maps only the boxes recorded in fields_ by then. Line
// edits, text edits, check boxes and combos report changes to OnFieldChanged; any other box, such
// as a label, reports nothing.
void CRecordForm::BindField(QWidget* box, const std::string& field, const QStringList& widest) {
    fields_.emplace_back(box, field);
    if (auto* edit = qobject_cast<QLineEdit*>(box)) {
        connect(edit, &QLineEdit::textChanged, this, &CRecordForm::OnFieldChanged);
        ShowBeginning(*edit);
    } else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
        connect(text, &QPlainTextEdit::textChanged, this, &CRecordForm::OnFieldChanged);
    } else if (auto* check = qobject_cast<QCheckBox*>(box)) {
        connect(check, &QCheckBox::toggled, this, &CRecordForm::OnFieldChanged);
    } else if (auto* combo = qobject_cast<QComboBox*>(box)) {
        connect(combo, &QComboBox::currentTextChanged, this, &CRecordForm::OnFieldChanged);
        if (combo->lineEdit()) ShowBeginning(*combo->lineEdit());
        // With no widest values given, a combo keeps its design width instead of fitting its
        // values.
        if (widest.isEmpty()) KeepDesignWidth(*combo);
    }
    // When widest values are given, the box is sized to fit them, whatever kind of box it is.
    if (!widest.isEmpty()) FitToValues(*box, widest);
}

// The key combo is not mapped. OnUpdate writes its text into keyField_, and picking an item moves
// to the matching row. If keyListSql is left empty, Load may build the list query itself.
void CRecordForm::SetKeyCombo(QComboBox* combo, std::string keyField, std::string keyListSql) {
    keyCombo_ = combo;
    keyField_ = std::move(keyField);
    keyListSql_ = std::move(keyListSql);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // A key is a name or an id: free text.
    KeepDesignWidth(*combo);
    ShowBeginning(*combo->lineEdit());
    connect(combo, &QComboBox::editTextChanged, this, &CRecordForm::OnKeyTextChanged);
    connect(combo, &QComboBox::activated, this, [this](int) { OnKeySelected(); });
}

// Shows the error and returns false if any step raises a CDataError. A connection failure is
// reported without a DBMS name.
bool CRecordForm::Load(CRecordsetSource source, std::vector<CModelColumn> columns) {
    SetFormIcon(context_, *this);
    try {
        try {
            connection_ = std::make_unique<platform::odbc::Connection>(context_.ConnectionText());
        } catch (const platform::odbc::DbError& error) {
            throw CDataError::FromDb(error, {});
        }
        // The default key list is SELECT DISTINCT of the quoted key column from the quoted source
        // table, ordered by the key. It is built only for a writable source.
        if (keyListSql_.empty() && !keyField_.empty() && source.Writable()) {
            const std::string key = platform::odbc::QuotedIdentifier(keyField_);
            keyListSql_ = "SELECT DISTINCT " + key + " FROM " +
                          platform::odbc::QuotedIdentifier(source.table) + " ORDER BY " + key;
        }
        primary_ = std::make_unique<CRecordset>(*connection_, std::move(source));
        model_ = std::make_unique<CRecordsetModel>(*primary_, std::move(columns));
        // A write failure during a mapper submit is only recorded here. SubmitFields then throws
        // it.
        model_->SetWriteFailureHandler([this](const CErrorInfo& info) { submitError_ = info; });
        mapper_ = new QDataWidgetMapper(this);
        // With manual submit, the boxes reach the model only when SubmitFields runs.
        mapper_->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
        mapper_->setItemDelegate(new CBoundBoxDelegate(mapper_));
        mapper_->setModel(model_.get());
        for (const auto& [box, field] : fields_) {
            const int section = model_->Section(field);
            // A field with no matching model column is skipped without any message.
            if (section < 0) continue;
            // A label only shows: the mapper would write its text back on submit.
            if (auto* label = qobject_cast<QLabel*>(box)) {
                labels_.emplace_back(label, section);
            } else {
                mapper_->addMapping(box, section);
            }
        }
        OnModelCreated();
        TranslateForm(context_, *this);
        // Connected before Open, so that the first row's MoveComplete already fills the boxes.
        connect(primary_.get(), &CRecordset::MoveComplete, this, &CRecordForm::OnMoveComplete);
        primary_->Open();
        if (keyCombo_) {
            FillKeyList();
            ShowKeyOfCurrentRow();
        }
    } catch (const CDataError& error) {
        LoadFailed(error);
        return false;
    }
    // Reached only on success: the fields start locked with the browse buttons shown. WatchKeys
    // covers only the children that exist at this point.
    dataChanged_ = false;
    LockFields(true);
    ResetButtons(true);
    WatchKeys(*this);
    loaded_ = true;
    return true;
}

void CRecordForm::LoadFailed(const CDataError& error) {
    platform::MessageBox(ErrorCodeText(error.Number(), error.Description()), "On load",
                         platform::MB_OK);
    loaded_ = false;
}

void CRecordForm::WatchKeys(QWidget& widget) {
    widget.installEventFilter(this);
    for (QWidget* child : widget.findChildren<QWidget*>()) child->installEventFilter(this);
}

// The status shows the position even before the mapper exists. Labels are not mapped, so their
// text is set here by hand from the model.
void CRecordForm::OnMoveComplete() {
    const int index = primary_->CurrentIndex();
    status_->setText(QString("Record: %1").arg(primary_->AbsolutePosition()));
    if (!mapper_) return;
    if (index >= 0) {
        mapper_->setCurrentIndex(index);
        for (const auto& [label, section] : labels_)
            label->setText(model_->DisplayText(index, section));
        return;
    }
    // No current row: the boxes show nothing.
    for (const auto& [box, field] : fields_) {
        if (auto* edit = qobject_cast<QLineEdit*>(box)) edit->clear();
        if (auto* text = qobject_cast<QPlainTextEdit*>(box)) text->clear();
        if (auto* label = qobject_cast<QLabel*>(box)) label->clear();
        if (auto* check = qobject_cast<QCheckBox*>(box)) check->setChecked(false);
    }
}

void CRecordForm::SetStatus(const std::string& text) {
    status_->setText(QString::fromStdString(text));
}

// Empty text leaves the status as it is. The position is appended with no separator, and is 0
// while there is no recordset.
void CRecordForm::SetStatus(const CStatusText& status) {
    if (status.text.empty()) return;
    SetStatus(status.text +
              (status.position ? std::to_string(primary_ ? primary_->AbsolutePosition() : 0) : ""));
}

// Line and text edits only turn read-only, so their text stays selectable. Other boxes are
// disabled instead, and labels are left alone.
void CRecordForm::LockFields(bool locked) {
    for (const auto& [box, field] : fields_) {
        if (auto* edit = qobject_cast<QLineEdit*>(box)) {
            edit->setReadOnly(locked);
        } else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
            text->setReadOnly(locked);
        } else if (!qobject_cast<QLabel*>(box)) {
            box->setEnabled(!locked);
        }
    }
}

void CRecordForm::SetFlags(bool edit, bool addNew) {
    editFlag_ = edit;
    addNewFlag_ = addNew;
    // The model is in edit mode while either flag is set.
    if (model_) model_->SetEditing(edit || addNew);
}

void CRecordForm::SetButtons(bool browsing) {
    for (const char* name : {"cmdEdit", "cmdAdd", "cmdDelete", "cmdRefresh", "cmdClose"}) {
        if (QPushButton* button = Button(name)) button->setVisible(browsing);
    }
    for (const char* name : {"cmdUpdate", "cmdCancel"}) {
        if (QPushButton* button = Button(name)) button->setVisible(!browsing);
    }
    // These four buttons are always built, so the pointer is not checked.
    for (const char* name : {"cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"})
        Button(name)->setEnabled(browsing);
}

void CRecordForm::ResetButtons(bool browsing) {
    // Update stays disabled until a field or the key text changes.
    if (QPushButton* update = Button("cmdUpdate")) update->setEnabled(false);
    SetButtons(browsing);
}

// Shows column 0 of the current row, not keyField_. A NULL value shows as empty text.
void CRecordForm::ShowKeyOfCurrentRow() {
    if (!keyCombo_ || primary_->CurrentIndex() < 0) return;
    keyCombo_->setEditText(
        QString::fromStdString(primary_->ValueAt(primary_->CurrentIndex(), 0).value_or("")));
    ShowBeginning(*keyCombo_->lineEdit());
}

// Signals are blocked while the list is rebuilt, so clearing and filling do not reach
// OnKeyTextChanged or the selection handler. The typed text is put back after clear, after fill
// and on failure. Empty values are left out, and the values are not deduplicated.
void FillComboList(QComboBox& combo, platform::odbc::Connection& connection,
                   const std::string& sql) {
    const QString text = combo.currentText();
    combo.blockSignals(true);
    combo.clear();
    combo.setEditText(text);
    try {
        platform::odbc::ResultSet values = connection.Query(sql);
        QStringList list;
        while (values.Next()) {
            const std::string value = values.GetAt(0);
            if (!value.empty()) list.append(QString::fromStdString(value));
        }
        // One insertion into the box's model, however long the list.
        combo.addItems(list);
    } catch (const platform::odbc::DbError& error) {
        // The box is restored and unblocked before the error leaves.
        combo.setEditText(text);
        combo.blockSignals(false);
        throw CDataError::FromDb(error, connection.DbmsName());
    }
    combo.setEditText(text);
    combo.blockSignals(false);
    if (combo.lineEdit()) ShowBeginning(*combo.lineEdit());
}

void CRecordForm::FillKeyList() {
    if (!keyCombo_ || keyListSql_.empty()) return;
    FillComboList(*keyCombo_, *connection_, keyListSql_);
}

void CRecordForm::OnFieldChanged() {
    // Mapper refills while browsing set nothing; only changes made during edit or add count.
    if (editFlag_ || addNewFlag_) {
        if (QPushButton* update = Button("cmdUpdate")) update->setEnabled(true);
        dataChanged_ = true;
    }
}

// During edit or add, any key text enables Update even if nothing else changed, and an empty key
// disables it.
void CRecordForm::OnKeyTextChanged(const QString& text) {
    if (!editFlag_ && !addNewFlag_) return;
    if (QPushButton* update = Button("cmdUpdate")) update->setEnabled(!text.isEmpty());
}

// In browser mode only the bare description is shown, under the program title. Otherwise the
// command's report texts choose the caption, and a no-row error gets its own message when the
// report has one. Statement and provider errors, except during Add, are prefixed with language
// text 704. An empty caption falls back to the program title.
void CRecordForm::ReportError(const CDataError& error, CFormCommand command,
                              const std::string& title) const {
    const long number = error.Number();
    if (mode_ == Mode::Browser) {
        platform::MessageBox(error.Description(), kProgramTitle, platform::MB_OK);
        return;
    }
    std::string message = ErrorCodeText(number, error.Description());
    std::string caption = title;
    if (command != CFormCommand::Other) {
        auto text = [this](int16_t id) { return GetLanguageText(context_, id); };
        const CCommandReport& report = texts_.reports[static_cast<size_t>(command)];
        caption = report.titleId != 0 ? text(report.titleId) : report.title;
        if (number == kErrNoCurrentRecord && report.noRowText != 0) {
            message = text(report.noRowText);
            caption = text(report.noRowTitle);
        } else if (command != CFormCommand::Add &&
                   (number == kErrStatement || number == kErrProvider)) {
            message =
                text(704) + " - ErrorCode [" + Number(number) + "]" + kCrLf2 + error.Description();
        }
    }
    platform::MessageBox(message, caption.empty() ? kProgramTitle : caption, platform::MB_OK);
}

// Only CDataError and database errors are caught; any other exception leaves Run. The horizontal
// scroll is reset only when the body succeeded.
void CRecordForm::Run(CFormCommand command, const std::string& title,
                      const std::function<void()>& body) {
    try {
        body();
        // Edit and Add hide their own button, and the focus moves on into the first box:
        // the area would scroll sideways to show that box whole and cut off the captions
        // at the left. The form stays at its left edge.
        if (command == CFormCommand::Edit || command == CFormCommand::Add) {
            if (auto* scroll = findChild<CScreenScrollArea*>("picForm"))
                scroll->horizontalScrollBar()->setValue(0);
        }
    } catch (const CDataError& error) {
        ReportError(error, command, title);
    } catch (const platform::odbc::DbError& error) {
        ReportError(CDataError::FromDb(error, connection_ ? connection_->DbmsName() : ""), command,
                    title);
    }
}

// The status is set before moving, so a shown position is that of the row being left.
void CRecordForm::Move(CMove move) {
    const size_t which = static_cast<size_t>(move);
    Run(CFormCommand::Other, texts_.moveTitle[which], [this, move, which] {
        if (!texts_.moveStatus[which].empty()) {
            SetStatus(texts_.moveStatus[which] +
                      (texts_.movePosition ? std::to_string(primary_->AbsolutePosition()) : ""));
        }
        switch (move) {
            case kMoveFirst:
                primary_->MoveFirst();
                break;
            case kMoveLast:
                primary_->MoveLast();
                break;
            case kMoveNext:
                if (!primary_->IsEOF()) primary_->MoveNext();
                // Moving past the end beeps and returns to the last row. An empty set stays at EOF
                // without a beep.
                if (primary_->IsEOF() && primary_->RecordCount() > 0) {
                    platform::Beep();
                    primary_->MoveLast();
                }
                break;
            case kMovePrevious:
                if (!primary_->IsBOF()) primary_->MovePrevious();
                if (primary_->IsBOF() && primary_->RecordCount() > 0) {
                    platform::Beep();
                    primary_->MoveFirst();
                }
                break;
        }
        ShowKeyOfCurrentRow();
        // dataChanged_ is cleared, then the derived form's AfterMove hook runs.
        dataChanged_ = false;
        AfterMove();
    });
}

void CRecordForm::OnFirst() {
    Move(kMoveFirst);
}

void CRecordForm::OnLast() {
    Move(kMoveLast);
}

void CRecordForm::OnNext() {
    Move(kMoveNext);
}

void CRecordForm::OnPrevious() {
    Move(kMovePrevious);
}

void CRecordForm::OnAdd() {
    Run(CFormCommand::Add, {}, [this] {
        if (keyCombo_) keyCombo_->setEditText({});
        SetStatus("Add record");
        // The bookmark lets Cancel return to the row being left.
        SaveBookmark();
        primary_->AddNew();
        // Set again because AddNew's move completion overwrote the status with the record
        // position.
        SetStatus("Add record");
        SetFlags(false, true);
        LockFields(false);
        SetButtons(false);
    });
}

void CRecordForm::OnEdit() {
    Run(CFormCommand::Edit, {}, [this] {
        SetStatus("Edit record");
        // The key before editing is column 0 of the current row, or empty text when there is none.
        oldKey_ = primary_->ValueAt(primary_->CurrentIndex() < 0 ? -1 : primary_->CurrentIndex(), 0)
                      .value_or("");
        SetFlags(true, false);
        SaveBookmark();
        LockFields(false);
        SetButtons(false);
    });
}

// The model's failure handler fills submitError_ during submit, so it is cleared first and thrown
// afterwards. Without a current row nothing is submitted.
void CRecordForm::SubmitFields() {
    submitError_.reset();
    if (mapper_ && primary_->CurrentIndex() >= 0) mapper_->submit();
    if (submitError_) {
        const CErrorInfo info = *submitError_;
        submitError_.reset();
        throw CDataError(info);
    }
}

void CRecordForm::RevertFields() {
    if (mapper_) mapper_->revert();
}

void CRecordForm::OnUpdate() {
    Run(CFormCommand::Update, {}, [this] {
        SetStatus(texts_.update);
        // On any failure in this body the flags stay set, so the form remains in edit mode.
        if (primary_->CurrentIndex() < 0) throw CDataError::NoCurrentRecord();
        // The boxes first: a change of the row refills them from the row.
        SubmitFields();
        if (keyCombo_ && primary_->ColumnIndex(keyField_) >= 0)
            primary_->SetValue(keyField_, keyCombo_->currentText().toStdString());
        primary_->Update();
        SetFlags(false, false);
        LockFields(true);
        ResetButtons(true);
        dataChanged_ = false;
        // The key list is refilled so that a new or changed key appears in it.
        FillKeyList();
        SetStatus("Done");
        if (QPushButton* refresh = Button("cmdRefresh")) refresh->setFocus();
    });
}

// Swallows each step's std::exception so that the later steps still run. Exceptions of other types
// still propagate.
void RunEachStep(std::initializer_list<std::function<void()>> steps) {
    for (const std::function<void()>& step : steps) {
        try {
            step();
        } catch (const std::exception&) {
        }
    }
}

void CRecordForm::OnCancel() {
    RunEachStep({
        [this] { SetStatus(texts_.cancel); },
        [this] { primary_->CancelUpdate(); },
        [this] { RevertFields(); },
        [this] { LockFields(true); },
        [this] { MoveToSavedBookmarkOrFirst(); },
        [this] {
            ResetButtons(true);
            SetFlags(false, false);
            dataChanged_ = false;
        },
        [this] {
            ShowKeyOfCurrentRow();
            if (QPushButton* close = Button("cmdClose")) close->setFocus();
        },
    });
}

void CRecordForm::SaveBookmark() {
    // Without a current row, any earlier bookmark stays as it was.
    if (primary_->CurrentIndex() >= 0) savedBookmark_ = primary_->Bookmark();
}

void CRecordForm::MoveToSavedBookmarkOrFirst() {
    // When the bookmarked row can no longer be found, the form goes to the first row.
    if (savedBookmark_ && primary_->IndexOfBookmark(*savedBookmark_)) {
        primary_->MoveToBookmark(*savedBookmark_);
    } else {
        primary_->MoveFirst();
    }
}

int16_t CRecordForm::AskDeleteVerify() {
    // The dialog is created on first use and reused after that.
    if (!deleteVerify_) deleteVerify_ = std::make_unique<CFrmDeleteVerify>(context_, this);
    return deleteVerify_->Ask();
}

void CRecordForm::OnDelete() {
    Run(CFormCommand::Delete, {}, [this] {
        SetStatus(texts_.remove);
        if (AskDeleteVerify() == CFrmDeleteVerify::kConfirmed) {
            primary_->Delete();
            SetStatus("Record deleted");
            // After a delete the form shows the following row, or the last row when the deleted
            // one was last.
            primary_->MoveNext();
            if (primary_->IsEOF()) primary_->MoveLast();
        } else {
            SetStatus(texts_.notConfirmed);
        }
        ShowKeyOfCurrentRow();
        FillKeyList();
    });
}

// The same row is found again by identity, failing that the same position if it is still in range,
// otherwise the first row. For example, if row 5 of 10 is gone after the requery, index 5 now
// shows the row that followed it.
void CRecordForm::RequeryKeepingRow() {
    const int position = primary_->CurrentIndex();
    const std::optional<std::string> identity =
        position >= 0 ? std::optional<std::string>(primary_->Identity()) : std::nullopt;
    RequeryPrimary();
    if (std::optional<int> same = identity ? primary_->IndexOfIdentity(*identity) : std::nullopt) {
        primary_->MoveTo(*same);
    } else if (position >= 0 && position < primary_->RecordCount()) {
        primary_->MoveTo(position);
    } else {
        primary_->MoveFirst();
    }
}

void CRecordForm::RequeryPrimary() {
    primary_->Requery();
}

void CRecordForm::OnRefresh() {
    Run(CFormCommand::Other, "On refresh", [this] {
        SetStatus(texts_.refresh);
        RequeryKeepingRow();
        ShowKeyOfCurrentRow();
        FillKeyList();
        AfterMove();
    });
}

void CRecordForm::OnClose() {
    // Browser mode closes without any status text.
    if (mode_ == Mode::Browser) {
        close();
        return;
    }
    Run(CFormCommand::Other, "On close", [this] {
        SetStatus(texts_.close);
        // close() runs closeEvent, which calls Unload.
        close();
    });
}

void CRecordForm::OnKeySelected() {
    // Picking a key is ignored while a row is added or edited. Otherwise the search starts at the
    // first row and looks in keyField_ for the combo's text.
    if (editFlag_ || addNewFlag_) return;
    Run(CFormCommand::Other, texts_.selectTitle, [this] {
        primary_->MoveFirst();
        primary_->Find(keyField_, keyCombo_->currentText().toStdString());
    });
}

bool CRecordForm::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses are handled, and only once a recordset exists.
    if (event->type() != QEvent::KeyPress || !primary_) return QWidget::eventFilter(watched, event);
    // The form sees the keys before its controls, but not while a row is added or edited.
    if (editFlag_ || addNewFlag_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad modifier is ignored, so Ctrl with a keypad arrow still counts as Ctrl alone.
    const bool ctrlAlone = (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    switch (key->key()) {
        case Qt::Key_Escape:
            OnClose();
            return true;
        case Qt::Key_End:
            OnLast();
            return true;
        case Qt::Key_Home:
            OnFirst();
            return true;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
            // Up or PageUp moves back one row, or to the first row with Ctrl alone. Down and
            // PageDown do the same in the other direction.
            ctrlAlone ? OnFirst() : OnPrevious();
            return true;
        case Qt::Key_Down:
        case Qt::Key_PageDown:
            ctrlAlone ? OnLast() : OnNext();
            return true;
        default:
            // Any other key goes on to the control that has focus.
            return false;
    }
}

// Runs from both closeEvent and the destructor; on the second call the recordset is already
// closed.
void CRecordForm::Unload() {
    // A change still pending when the window goes is dropped.
    if (primary_ && primary_->IsOpen()) {
        try {
            // A failure to drop the batch is ignored, so the recordset and connection still close.
            primary_->CancelBatch();
        } catch (const std::exception&) {
        }
        primary_->Close();
    }
    if (connection_) connection_->Close();
    // Takes back one override cursor that may still be set.
    QApplication::restoreOverrideCursor();
}

void CRecordForm::closeEvent(QCloseEvent* event) {
    Unload();
    // The close is always accepted.
    event->accept();
}

}  // namespace manager
