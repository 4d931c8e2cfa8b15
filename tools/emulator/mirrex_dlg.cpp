/*
 * Builds the main dialog around a DriverLoader reference that must outlive it. Widgets are named
 * "id<control id>" and found again by that name through Edit, so the ids here, in OnInitDialog and
 * in the handlers must agree. The three buttons call OnTestJobNumber, OnProperties and
 * OnSendTransaction, which read the edits and call the loader while holding a
 * platform::CMessageBoxOwner for this dialog. JobnoValidCallback is the plain C entry point given
 * to the driver, and it moves each verdict onto the GUI thread before showing it.
 */
#include "tools/emulator/mirrex_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"
#include "support/file_version.h"
#include "tools/emulator/driver_loader.h"

// The icons are linked from a static library: nothing else keeps them.
static void InitMirrexResources() {
    // Registers the "mirrex" resource so that ":/mirrex/icon128.png" resolves; OnInitDialog calls
    // this before it sets the icon.
    Q_INIT_RESOURCE(mirrex);
}

namespace mirrex {
namespace {

// The title of every job-number verdict box except the callback-mode timing box.
constexpr const char* kJobTitle = "Job number validation";

// The transaction edits in the order of the driver's arguments.
struct EditSpec {
    int id;
    const char* label;
};
// The order matches both the TransactionTexts fields and the text() calls in OnSendTransaction,
// not the ids: Time (1007) is fourth and Fluid PartNo (1016) is tenth. The form rows appear in
// this order.
constexpr EditSpec kTransactionEdits[] = {
    {1000, "TransNo:"},       {1001, "JobNo:"},       {1002, "Date (YYMMDD):"},
    {1007, "Time (HHMMSS):"}, {1012, "UserID:"},      {1013, "UserName:"},
    {1003, "ReelNo:"},        {1008, "TankNo:"},      {1004, "Fluid Name:"},
    {1016, "Fluid PartNo:"},  {1005, "Disp Volume:"}, {1009, "Req Volume:"}};

// For example, 1010 gives "id1010", the object name that Edit looks up.
QString IdName(int id) {
    return QStringLiteral("id%1").arg(id);
}

// Lower-case hex without a "0x" prefix, so a null entry prints "0"; 32 bytes hold the 16 digits of
// a 64-bit address.
std::string Address(const void* entry) {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(entry));
    return text;
}

// A null function pointer stays null, which is how a missing export shows as "@[0]" in InfoText.
template <class Fn>
const void* EntryOf(Fn fn) {
    return reinterpret_cast<const void*>(fn);
}

// Uses two snprintf passes: the first measures the text, and the second writes into n + 1 bytes so
// the terminator fits, which resize then drops. For example, "t[%s]" with "x" gives n = 4 and
// "t[x]". A zero or negative length gives "".
std::string Format(const char* format, const std::string& text) {
    const int n = std::snprintf(nullptr, 0, format, text.c_str());
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format, text.c_str());
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// OnInitDialog runs in the constructor, so every named widget exists before the caller can exec()
// the dialog.
CMirrexDlg::CMirrexDlg(DriverLoader& driver, std::string displayName, QWidget* parent)
    : QDialog(parent), driver_(driver), displayName_(std::move(displayName)) {
    OnInitDialog();
}

// The text is the display name, then "Ulx Api [<level>]" (for example "Ulx Api [102]"), a blank
// line, and one "Name @[hex]" line per export. GetAPIVersion comes last here, unlike its place in
// DriverExports.
std::string CMirrexDlg::InfoText(const DriverLoader& driver, const std::string& displayName) {
    const DriverExports& e = driver.Exports();
    std::string text = displayName + "\nUlx Api [" + std::to_string(driver.ApiLevel()) + "]\n\n";
    const std::pair<const char*, const void*> lines[] = {
        {"ExecuteService", EntryOf(e.executeService)},
        {"StopService", EntryOf(e.stopService)},
        {"SetCallback", EntryOf(e.setCallback)},
        {"GetServiceName", EntryOf(e.getServiceName)},
        {"ForwardTransaction", EntryOf(e.forwardTransaction)},
        {"ForwardTransaction2", EntryOf(e.forwardTransaction2)},
        {"IsJobnoValid", EntryOf(e.isJobnoValid)},
        {"Properties", EntryOf(e.properties)},
        {"GetAPIVersion", EntryOf(e.getAPIVersion)}};
    for (const auto& [name, entry] : lines)
        text += std::string(name) + " @[" + Address(entry) + "]\n";
    return text;
}

void CMirrexDlg::OnInitDialog() {
    InitMirrexResources();
    setWindowIcon(QIcon(QStringLiteral(":/mirrex/icon128.png")));
    // The title joins the version string and the display name, for example "... v[<version>] ->
    // [<display name>]".
    setWindowTitle(QString::fromStdString("Mirrex Ulx 1.xx link tester v[" +
                                          support::GetFileVersionString(nullptr) + "] -> [" +
                                          displayName_ + "]"));

    auto* step1 = new QGroupBox(QStringLiteral("STEP 1, IsJobnoValid"), this);
    auto* jobLabel = new QLabel(QStringLiteral("Job number:"), step1);
    auto* job = new QLineEdit(step1);
    job->setObjectName(IdName(1010));
    jobLabel->setBuddy(job);
    // Only the checkbox is kept as a member; the edits are found later by object name.
    useCallback_ = new QCheckBox(QStringLiteral("Test using callbacks"), step1);
    useCallback_->setObjectName(IdName(1017));
    auto* test = new QPushButton(QStringLiteral("Test Job number"), step1);
    test->setObjectName(IdName(1011));
    auto* step1Layout = new QVBoxLayout(step1);
    auto* jobRow = new QHBoxLayout;
    jobRow->addWidget(jobLabel);
    jobRow->addWidget(job);
    step1Layout->addLayout(jobRow);
    step1Layout->addWidget(useCallback_);
    step1Layout->addWidget(test);

    auto* infoGroup = new QGroupBox(QStringLiteral("Info"), this);
    auto* info = new QLabel(QString::fromStdString(InfoText(driver_, displayName_)), infoGroup);
    info->setObjectName(IdName(1015));
    // Making the text selectable lets the tester copy the entry addresses.
    info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    (new QVBoxLayout(infoGroup))->addWidget(info);

    auto* propertiesGroup = new QGroupBox(QStringLiteral("Properties"), this);
    auto* properties = new QPushButton(QStringLiteral("Properties"), propertiesGroup);
    properties->setObjectName(IdName(1014));
    (new QVBoxLayout(propertiesGroup))->addWidget(properties);

    auto* step2 = new QGroupBox(QStringLiteral("STEP 2, ForwardTransaction:"), this);
    auto* form = new QFormLayout(step2);
    // Each edit's object name comes from its id, so Edit(spec.id) finds it again in
    // OnSendTransaction.
    for (const EditSpec& spec : kTransactionEdits) {
        auto* edit = new QLineEdit(step2);
        edit->setObjectName(IdName(spec.id));
        form->addRow(QString::fromLatin1(spec.label), edit);
    }
    auto* send = new QPushButton(QStringLiteral("Send Transaction"), step2);
    send->setObjectName(IdName(1006));
    form->addRow(send);

    // The left column stacks step 1, info and properties, with spare height pushed to the bottom;
    // step 2 fills the right side.
    auto* left = new QVBoxLayout;
    left->addWidget(step1);
    left->addWidget(infoGroup);
    left->addWidget(propertiesGroup);
    left->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addWidget(step2);

    // Enter closes the dialog as Esc does, unless a button has the focus.
    for (QPushButton* b : {test, properties, send}) b->setAutoDefault(false);
    // Because this dialog is the connection context, Qt drops these connections when the dialog is
    // destroyed.
    connect(test, &QPushButton::clicked, this, [this] { OnTestJobNumber(); });
    connect(properties, &QPushButton::clicked, this, [this] { OnProperties(); });
    connect(send, &QPushButton::clicked, this, [this] { OnSendTransaction(); });

    // Only ForwardTransaction2 carries the part number, so below that level the edit is disabled
    // and its text, still read, stays empty.
    if (driver_.ApiLevel() < driverlayer::kApiLevelForward2) Edit(1016)->setEnabled(false);
}

// Returns nullptr for an id that OnInitDialog did not create; the handlers use only created ids.
QLineEdit* CMirrexDlg::Edit(int id) const {
    return findChild<QLineEdit*>(IdName(id));
}

// Return and keypad Enter click the focused push button if there is one; otherwise they accept,
// which closes the dialog. Every other key, Esc included, gets QDialog's handling.
void CMirrexDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            accept();
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

// Reads the twelve texts in driver-argument order. Only the two volumes are changed, with each
// comma turned into a dot ("12,5" becomes "12.5"). The loader then chooses ForwardTransaction2 or
// ForwardTransaction.
void CMirrexDlg::OnSendTransaction() {
    auto text = [this](int id) { return Edit(id)->text().toStdString(); };
    auto volume = [&](int id) {
        std::string v = text(id);
        std::replace(v.begin(), v.end(), ',', '.');
        return v;
    };
    const TransactionTexts t{text(1000), text(1001), text(1002),   text(1007),
                             text(1012), text(1013), text(1003),   text(1008),
                             text(1004), text(1016), volume(1005), volume(1009)};
    platform::CMessageBoxOwner owner(this);
    driver_.SendTransaction(t);
}

// In callback mode, a missing SetCallback export is reported before any driver call. The
// IsJobnoValid call is timed with NowMs: if start is 1000 and the end is 1040, the box reads
// "Processed in 40 mS".
void CMirrexDlg::OnTestJobNumber() {
    platform::CMessageBoxOwner owner(this);
    const std::string job = Edit(1010)->text().toStdString();
    const bool useCallback = useCallback_->isChecked();
    if (useCallback && !driver_.Exports().setCallback) {
        platform::MessageBox("Subfunction SetCallback is not avalible", "Error", platform::MB_OK);
        return;
    }
    // The plain test leaves no callback registered from an earlier one.
    driver_.SetCallback(useCallback ? &JobnoValidCallback : nullptr);
    const int64_t start = platform::NowMs();
    const JobCheck check = driver_.IsJobnoValid(job);
    const int64_t took = platform::NowMs() - start;
    // A throw takes precedence in both modes; its text is set into the fixed message through
    // Format.
    if (check.threw) {
        platform::MessageBox(
            Format("This Jobnumber is NOTVALID, e[CString] t[%s]", check.thrownText), kJobTitle,
            platform::MB_OK | platform::MB_ICONERROR);
    } else if (useCallback) {
        // The verdict comes through the callback.
        platform::MessageBox("Processed in " + std::to_string(took) + " mS", "Returned",
                             platform::MB_OK);
    } else if (check.valid != 0) {
        platform::MessageBox("This Jobnumber is VALID", kJobTitle, platform::MB_OK);
    } else {
        platform::MessageBox("This Jobnumber is NOTVALID", kJobTitle,
                             platform::MB_OK | platform::MB_ICONERROR);
    }
}

void CMirrexDlg::OnProperties() {
    platform::CMessageBoxOwner owner(this);
    // The export is checked here, so the loader's Properties is called only when the driver has
    // it.
    if (!driver_.Exports().properties) {
        platform::MessageBox("This Ulx do not support Properties", "Error", platform::MB_OK);
        return;
    }
    driver_.Properties();
}

}  // namespace mirrex

// A null jobno counts as "". For example, valid = 1 with "A7" shows "[A7] IS valid", and valid = 0
// shows "[A7] is NOT valid". Without an application instance, the verdict is dropped.
extern "C" void JobnoValidCallback(int valid, const char* jobno) {
    try {
        const std::string job = jobno ? jobno : "";
        const std::string text = "[" + job + (valid != 0 ? "] IS valid" : "] is NOT valid");
        // Capturing text by value lets a queued copy of show outlive this call.
        auto show = [text] {
            platform::CMessageBoxOwner none(nullptr);
            platform::MessageBox(text, "Callback Function", platform::MB_OK);
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        if (QThread::currentThread() == app->thread()) {
            show();
        } else {
            // The call is queued to the application's thread, so the driver's thread returns
            // without waiting for the box.
            QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
        }
    } catch (...) {
        // Nothing may reach the driver's thread: a verdict that cannot be shown is lost.
    }
}
