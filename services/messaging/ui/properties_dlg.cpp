/*
 * Builds the settings dialog in code, registering each line edit in edits_ and each push or radio
 * button in buttons_ under its numeric control id, then fills the fields from the ini file through
 * DoDataExchange. The "Settings For" choice enables one group of controls at a time, and OnSave
 * writes only the selected group's values through Write, which collects failed keys for one
 * report. The test buttons hand their work to the worker through RunTest and show the result
 * through the continuation the job returns.
 */
#include "services/messaging/ui/properties_dlg.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/message_box.h"
#include "services/messaging/password_codec.h"
#include "services/messaging/settings_keys.h"
#include "services/messaging/settings_tests.h"
#include "services/messaging/web_service_upload.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

// Every edit is capped at this length, and Text cuts values read back to the same length.
constexpr int kValueLength = 99;

// Control ids switched together when their group is selected; the site fields are in no list, so
// they stay enabled whatever group is chosen.
const std::vector<int> kEmailControls = {1034, 1045, 1023, 1021, 1022, 1024, 1025, 1027, 1028, 1033};
const std::vector<int> kMySqlControls = {1035, 1036, 1037, 1038, 1039, 1042};
const std::vector<int> kMssqlControls = {1014, 1015, 1016, 1017};
// The password edits of the email, MySQL and MSSQL groups, emptied after the fill so stored
// passwords are not shown.
const std::vector<int> kPasswordControls = {1025, 1038, 1016};

void ShowBox(const CResultBox& box) {
    platform::MessageBox(box.text, box.caption, platform::MB_OK | box.flags);
}

}  // namespace

CpropertiesDlg::CpropertiesDlg(std::string iniPath, RunOnWorker runOnWorker, QWidget* parent)
    : QDialog(parent), m_settings(std::move(iniPath)), runOnWorker_(std::move(runOnWorker)) {
    setObjectName("133");
    setWindowTitle("Properties");

    auto* layout = new QVBoxLayout(this);
    // Each edit sits in column 1 spanning two columns and is registered in edits_; password edits
    // hide their input and show "(unchanged)" while empty.
    auto addEdit = [&](QGridLayout* grid, int row, int id, const char* label, bool password = false) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(id));
        edit->setMaxLength(kValueLength);
        if (password) {
            edit->setEchoMode(QLineEdit::Password);
            edit->setPlaceholderText("(unchanged)");
        }
        grid->addWidget(edit, row, 1, 1, 2);
        edits_[id] = edit;
        return edit;
    };
    auto addButton = [&](int id, const char* text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(id));
        // Push buttons never become the default, so Return does not press Save, OK or a test.
        button->setAutoDefault(false);
        buttons_[id] = button;
        return button;
    };
    auto addRadio = [&](int id, const char* text) {
        auto* radio = new QRadioButton(text, this);
        radio->setObjectName(QString::number(id));
        // Radio buttons share buttons_ with push buttons, so ids must not collide between them.
        buttons_[id] = radio;
        return radio;
    };

    auto* selection = new QHBoxLayout;
    selection->addWidget(new QLabel("Settings For:", this));
    // The QButtonGroup makes the three choices exclusive; their clicks are wired below.
    auto* groupChoice = new QButtonGroup(this);
    for (auto [id, text] : {std::pair{1026, "Email"}, std::pair{1040, "Tank Probe MySQL"},
                            std::pair{1043, "Tank Probe MSSQL"}}) {
        groupChoice->addButton(addRadio(id, text));
        selection->addWidget(buttons_[id]);
    }
    layout->addLayout(selection);
    // Site, Email and Test on the left, the two probes on the right.
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);
    layout->addLayout(columns);

    auto* site = new QGroupBox("Site", this);
    auto* siteGrid = new QGridLayout(site);
    addEdit(siteGrid, 0, 1030, "Name:");
    addEdit(siteGrid, 1, 1031, "Address:");
    addEdit(siteGrid, 2, 1032, "Area:");
    left->addWidget(site);

    auto* email = new QGroupBox("Email", this);
    auto* emailGrid = new QGridLayout(email);
    addEdit(emailGrid, 0, 1034, "Smtp Server:");
    addEdit(emailGrid, 1, 1045, "Smtp Port:");
    addEdit(emailGrid, 2, 1023, "Email Account:");
    emailGrid->addWidget(new QLabel("Network Credential:", this), 3, 0);
    auto* credential = new QButtonGroup(this);
    credential->addButton(addRadio(1021, "ESMTP"));
    credential->addButton(addRadio(1022, "SMTP"));
    emailGrid->addWidget(buttons_[1021], 3, 1);
    emailGrid->addWidget(buttons_[1022], 3, 2);
    addEdit(emailGrid, 4, 1024, "User Name:");
    addEdit(emailGrid, 5, 1025, "Password:", true);
    addEdit(emailGrid, 6, 1027, "Subject:");
    addEdit(emailGrid, 7, 1028, "Check Interval:");
    left->addWidget(email);

    auto* mySql = new QGroupBox("Tank Probe MySQL", this);
    auto* mySqlGrid = new QGridLayout(mySql);
    addEdit(mySqlGrid, 0, 1035, "IP Address:");
    addEdit(mySqlGrid, 1, 1036, "Port Number:");
    addEdit(mySqlGrid, 2, 1037, "User Name:");
    addEdit(mySqlGrid, 3, 1038, "Password:", true);
    addEdit(mySqlGrid, 4, 1039, "Database:");
    addEdit(mySqlGrid, 5, 1042, "Table:");
    mySqlGrid->addWidget(addButton(1041, "Test Connection / Update Database"), 6, 0, 1, 3);
    right->addWidget(mySql);

    auto* mssql = new QGroupBox("Tabk Probe MSQL", this);
    auto* mssqlGrid = new QGridLayout(mssql);
    addEdit(mssqlGrid, 0, 1014, "Workshop ID:");
    addEdit(mssqlGrid, 1, 1015, "User Name:");
    addEdit(mssqlGrid, 2, 1016, "Password:", true);
    addEdit(mssqlGrid, 3, 1017, "Check Interval:");
    mssqlGrid->addWidget(addButton(1044, "Test Connection / Update Database"), 4, 0, 1, 3);
    right->addWidget(mssql);
    right->addStretch();

    auto* test = new QGroupBox("Test", this);
    auto* testGrid = new QGridLayout(test);
    addEdit(testGrid, 0, 1033, "Email Recipient:");
    testGrid->addWidget(addButton(1013, "Send"), 0, 3);
    left->addWidget(test);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(addButton(1029, "Save"));
    bottom->addStretch();
    bottom->addWidget(addButton(1, "OK"));
    bottom->addWidget(addButton(2, "Cancel"));
    layout->addLayout(bottom);

    connect(buttons_[1026], &QAbstractButton::clicked, this, [this] { OnSelectEmail(); });
    connect(buttons_[1040], &QAbstractButton::clicked, this, [this] { OnSelectTankProbeMySql(); });
    connect(buttons_[1043], &QAbstractButton::clicked, this, [this] { OnSelectTankProbeMssql(); });
    connect(buttons_[1021], &QAbstractButton::clicked, this, [this] { OnEsmtp(); });
    connect(buttons_[1022], &QAbstractButton::clicked, this, [this] { OnSmtp(); });
    connect(buttons_[1029], &QAbstractButton::clicked, this, [this] { OnSave(); });
    connect(buttons_[1013], &QAbstractButton::clicked, this, [this] { OnSendTestMail(); });
    connect(buttons_[1041], &QAbstractButton::clicked, this, [this] { OnTestMySql(); });
    connect(buttons_[1044], &QAbstractButton::clicked, this, [this] { OnTestSqlServer(); });
    // OK and Cancel close without writing: only Save and the test mail write.
    connect(buttons_[1], &QAbstractButton::clicked, this, &QDialog::accept);
    connect(buttons_[2], &QAbstractButton::clicked, this, &QDialog::reject);

    // Runs last, after every control is registered, because DoDataExchange reaches controls
    // through operator[], which would create a null entry for a missing id.
    DoDataExchange();
}

QLineEdit* CpropertiesDlg::Edit(int id) const {
    auto it = edits_.find(id);
    return it == edits_.end() ? nullptr : it->second;
}

QAbstractButton* CpropertiesDlg::Button(int id) const {
    auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// at() throws std::out_of_range for an id with no edit, unlike Edit, which returns null.
std::string CpropertiesDlg::Text(int id) const { return edits_.at(id)->text().left(kValueLength).toStdString(); }

void CpropertiesDlg::DoDataExchange() {
    auto fill = [this](int id, const char* section, const char* key) {
        edits_[id]->setText(QString::fromStdString(m_settings.ReadString(section, key)));
    };
    // The dialog always opens on the Email group, whatever group was saved last.
    buttons_[1026]->setChecked(true);
    fill(1034, keys::kMailService, keys::kSmtpServer);
    fill(1045, keys::kMailService, keys::kSmtpPort);
    fill(1023, keys::kMailService, keys::kEmailAccount);
    fill(1027, keys::kEMailUpper, keys::kSubject);
    fill(1028, keys::kSystem, keys::kDbCheckInterval);
    fill(1030, keys::kSite, keys::kName);
    fill(1031, keys::kSite, keys::kAddress);
    fill(1032, keys::kSite, keys::kArea);
    fill(1033, keys::kTest, keys::kEmailRecipient);
    // The credential flag counts as ESMTP only when it is exactly "1"; any other value selects
    // SMTP.
    const bool esmtp = m_settings.ReadString(keys::kMailService, keys::kNetworkCredential) == "1";
    if (esmtp) {
        buttons_[1021]->setChecked(true);
        // The user name is loaded only for ESMTP, so under SMTP its field opens empty.
        fill(1024, keys::kMailService, keys::kUserName);
    } else {
        buttons_[1022]->setChecked(true);
    }
    fill(1035, keys::kTankProbe, keys::kIpAddress);
    fill(1036, keys::kTankProbe, keys::kPortNumber);
    fill(1037, keys::kTankProbe, keys::kUserName);
    fill(1039, keys::kTankProbe, keys::kDatabase);
    fill(1042, keys::kTankProbe, keys::kTable);
    fill(1014, keys::kTankProbeMssql, keys::kWorkshopId);
    fill(1015, keys::kTankProbeMssql, keys::kUserName);
    fill(1017, keys::kTankProbeMssql, keys::kDBCheckInterval);
    // Runs after every fill so the password fields start empty; OnSave writes them only once the
    // user has edited them.
    for (int id : kPasswordControls) edits_[id]->clear();
    EnableGroups(Group::Email);
    // EnableGroups has just enabled the user name and password, so SMTP must turn them off after
    // it; the reverse order would leave them on.
    if (!esmtp) {
        edits_[1024]->setEnabled(false);
        edits_[1025]->setEnabled(false);
    }
}

void CpropertiesDlg::EnableGroups(Group selected) {
    auto enable = [this](const std::vector<int>& ids, bool on) {
        for (int id : ids) {
            // An id may be an edit or a button, so both maps are searched; ids in neither are
            // skipped.
            if (auto it = edits_.find(id); it != edits_.end()) it->second->setEnabled(on);
            if (auto it = buttons_.find(id); it != buttons_.end()) it->second->setEnabled(on);
        }
    };
    // Exactly one list is enabled: Group::MySql turns on the six MySQL controls and turns off the
    // ten email and four MSSQL controls.
    enable(kEmailControls, selected == Group::Email);
    enable(kMySqlControls, selected == Group::MySql);
    enable(kMssqlControls, selected == Group::Mssql);
}

void CpropertiesDlg::OnSelectEmail() {
    // Checking the radio here keeps it in step when the handler is called directly rather than by
    // a click.
    buttons_[1026]->setChecked(true);
    EnableGroups(Group::Email);
}

void CpropertiesDlg::OnSelectTankProbeMySql() {
    buttons_[1040]->setChecked(true);
    EnableGroups(Group::MySql);
}

void CpropertiesDlg::OnSelectTankProbeMssql() {
    buttons_[1043]->setChecked(true);
    EnableGroups(Group::Mssql);
}

void CpropertiesDlg::OnEsmtp() {
    buttons_[1021]->setChecked(true);
    edits_[1024]->setEnabled(true);
    edits_[1025]->setEnabled(true);
}

void CpropertiesDlg::OnSmtp() {
    buttons_[1022]->setChecked(true);
    edits_[1024]->setEnabled(false);
    edits_[1025]->setEnabled(false);
}

void CpropertiesDlg::Write(const char* section, const char* key, const std::string& value) {
    // The section and key of a failed write are kept as "[section] key" for the report.
    if (!m_settings.WriteString(section, key, value))
        failedWrites_.push_back(std::string("[") + section + "] " + key);
}

void CpropertiesDlg::OnSave() {
    // Clears the previous report first, so the list covers this save alone.
    failedWrites_.clear();
    // A password field is written only when it was edited: it opens empty.
    auto writePassword = [this](int id, const char* section) {
        // Only user edits set isModified, so a field never typed into keeps the stored password;
        // the flag is reset after writing so a second Save does not write it again.
        if (!edits_[id]->isModified()) return;
        std::string clear = Text(id);
        Write(section, keys::kPassword, EncodePassword(clear));
        WipeSecret(clear);
        edits_[id]->setModified(false);
    };
    // Only the group whose radio is checked is written; values typed into the other groups are
    // lost when OK or Cancel closes the dialog.
    if (buttons_[1026]->isChecked()) {
        Write(keys::kTest, keys::kEmailRecipient, Text(1033));
        Write(keys::kMailService, keys::kSmtpServer, Text(1034));
        Write(keys::kMailService, keys::kSmtpPort, Text(1045));
        Write(keys::kMailService, keys::kEmailAccount, Text(1023));
        Write(keys::kEMail, keys::kSubject, Text(1027));
        Write(keys::kSystem, keys::kDbCheckInterval, Text(1028));
        Write(keys::kSite, keys::kName, Text(1030));
        Write(keys::kSite, keys::kAddress, Text(1031));
        Write(keys::kSite, keys::kArea, Text(1032));
        // The user name is written whatever the credential mode; under SMTP the branch below then
        // overwrites it with an empty value.
        Write(keys::kMailService, keys::kUserName, Text(1024));
        writePassword(1025, keys::kMailService);
        if (buttons_[1021]->isChecked()) {
            Write(keys::kMailService, keys::kNetworkCredential, "1");
        } else {
            Write(keys::kMailService, keys::kNetworkCredential, "0");
            Write(keys::kMailService, keys::kUserName, "");
            // SMTP blanks both stored credentials, so switching to SMTP and saving removes a
            // stored mail password.
            Write(keys::kMailService, keys::kPassword, "");
        }
    } else if (buttons_[1040]->isChecked()) {
        Write(keys::kTankProbe, keys::kIpAddress, Text(1035));
        Write(keys::kTankProbe, keys::kPortNumber, Text(1036));
        Write(keys::kTankProbe, keys::kUserName, Text(1037));
        Write(keys::kTankProbe, keys::kDatabase, Text(1039));
        Write(keys::kTankProbe, keys::kTable, Text(1042));
        writePassword(1038, keys::kTankProbe);
    } else if (buttons_[1043]->isChecked()) {
        Write(keys::kTankProbeMssql, keys::kWorkshopId, Text(1014));
        Write(keys::kTankProbeMssql, keys::kUserName, Text(1015));
        writePassword(1016, keys::kTankProbeMssql);
        Write(keys::kTankProbeMssql, keys::kDBCheckInterval, Text(1017));
    }
    if (failedWrites_.empty()) return;
    std::string list;
    // Joins the entries with a comma and a space, with no separator before the first.
    for (const std::string& name : failedWrites_) list += (list.empty() ? "" : ", ") + name;
    support::LogPrintf('*', "Service: Save settings -> e[Could not write %s to %s]", list.c_str(),
                       m_settings.m_iniPath.c_str());
    // One box lists every failed key together with the ini path, after the same list is logged.
    platform::MessageBox("These settings could not be saved:\n" + list + "\n\nFile: " + m_settings.m_iniPath,
                         "Error", platform::MB_OK | platform::MB_ICONERROR);
}

void CpropertiesDlg::RunTest(int buttonId, WorkerJob job) {
    // A QPointer, because the button may be gone by the time the continuation runs; it then reads
    // null and re-enabling is skipped.
    QPointer<QAbstractButton> button = buttons_[buttonId];
    button->setEnabled(false);
    // The job runs with the worker's context and returns what to show; RunTest wraps that so the
    // button is re-enabled before the job's own continuation, which may be empty.
    runOnWorker_([button, job = std::move(job)](CServiceContext& context) -> GuiContinuation {
        GuiContinuation show = job(context);
        return [button, show] {
            // Re-enabling happens even when the job has nothing to show, as with a probe test that
            // returns no box.
            if (button) button->setEnabled(true);
            if (show) show();
        };
    });
}

void CpropertiesDlg::OnSendTestMail() {
    const std::string recipient = Text(1033);
    // The recipient is saved before sending, so the address typed here is kept even without Save.
    Write(keys::kTest, keys::kEmailRecipient, recipient);
    failedWrites_.clear();
    // The recipient is captured by value, so the job reads no widget while it runs on the worker.
    RunTest(1013, [recipient](CServiceContext& context) -> GuiContinuation {
        const CResultBox box = TestMailBox(SendTestMail(context, recipient));
        return [box] { ShowBox(box); };
    });
}

void CpropertiesDlg::OnTestMySql() {
    RunTest(1041, [](CServiceContext& context) -> GuiContinuation {
        const std::optional<CResultBox> box = RunProbeTest(context);
        // No box means nothing is shown; RunTest still re-enables the button.
        if (!box) return {};
        return [box = *box] { ShowBox(box); };
    });
}

void CpropertiesDlg::OnTestSqlServer() {
    RunTest(1044, [](CServiceContext& context) -> GuiContinuation {
        // Runs the web-service upload in its test form and shows its text as an information box,
        // whatever the outcome.
        const CUploadOutcome outcome = WebServiceUpload(context, UploadForm::Test);
        return [text = outcome.text] {
            platform::MessageBox(text, "Information", platform::MB_OK | platform::MB_ICONINFORMATION);
        };
    });
}

}  // namespace notifex
