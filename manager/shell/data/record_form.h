#pragma once
// The shared behaviour of the manager's record forms and browsers: the form's own
// connection and main recordset, the status line, navigation by buttons and keys, the
// add, edit, update, cancel, delete, refresh and close cycle with the enabling of the
// command buttons, and the error report. A form builds its field controls, binds them
// and calls Load(); its own rules override the handlers one by one.
//
// Status texts and error titles are fixed English; captions come from the language file.

#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "manager/shell/data/recordset.h"
#include "manager/shell/data/recordset_model.h"

class QComboBox;
class QDataWidgetMapper;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace manager {

class CDataError;
class CFrmDeleteVerify;
class CManagerContext;

// The command whose failure is reported: it chooses the report's texts (the first four
// index CFormTexts::reports).
enum class CFormCommand { Add, Edit, Update, Delete, Other };

// "Error code [" + the number (a blank before one that is not negative) + "]" + CR LF CR LF
// + the description.
std::string ErrorCodeText(long number, const std::string& description);

// The moves of the navigation buttons, in the order of CFormTexts' arrays.
enum CMove { kMoveFirst, kMoveLast, kMoveNext, kMovePrevious };

// A status text a command writes first, followed by the absolute position when `position`.
struct CStatusText {
    std::string text;
    bool position = false;
};

// How the failures of Add, Edit, Update or Delete are reported: error 3021 as the language
// text `noRowText` titled with text `noRowTitle` (0: no case of its own); a failure of the
// database provider as text 704 + " - ErrorCode [" ... (never for Add); every other one as
// the "Error code [" message. Both titled with text `titleId`, or `title` when it is 0.
struct CCommandReport {
    int16_t noRowText = 0;
    int16_t noRowTitle = 0;
    int16_t titleId = 705;
    std::string title;
};

// The texts in which the forms differ around their commands.
struct CFormTexts {
    // The status written before each move (none when empty), followed by the absolute
    // position before the move when `movePosition`.
    std::array<std::string, 4> moveStatus;
    bool movePosition = false;
    // The titles of the moves' error reports.
    std::array<std::string, 4> moveTitle = {"On move to first", "On move to last",
                                            "On move to next", "On move previous"};
    // The status of Update (none when empty), Cancel, Delete (and after a delete that was
    // not confirmed: none when empty), Refresh and Close.
    CStatusText update;
    CStatusText cancel{"Cancel changes: ", true};
    CStatusText remove{"Delete record"};
    CStatusText notConfirmed;
    CStatusText refresh{"Refresh records"};
    CStatusText close{"Close the form"};
    // The title of a failed choice in the key combo box's list.
    std::string selectTitle = "On select";
    // The reports of Add, Edit, Update and Delete, in the order of CFormCommand.
    std::array<CCommandReport, 4> reports{
        {{0, 0, 705, {}}, {700, 701, 705, {}}, {702, 703, 705, {}}, {702, 703, 705, {}}}};

    // The statuses most forms write: "Move to first record", "Move to last record",
    // "Move to next record", "Move to previous record".
    CFormTexts& WithMoveRecordStatus() {
        moveStatus = {"Move to first record", "Move to last record", "Move to next record",
                      "Move to previous record"};
        return *this;
    }
};

// Replaces a combo box's list by the non-empty values of the first column of `sql` (NULL
// and '' are left out, numbers listed as their decimal text), in the query's order and
// in one step, keeping the box's text (shown from its beginning). Raises CDataError.
void FillComboList(QComboBox& combo, platform::odbc::Connection& connection,
                   const std::string& sql);

// Runs each step on its own: a failing step is skipped (the forms' Cancel).
void RunEachStep(std::initializer_list<std::function<void()>> steps);

class CRecordForm : public QWidget {
public:
    enum class Mode { Record, Browser };

    CRecordForm(CManagerContext& context, Mode mode, QWidget* parent = nullptr);
    ~CRecordForm() override;

    // The form's load: icon, connection, texts, the main recordset, its model and the
    // bound boxes, the key list. False (after one "Error code [" box titled "On load")
    // when the connection or the query failed; the window is then not shown.
    bool Load(CRecordsetSource source, std::vector<CModelColumn> columns);
    bool IsLoaded() const { return loaded_; }

    CRecordset& Primary() const { return *primary_; }
    CRecordsetModel& Model() const { return *model_; }
    platform::odbc::Connection& Connection() const { return *connection_; }
    CManagerContext& Context() const { return context_; }
    Mode FormMode() const { return mode_; }

    bool EditFlag() const { return editFlag_; }
    bool AddNewFlag() const { return addNewFlag_; }
    bool DataChanged() const { return dataChanged_; }
    const std::string& OldKey() const { return oldKey_; }

    QLabel* StatusLabel() const { return status_; }
    QPushButton* Button(const char* name) const;
    QComboBox* KeyCombo() const { return keyCombo_; }

    // Commands (the buttons, the keys, the key combo box).
    virtual void OnFirst();
    virtual void OnLast();
    virtual void OnNext();
    virtual void OnPrevious();
    virtual void OnAdd();
    virtual void OnEdit();
    virtual void OnUpdate();
    virtual void OnCancel();
    virtual void OnDelete();
    virtual void OnRefresh();
    virtual void OnClose();
    virtual void OnKeySelected();

    // The forms whose buttons differ (the tank form) give their own SetButtons; Load and
    // ResetButtons call it.
    virtual void SetButtons(bool browsing);
    void ResetButtons(bool browsing);
    virtual void FillKeyList();
    void SetStatus(const std::string& text);
    // The text, followed by the absolute position when it asks for it.
    void SetStatus(const CStatusText& status);

protected:
    // Before Load: where the form puts its own controls.
    QVBoxLayout* FieldArea() const { return fieldArea_; }
    // Before Load: a box bound to a field of the model (the system's txtFields); locked
    // while browsing. Its change while adding or editing enables Update. A label bound
    // to a field shows it. A field of values of fixed form names the widest of them, which
    // the box shows whole at any size of the form; a box of free text keeps its design
    // width and shows the beginning of a longer value.
    void BindField(QWidget* box, const std::string& field, const QStringList& widest = {});
    // Before Load: the form's texts where they differ from the defaults.
    void SetFormTexts(CFormTexts texts) { texts_ = std::move(texts); }
    const CFormTexts& FormTexts() const { return texts_; }
    // During Load, once Model() exists and before the form is translated: views over the
    // model (grids) get it here, so that their column captions are translated too.
    virtual void OnModelCreated() {}
    // After a command moved the current row (the moves, Refresh), inside the command: a
    // failure is reported with the command's title.
    virtual void AfterMove() {}
    // Requery that keeps the current row: the same row by its identity, else the same
    // position, else the first row.
    void RequeryKeepingRow();
    // The requery itself: the main recordset (and what a form reads with it).
    virtual void RequeryPrimary();
    // The navigation commands' shared body.
    void Move(CMove move);
    // Before Load: the key combo box over a key field (its list: the distinct non-empty
    // values, from `keyListSql` or the table's own).
    void SetKeyCombo(QComboBox* combo, std::string keyField, std::string keyListSql = {});

    // Reports a failure of a command as the record forms do; `title` for the plain
    // "Error code [" report.
    void ReportError(const CDataError& error, CFormCommand command, const std::string& title) const;
    // Runs a command; a failure is reported with the command's texts.
    void Run(CFormCommand command, const std::string& title, const std::function<void()>& body);
    // Shows field 0 of the current row in the key combo box (nothing without a row).
    void ShowKeyOfCurrentRow();
    void LockFields(bool locked);
    void SetFlags(bool edit, bool addNew);
    void SetOldKey(std::string key) { oldKey_ = std::move(key); }
    void SetDataChanged(bool changed) { dataChanged_ = changed; }
    // Keeps the current row's position for Cancel (nothing without a current row).
    void SaveBookmark();
    // Cancel's return: to the position Add saved (Edit too, in the forms that save it
    // there), else to the first row.
    void MoveToSavedBookmarkOrFirst();
    // A change of the key combo box's text.
    virtual void OnKeyTextChanged(const QString& text);
    // The form's delete confirmation; -1 confirmed.
    int16_t AskDeleteVerify();
    // Writes the bound boxes into the current row's pending values; a text that is no
    // number for a numeric field raises error 13.
    void SubmitFields();
    // The boxes show the current row's values again (what was typed is dropped).
    void RevertFields();
    // A load step of the form's own failed: the "On load" box, and the form is not loaded.
    void LoadFailed(const CDataError& error);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void OnMoveComplete();
    void OnFieldChanged();
    void WatchKeys(QWidget& widget);
    void Unload();

    CManagerContext& context_;
    Mode mode_;
    std::unique_ptr<platform::odbc::Connection> connection_;
    std::unique_ptr<CRecordset> primary_;
    std::unique_ptr<CRecordsetModel> model_;
    std::unique_ptr<CFrmDeleteVerify> deleteVerify_;
    QDataWidgetMapper* mapper_ = nullptr;
    std::vector<std::pair<QWidget*, std::string>> fields_;
    std::vector<std::pair<QLabel*, int>> labels_;
    QComboBox* keyCombo_ = nullptr;
    std::string keyField_;
    std::string keyListSql_;
    std::optional<CErrorInfo> submitError_;
    CFormTexts texts_;

    bool loaded_ = false;
    bool editFlag_ = false;
    bool addNewFlag_ = false;
    bool dataChanged_ = false;
    std::optional<CBookmark> savedBookmark_;
    std::string oldKey_;

    QVBoxLayout* fieldArea_;
    QLabel* status_;
    std::vector<QPushButton*> buttons_;
};

// The factory of a menu item's record form or browser: the form is made with the main
// window as parent; nothing when its load failed (it has said why).
template <class Form>
QWidget* OpenRecordForm(CManagerContext& context, QWidget* parent) {
    auto form = std::make_unique<Form>(context, parent);
    return form->IsLoaded() ? form.release() : nullptr;
}

}  // namespace manager
