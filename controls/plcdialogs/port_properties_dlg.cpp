/*
 * Reads and writes one channel's settings on a module over engine links, and uploads a tank
 * geometry table into the module's memory. OnInitDialog logs in and starts a single-shot timer, so
 * OnReadTimer reads the base items, and on an analogue model the analogue items, once exec runs
 * the event loop. Each read fills a field or the checkboxes and marks its entry in entries_ as
 * read. User edits and SetField mark entries, and OnOK writes only the entries that entries_
 * lists. Connection and module failures ask Retry or Cancel at each step.
 */
#include "controls/plcdialogs/port_properties_dlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "controls/framework/control_ini.h"
#include "controls/framework/module_code_page.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/plcdialogs/tank_geometry.h"
#include "engineclient/bus_frame.h"
#include "engineclient/module_requests.h"
#include "engineclient/request_frame.h"
#include "platform/ui/message_box.h"

namespace controls {
namespace {

constexpr int kReadDelayMs = 100;
constexpr char kUploadCaption[] = "TNK file upload.";
constexpr char kAreaCaption[] = "Setting area to 0 (TNK file in use).";
constexpr char kGenerateCaption[] = "Generate tank geometry.";

// The controls a view-only user cannot use (and OK).
constexpr int kEditControls[] = {1,   214, 230, 233, 232, 231, 215, 216, 217, 218, 219, 225,
                                 226, 220, 208, 221, 222, 223, 224, 203, 204, 211, 212};
// The analogue sensor's controls, which a base model lacks.
constexpr int kAnalogueControls[] = {215, 216, 217, 218, 219, 225, 226,
                                     220, 208, 223, 224, 203, 212};

// Used when no chooser was set. It returns an empty path when the dialog is cancelled or nothing
// is selected, and an empty path skips the upload.
std::string DefaultChooser(QWidget* parent, const QString& title, const QString& folder,
                           const QString& filter) {
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

// The process's current folder, put back when the upload ends however it ends.
class CCurrentFolderKeeper {
public:
    // If the current folder cannot be read, error_ stays set and the destructor leaves the folder
    // alone.
    CCurrentFolderKeeper() : folder_(std::filesystem::current_path(error_)) {}
    ~CCurrentFolderKeeper() {
        if (!error_) std::filesystem::current_path(folder_, error_);
    }
    CCurrentFolderKeeper(const CCurrentFolderKeeper&) = delete;
    CCurrentFolderKeeper& operator=(const CCurrentFolderKeeper&) = delete;
    std::string Folder() const { return folder_.string(); }

private:
    std::error_code error_;
    std::filesystem::path folder_;
};

// The icon is ORed into the Retry/Cancel box; the result is true only when the user picks Retry.
bool Retry(const char* text, const char* caption, unsigned icon = 0) {
    return platform::MessageBox(text, caption, platform::MB_RETRYCANCEL | icon) ==
           platform::IDRETRY;
}

}  // namespace

// Each non-flags item becomes a plain value entry. Each flags item becomes one whole entry whose
// callback opens or shuts all of its checkboxes together.
void CPortPropertiesDlg::AddEntries() {
    for (const ChannelItem& item : ChannelItems()) {
        if (item.kind != ItemKind::Flags) {
            entries_.AddValue(item.item);
            continue;
        }
        // One word of four or five settings: a click on one box must not
        // write the others from boxes the module never filled.
        entries_.AddWhole(item.item, [this](bool open) {
            // For the PLC library, the Interval box 234 opens only on the analogue model, even
            // when the flags entry itself is open.
            for (int id : {230, 231, 232, 233}) Enable(id, open);
            // A base PLC model has no interval.
            if (library_ == PlcLibrary::Plc) Enable(234, open && AnalogueModel());
        });
    }
}

int CPortPropertiesDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CPortPropertiesDlg::OnInitDialog() {
    char title[80];
    std::snprintf(title, sizeof title, "Port%d properties on %s %4.4X", channelIndex + 1,
                  moduleType.c_str(), static_cast<unsigned>(address));
    setWindowTitle(title);
    editPermission_ = LoginForSettings(this, PlcFrameworkDialogs(library_).login);
    // The Set zero and Set full span buttons stay disabled in every case.
    Enable({201, 202}, false);
    if (!editPermission_) {
        Enable(kEditControls, false);
        if (library_ == PlcLibrary::Plc) Enable(234, false);
    }
    entries_.SetEditPermission(editPermission_);
    readTimer_.setSingleShot(true);
    // The reading waits for the timer, which fires only once exec runs the dialog's event loop, so
    // the dialog is on screen while the module is asked.
    readTimer_.start(kReadDelayMs);
}

bool CPortPropertiesDlg::AnalogueModel() const {
    return IsAnalogueModel(library_, moduleType);
}

ComPtr<IEngineLink> CPortPropertiesDlg::Connect() const {
    return ConnectEngine(serverName.c_str(), SystemIniPath());
}

void CPortPropertiesDlg::OnReadTimer() {
    readTimer_.stop();
    for (;;) {
        ComPtr<IEngineLink> link = Connect();
        if (!link) {
            // Cancel ends the reading with nothing read, yet readingDone_ is still set below.
            if (Retry("Could not connect to server", "Error")) continue;
            break;
        }
        // A false result means the user chose Retry after an unanswered item, so every base item
        // is read again on a fresh link.
        if (!ReadItems(link.Get(), false)) continue;
        if (!AnalogueModel()) {
            Enable(kAnalogueControls, false);
            // For the PLC library, the Load file button and the Interval box are shut as well.
            if (library_ == PlcLibrary::Plc) Enable({204, 234}, false);
            break;
        }
        if (!ReadItems(link.Get(), true)) continue;
        break;
    }
    readingDone_ = true;
}

bool CPortPropertiesDlg::ReadItems(IEngineLink* link, bool analogue) {
    for (const ChannelItem& item : ChannelItems()) {
        if (item.analogue != analogue) continue;
        if (ReadItem(link, item)) continue;
        // Cancel skips only this item and goes on with the next one, so true can come back with
        // some items unread.
        if (Retry("No unit response", "Error")) return false;
    }
    return true;
}

bool CPortPropertiesDlg::ReadItem(IEngineLink* link, const ChannelItem& item) {
    uint8_t reply[kReplyBufferSize] = {};
    if (SendBusCommand(link, static_cast<uint16_t>(address),
                       ChannelMenuCode(channelIndex, item.item), CMD_READ_SETTING, 0,
                       reply) != MODULE_OK)
        return false;
    uint8_t body[kReplyBufferSize] = {};
    const size_t length = ReplyBodyOf(reply, body);
    // While showing_ is set, field edits are not recorded as the user's.
    showing_ = true;
    if (item.kind == ItemKind::Flags) {
        // Up to the first four body bytes form the flags, lowest byte first: a body of 05 01 gives
        // 0x0105.
        uint32_t flags = 0;
        for (size_t i = 0; i < 4 && i < length; ++i)
            flags |= static_cast<uint32_t>(body[i]) << (8 * i);
        const ChannelChecks c = ChecksFromFlags(library_, flags);
        Check(230)->setChecked(c.c230);
        Check(233)->setChecked(c.c233);
        Check(232)->setChecked(c.c232);
        Check(231)->setChecked(c.c231);
        if (library_ == PlcLibrary::Plc) Check(234)->setChecked(c.c234);
    } else {
        Edit(item.controlId)
            ->setText(QString::fromLatin1(ItemDisplayText(item.kind, body, length).c_str()));
    }
    showing_ = false;
    entries_.MarkRead(item.item);
    return true;
}

ChannelChecks CPortPropertiesDlg::Checks() const {
    ChannelChecks c;
    c.c230 = Check(230)->isChecked();
    c.c231 = Check(231)->isChecked();
    c.c232 = Check(232)->isChecked();
    c.c233 = Check(233)->isChecked();
    // The tank monitor layout has no box 234, so that box is read only for the PLC library and the
    // value is false otherwise.
    c.c234 = library_ == PlcLibrary::Plc && Check(234)->isChecked();
    return c;
}

bool CPortPropertiesDlg::WriteItem(IEngineLink* link, const ChannelItem& item) {
    const auto to = static_cast<uint16_t>(address);
    const uint16_t code = ChannelMenuCode(channelIndex, item.item);
    uint8_t reply[kReplyBufferSize] = {};
    // Text items go as bytes from ItemText16 through the 24 variant. Every other kind goes as one
    // 32-bit value, which for flags is built from the checkboxes.
    if (item.kind == ItemKind::Text16) {
        const auto bytes = ItemText16(Edit(item.controlId)->text().toLatin1().toStdString());
        return SendBusCommand24(link, to, code, CMD_WRITE_SETTING, bytes.data(), reply) ==
               MODULE_OK;
    }
    const uint32_t value =
        item.kind == ItemKind::Flags
            ? FlagsFromChecks(library_, Checks())
            : ItemValue(item.kind, Edit(item.controlId)->text().toLatin1().toStdString());
    return SendBusCommand(link, to, code, CMD_WRITE_SETTING, value, reply) == MODULE_OK;
}

bool CPortPropertiesDlg::TextsFit() {
    for (const ChannelItem& item : ChannelItems()) {
        // Only text items that OK would write are checked, and the first refusal stops both the
        // check and the save.
        if (item.kind != ItemKind::Text16 || !entries_.ShouldWrite(item.item)) continue;
        QLineEdit* edit = Edit(item.controlId);
        const std::string name = TextFieldName(item.controlId);
        if (!ModuleTextsFit({{name.c_str(), edit, edit->text()}}, CodePage::Latin1, "module"))
            return false;
    }
    return true;
}

void CPortPropertiesDlg::OnOK() {
    // A name the module cannot hold would reach it as '?': the dialog stays
    // open with nothing written.
    if (!TextsFit()) return;
    for (bool again = true; again;) {
        again = false;
        ComPtr<IEngineLink> link = Connect();
        if (!link) {
            if (Retry("Could not connect to server", "Error")) {
                again = true;
                continue;
            }
            done(QDialog::Rejected);  // nothing written
            return;
        }
        for (int entry : entries_.ToWrite()) {
            const ChannelItem& item = *FindChannelItem(entry);
            // The area goes to the module only through Generate.
            if (item.item == kAreaItem || (item.analogue && !AnalogueModel())) continue;
            if (WriteItem(link.Get(), item)) continue;
            // Cancel skips this item and the loop goes on with the rest. Retry writes every listed
            // item again over a new link.
            if (Retry("No unit response", "Error")) {
                again = true;  // every item again, on a new link
                break;
            }
        }
    }
    // Reached once each item was written or skipped.
    done(QDialog::Accepted);
}

// Writes only the area item, the one that OK never sends, and reports the result in the library's
// own wording.
void CPortPropertiesDlg::OnGenerate() {
    const ChannelItem& area = *FindChannelItem(kAreaItem);
    for (;;) {
        ComPtr<IEngineLink> link = Connect();
        if (!link) return;  // nothing to say without an engine
        if (WriteItem(link.Get(), area)) {
            if (library_ == PlcLibrary::TankMonitor)
                platform::MessageBox("-> SUCCESS", kGenerateCaption, platform::MB_ICONINFORMATION);
            else
                platform::MessageBox("Tank geometry generated", "Success", platform::MB_OK);
            return;
        }
        const bool again =
            library_ == PlcLibrary::TankMonitor
                ? Retry("-> MODULE NOT RESPONDING", kGenerateCaption, platform::MB_ICONQUESTION)
                : Retry("No unit response", "Error");
        if (!again) return;
    }
}

void CPortPropertiesDlg::OnAreaChanged() {
    QPushButton* generate = Button(203);
    // atof gives 0 for empty or non-numeric text as well as for "0.000", and the button then reads
    // "File used ?" and stays disabled. A value such as "2.5" enables it, but only with edit
    // permission.
    if (std::atof(Edit(224)->text().toLatin1().constData()) != 0.0) {
        generate->setText("Generate");
        generate->setEnabled(editPermission_);
    } else {
        generate->setText("File used ?");
        generate->setEnabled(false);
    }
}

void CPortPropertiesDlg::OnLoadGeometry() {
    CCurrentFolderKeeper folder;
    // The chooser starts in the process's current folder, which folder keeps until this method
    // returns.
    const std::string path = (chooseFile_ ? chooseFile_ : DefaultChooser)(
        this, "Select TNK file", QString::fromStdString(folder.Folder()), "ULX Files (*.tnk)");
    if (!path.empty()) UploadGeometry(path);
}

void CPortPropertiesDlg::UploadGeometry(const std::string& path) {
    // Checked in full first: the module never gets part of a table.
    const TankGeometry table = ReadTankGeometryFile(path);
    if (table.status != TankGeometry::Status::Ok) {
        platform::MessageBox(GeometryMessage(table.status), kUploadCaption, platform::MB_ICONSTOP);
        return;
    }
    const auto to = static_cast<uint16_t>(address);
    ComPtr<IEngineLink> link;
    for (;;) {
        link = Connect();
        // Retry asks for a new link and sends the whole table again.
        if (link && WriteModuleMemory(link.Get(), to, GeometryTableAddress(channelIndex),
                                      table.bytes.data(), table.bytes.size()) == MODULE_OK)
            break;
        if (!Retry("-> MODULE NOT RESPONDING", kUploadCaption, platform::MB_ICONSTOP)) return;
    }
    platform::MessageBox("-> SUCCESS", kUploadCaption, platform::MB_ICONINFORMATION);
    // An area of 0 tells the module to use the table.
    const uint8_t zero[4] = {};
    // The zero goes over the same link that took the table, after the upload's success has been
    // shown.
    if (WriteModuleMemory(link.Get(), to, ChannelAreaAddress(channelIndex), zero, sizeof zero) !=
        MODULE_OK) {
        platform::MessageBox("-> FAILED", kAreaCaption, platform::MB_ICONSTOP);
        return;
    }
    // Showing 0.000 fires the area field's change handler, which disables Generate.
    Edit(224)->setText("0.000");
    platform::MessageBox("-> SUCCESS", kAreaCaption, platform::MB_ICONINFORMATION);
}

void CPortPropertiesDlg::OnFactoryDefault() {
    const QString channel = QString::number(channelIndex + 1);
    // The number field takes the port number: channel index 2 gives "3", along with the names
    // "Name3" and "Part3".
    SetField(214, channel);
    for (int id : {230, 233, 232, 231}) Check(id)->setChecked(true);
    if (library_ == PlcLibrary::Plc) Check(234)->setChecked(false);
    entries_.MarkReplaced(1);
    SetField(221, "Name" + channel);
    SetField(222, "Part" + channel);
    // A base model stops here, and its analogue fields keep their values.
    if (!AnalogueModel()) return;
    SetField(219, "5000");
    SetField(225, "500");
    SetField(226, "250");
    SetField(224, "1");
    SetField(218, "1");
    SetField(215, "6");
    SetField(216, "-0.08");
    SetField(217, "1.018");
    SetField(223, "0.500");
    SetField(220, "0");
    SetField(208, "1");
}

void CPortPropertiesDlg::OnDisableAaw() {
    SetField(214, "0");
}

// Marks every item bound to this control id, so OK writes the value even though the user never
// typed it.
void CPortPropertiesDlg::SetField(int id, const QString& text) {
    Edit(id)->setText(text);
    for (const ChannelItem& item : ChannelItems())
        if (item.controlId == id) entries_.MarkReplaced(item.item);
}

}  // namespace controls
