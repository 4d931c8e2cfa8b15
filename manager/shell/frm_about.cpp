/*
 * Builds the about dialog: labels named for later lookup, placed in a caption-value grid, then
 * filled in order. The program version comes from the version constants, and the language file and
 * system database give their version and date. Label finds every label again by object name, so
 * the names used in the grid and in LoadVersions must match. The constructor sets the icon, logo
 * and translated texts first, then writes the program version and runs LoadVersions last. A failed
 * read can therefore show a message box before the dialog is ever shown.
 */
#include "manager/shell/frm_about.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"

namespace manager {
namespace {

// The text each value label keeps when its read fails or is never reached.
constexpr const char* kNotSupported = "Not supported";
constexpr const char* kVersionTableMissing =
    "Can not find the Version table, probably due to a language file of the wrong version";
constexpr const char* kSysInfoUnavailable = "System Information Is Unavailable At This Time";

// The label is a child of parent, so parent owns and deletes it. A textId of 0 leaves
// kTextIdProperty unset; only non-zero ids tag the label.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int textId = 0) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    if (textId) label->setProperty(kTextIdProperty, textId);
    return label;
}

// The first row's two columns; a missing table, an empty one or an empty (NULL) field
// is an error.
std::pair<std::string, std::string> ReadVersionRow(platform::odbc::Connection& db,
                                                   const char* sql) {
    // No row at all and a NULL in either column both throw std::runtime_error, which LoadVersions
    // catches.
    std::optional<platform::odbc::Row> row = db.QueryFirstRow(sql);
    if (!row) throw std::runtime_error("no version row");
    if (row->IsNullAt(0) || row->IsNullAt(1)) throw std::runtime_error("empty version field");
    return {row->GetAt(0), row->GetAt(1)};
}

}  // namespace

// Minor is printed without padding: (1, 5, 0) gives "1.5 Release" and (1, 11, 2) gives "1.11 RC2".
std::string VersionText(int major, int minor, int revision) {
    std::string text = std::to_string(major) + "." + std::to_string(minor);
    return revision == 0 ? text + " Release" : text + " RC" + std::to_string(revision);
}

CFrmAbout::CFrmAbout(const CManagerContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName("frmAbout");
    setWindowTitle("About");
    setProperty(kTextIdProperty, 1641);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The dialog deletes itself once closed, so no one may use the pointer after it closes.
    setAttribute(Qt::WA_DeleteOnClose);

    // Starts empty; it gets a picture only if the logo file exists.
    QLabel* logo = MakeLabel(this, "AboutLogo", {});
    QLabel* application = MakeLabel(this, "Application", kProgramTitle, 1000);
    QFont big = application->font();
    // Half as large again as the default font, for example 8 points becomes 12.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    application->setFont(big);

    auto* grid = new QGridLayout;
    // A caption and its value share a row, and row++ moves on only after the value column.
    // Headings span both columns, giving rows 0 to 6.
    int row = 0;
    grid->addWidget(MakeLabel(this, "Label5", "Version:", 1007), row, 0);
    grid->addWidget(MakeLabel(this, "lblVersion", kNotSupported), row++, 1);
    grid->addWidget(MakeLabel(this, "Label1", "Language file", 1005), row++, 0, 1, 2);
    grid->addWidget(MakeLabel(this, "lblLanguageVersion", "Version:", 1007), row, 0);
    grid->addWidget(MakeLabel(this, "lblLangVer", kNotSupported), row++, 1);
    grid->addWidget(MakeLabel(this, "lblLanguageDate", "Date:", 1008), row, 0);
    grid->addWidget(MakeLabel(this, "lblLangDate", kNotSupported), row++, 1);
    grid->addWidget(MakeLabel(this, "Label4", "Database", 1006), row++, 0, 1, 2);
    grid->addWidget(MakeLabel(this, "Label2", "Version:", 1007), row, 0);
    grid->addWidget(MakeLabel(this, "lblDbVer", kNotSupported), row++, 1);
    grid->addWidget(MakeLabel(this, "Label3", "Date:", 1008), row, 0);
    grid->addWidget(MakeLabel(this, "lblDbDate", kNotSupported), row++, 1);
    // The headings are already children of the dialog, so Label finds them by name here.
    for (const char* heading : {"Label1", "Label4"}) {
        QLabel* label = Label(heading);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    // Only the value column takes the extra width.
    grid->setColumnStretch(1, 1);

    QLabel* platformLabel = MakeLabel(this, "Platform", "Supported platform is Debian Linux 12");
    ok_ = MakeOkButton(this);
    sysInfo_ = WithTextId(new QPushButton("System Info...", this), 800);
    sysInfo_->setObjectName("cmdSysInfo");

    auto* top = new QHBoxLayout;
    top->addWidget(logo, 0, Qt::AlignTop);
    auto* right = new QVBoxLayout;
    right->addWidget(application);
    right->addLayout(grid);
    right->addStretch();
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(platformLabel, 1);
    buttons->addWidget(ok_);
    buttons->addWidget(sysInfo_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    // The starting size is given in twips and converted for this widget's screen.
    resize(TwipsToPixels(6300, this), TwipsToPixels(3700, this));

    // OK is the default button for Enter and answers Esc too.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    // Always answers with a message, since StartSysInfo has nothing to start.
    connect(sysInfo_, &QPushButton::clicked, this, &CFrmAbout::StartSysInfo);

    // The start folder is restored before the icon and logo paths are resolved.
    context_.RestoreStartFolder();
    SetFormIcon(context_, *this);
    const QString logoPath = QString::fromStdString(context_.StartFile("Aboutlogo.bmp"));
    // A missing logo file leaves the logo label empty, with no message.
    if (QFileInfo(logoPath).isFile()) logo->setPixmap(QPixmap(logoPath));
    TranslateForm(context_, *this);
    // lblVersion has no text id, so its text comes only from the version constants, which are
    // written after the translation.
    Label("lblVersion")
        ->setText(
            QString::fromStdString(VersionText(kVersionMajor, kVersionMinor, kVersionRevision)));
    // Runs last, so any message it shows appears while the dialog is still being built.
    LoadVersions();
}

// findChild also searches nested children and returns nullptr for an unknown name. Callers
// dereference the result directly, so the name must exist.
QLabel* CFrmAbout::Label(const char* name) const {
    return findChild<QLabel*>(name);
}

void CFrmAbout::LoadVersions() {
    // The first failure ends the load; the lines not yet filled keep "Not supported".
    try {
        // The language file is read first, so a failure here leaves both database lines at "Not
        // supported".
        platform::odbc::Connection language =
            platform::odbc::LanguageFile(context_.LanguageFilePath()).Open();
        auto [version, date] =
            ReadVersionRow(language, "SELECT Version, LanguageDate FROM Version");
        Label("lblLangVer")->setText(QString::fromStdString(version));
        Label("lblLangDate")->setText(QString::fromStdString(date));
        // Closed before the database connection is opened, so the two connections are never open
        // together.
        language.Close();

        platform::odbc::Connection database(context_.ConnectionText());
        auto [dbVersion, dbDate] =
            ReadVersionRow(database, "SELECT Version, VersionDate FROM Version");
        Label("lblDbVer")->setText(QString::fromStdString(dbVersion));
        Label("lblDbDate")->setText(QString::fromStdString(dbDate));
    } catch (const std::exception&) {
        // Every std::exception, from either source, gives this same message.
        ShowMessage(kVersionTableMissing);
    }
}

void CFrmAbout::StartSysInfo() {
    // No registry and no standard system-information tool on this platform.
    ShowMessage(kSysInfoUnavailable);
}

}  // namespace manager
