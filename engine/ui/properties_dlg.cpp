/*
 * Builds the bus and services properties dialog. It lists the COM and driver ports found through
 * the ini file and device nodes, loads the [Net] settings into fields, and shows the service
 * host's loaded services. A context menu deletes a service, opens its properties or adds one from
 * the program folder. Deletions and additions act on the host at once and are also recorded in
 * deleted_ and added_. On accept, every [Net] field and the rebuilt [Service] list are written to
 * the ini file; Cancel writes nothing there.
 */
#include "engine/ui/properties_dlg.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/app/engine_texts.h"
#include "engine/services/service_host.h"
#include "platform/ini/ini.h"
#include "platform/serial/port_map.h"
#include "platform/ui/message_box.h"
#include "support/ini_list_value.h"
#include "support/msg_error.h"

namespace engine {
namespace {

// Dialog units of the 8-point dialog font to pixels.
QRect Du(int x, int y, int w, int h) { return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8); }

// The run reads [Net] Port with room for 31 characters; the dialog never
// stores more than the run accepts.
constexpr size_t kPortBufferSize = 32;
// Upper bound of the /dev/ttyS fallback scan, COM1 through COM32.
constexpr int kMaxComDevices = 32;
// Driver ports KXD1 through KXD9 are probed.
constexpr int kMaxDriverDevices = 9;

bool Exists(const std::string& path) {
    struct stat st {};
    // Any kind of file counts, not only device nodes.
    return ::stat(path.c_str(), &st) == 0;
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The path is normalized lexically, so "/opt/x/./a.so" yields the same folder as "/opt/x/a.so";
// symbolic links are not resolved.
std::string FolderOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().lexically_normal().string();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> EnumBusPorts(const std::string& iniFile) {
    std::map<int, std::string> com;  // by number, so the list reads COM1, COM2, ...
    for (const std::string& key : platform::Ini::GetKeys("Ports", iniFile)) {
        std::optional<platform::PortDevice> device = platform::ResolvePortDevice(key, iniFile);
        // Keys that resolve to a name not starting with "COM" are skipped. The number comes from
        // atoi of the rest, so "COM12" is 12, and a later key with the same number overwrites an
        // earlier one.
        if (!device || device->key.compare(0, 3, "COM") != 0) continue;
        com[std::atoi(device->key.c_str() + 3)] = device->device;
    }
    for (int n = 1; n <= kMaxComDevices; ++n) {
        // COMn falls back to /dev/ttyS(n-1), so COM1 maps to /dev/ttyS0. This happens only when
        // the ini named no device for that number and the node exists.
        const std::string tty = "/dev/ttyS" + std::to_string(n - 1);
        if (!com.count(n) && Exists(tty)) com[n] = tty;
    }
    std::vector<std::pair<std::string, std::string>> ports;
    for (const auto& [n, device] : com) ports.emplace_back("COM" + std::to_string(n), device);
    // Driver ports follow all COM ports and appear only when their resolved device exists.
    for (int n = 1; n <= kMaxDriverDevices; ++n) {
        const std::string name = "KXD" + std::to_string(n);
        std::optional<platform::PortDevice> device = platform::ResolvePortDevice(name, iniFile);
        if (device && Exists(device->device)) ports.emplace_back(name, device->device);
    }
    return ports;
}

CPropertiesDlg::CPropertiesDlg(const CEngineTexts& texts, CServiceHost& services, std::string iniFile,
                               std::string programFolder, Origin origin, QWidget* parent)
    : QDialog(parent),
      texts_(texts),
      host_(services),
      iniFile_(std::move(iniFile)),
      programFolder_(std::move(programFolder)),
      origin_(origin) {
    auto text = [&texts](EngineText id) { return Q(texts.Get(id)); };
    setWindowTitle(text(EngineText::PrMainWindowName));
    // The pixel size uses the same 3/2 and 13/8 factors as Du, applied to 340 by 244 dialog units.
    setFixedSize(340 * 3 / 2, 244 * 13 / 8);

    auto* communication = new QGroupBox(text(EngineText::PrCommunication), this);
    communication->setGeometry(Du(6, 2, 217, 142));
    ports_ = new QTreeWidget(this);
    ports_->setGeometry(Du(12, 12, 204, 57));
    ports_->setRootIsDecorated(false);
    ports_->setHeaderLabels({text(EngineText::PrPortName), text(EngineText::PrDeviceName)});
    ports_->setColumnWidth(0, 60);
    ports_->setColumnWidth(1, 200);
    connect(ports_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { PortRowActivated(item); });

    auto label = [this](const QString& caption, QRect rect) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(rect);
    };
    label(text(EngineText::PrCom), Du(13, 75, 88, 9));
    port_ = new QLineEdit(this);
    port_->setGeometry(Du(103, 72, 48, 12));
    port_->setMaxLength(static_cast<int>(kPortBufferSize - 1));
    label(text(EngineText::PrBoost), Du(13, 89, 88, 9));
    boost_ = new QLineEdit(this);
    boost_->setGeometry(Du(103, 86, 48, 12));
    auto check = [this](const QString& caption, QRect rect) {
        auto* box = new QCheckBox(caption, this);
        box->setGeometry(rect);
        return box;
    };
    disableMse_ = check(text(EngineText::PrDisableMse), Du(13, 101, 201, 10));
    disableBc_ = check(text(EngineText::PrDisableBc), Du(13, 110, 201, 10));
    disableOldPnp_ = check(text(EngineText::PrDisableOldPnp), Du(13, 119, 201, 10));
    disableCto_ = check(text(EngineText::PrDisableCto), Du(13, 128, 201, 10));

    auto* loaded = new QGroupBox(text(EngineText::PrLoadedServices), this);
    loaded->setGeometry(Du(6, 144, 327, 96));
    services_ = new QTreeWidget(this);
    services_->setGeometry(Du(12, 154, 316, 80));
    services_->setRootIsDecorated(false);
    services_->setHeaderLabels({text(EngineText::PrLoadedServicesId), text(EngineText::PrLoadedServicesFile),
                                text(EngineText::PrLoadedServicesInfo)});
    services_->setColumnWidth(0, 250);
    services_->setColumnWidth(1, 100);
    services_->setColumnWidth(2, 100);
    services_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(services_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowServicesMenu(position); });

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setGeometry(Du(233, 12, 98, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(Du(233, 30, 97, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    FillServiceList();
    // Each flag is read as an integer, and any nonzero value checks its box; the default is given
    // as text and converted with atoi.
    auto flag = [this](const char* key, const char* def) {
        return platform::Ini::GetInt("Net", key, std::atoi(def), iniFile_) != 0;
    };
    // Read with the run's buffer size, the same size the field's length limit follows.
    port_->setText(Q(platform::Ini::GetString("Net", "Port", "", iniFile_, kPortBufferSize)));
    boost_->setText(Q(platform::Ini::GetString("Net", "BoostPriority", "15", iniFile_)));
    disableBc_->setChecked(flag("DisableBroadcastServer", "0"));
    disableMse_->setChecked(flag("DisableModuleStatusEngine", "0"));
    disableOldPnp_->setChecked(flag("DisableFramePNP", "0"));
    // DisableClientTimeout is checked by default when the key is missing, unlike the other three
    // flags.
    disableCto_->setChecked(flag("DisableClientTimeout", "1"));
    for (const auto& [name, device] : EnumBusPorts(iniFile_)) {
        auto* item = new QTreeWidgetItem(ports_);
        item->setText(0, Q(name));
        item->setText(1, Q(device));
    }

    // AddNewService calls this with the program folder. It returns "" when the user cancels or
    // selects nothing.
    chooseFile_ = [this](const std::string& folder) {
        QFileDialog dialog(this, Q(texts_.Get(EngineText::PrMnSelect)), Q(folder));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly);
        // The filter offers .so, .dll and .svr files.
        dialog.setNameFilter(Q(texts_.Get(EngineText::PrMnServiceFiles)) + " (*.so *.dll *.svr)");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return dialog.selectedFiles().front().toStdString();
    };
}

void CPropertiesDlg::FillServiceList() {
    services_->clear();
    for (const auto& record : host_.Services()) {
        auto* item = new QTreeWidgetItem(services_);
        item->setText(0, Q(record->GetName()));
        item->setText(1, Q(record->GetPath()));
        item->setText(2, Q(record->GetStatusText()));
    }
}

void CPropertiesDlg::PortRowActivated(QTreeWidgetItem* item) {
    // Double-clicking a port row puts its name plus ':' into the field, for example "COM1:";
    // nothing is saved until OK.
    if (item) port_->setText(item->text(0) + ":");
}

void CPropertiesDlg::ShowServicesMenu(const QPoint& position) {
    const QTreeWidgetItem* item = services_->itemAt(position);
    // The clicked row's index, or -1 on blank space. Rows follow the host's order because
    // FillServiceList fills them that way.
    const int row = item ? services_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) : -1;
    const CServiceRecord* record =
        row >= 0 && row < static_cast<int>(host_.Services().size()) ? host_.Services()[row].get() : nullptr;
    QMenu menu(this);
    QAction* remove = menu.addAction(Q(texts_.Get(EngineText::PrMnDelete)));
    remove->setEnabled(record != nullptr);
    menu.addSeparator();
    QAction* properties = menu.addAction(Q(texts_.Get(EngineText::PrMnProperties)));
    properties->setEnabled(record && record->HasProperties());
    QAction* add = menu.addAction(Q(texts_.Get(EngineText::PrMnAddNew)));
    // This blocks until the menu closes; a dismissed menu returns null, which matches none of the
    // three actions.
    QAction* chosen = menu.exec(services_->viewport()->mapToGlobal(position));
    if (chosen == remove) {
        DeleteService(row);
    } else if (chosen == properties) {
        ServiceProperties(row);
    } else if (chosen == add) {
        AddNewService();
    }
    // The list is rebuilt after every menu, whether or not an action was chosen.
    FillServiceList();
}

void CPropertiesDlg::DeleteService(int row) {
    if (row < 0 || row >= static_cast<int>(host_.Services().size())) return;
    CServiceRecord* record = host_.Services()[static_cast<size_t>(row)].get();
    // The path is copied before RemoveService, and only the copy is used afterwards.
    const std::string path = record->GetPath();
    host_.RemoveService(record);
    // A service added in this dialog and then deleted leaves added_. Its path still goes to
    // deleted_, so a stored entry with that path is filtered out as well.
    std::erase_if(added_, [&](const std::string& p) { return SameServicePath(p, path); });
    deleted_.push_back(path);
    FillServiceList();
}

void CPropertiesDlg::ServiceProperties(int row) {
    if (row < 0 || row >= static_cast<int>(host_.Services().size())) return;
    CServiceRecord* record = host_.Services()[static_cast<size_t>(row)].get();
    if (record->HasProperties()) record->ShowProperties();
}

void CPropertiesDlg::AddNewService() {
    // Without a chooser, or when the choice is cancelled, nothing changes.
    const std::string chosen = chooseFile_ ? chooseFile_(programFolder_) : std::string();
    if (chosen.empty()) return;
    const std::string name = std::filesystem::path(chosen).filename().string();
    try {
        // Only the file name is stored, and the next start finds it in the
        // program folder: a file elsewhere would load now and fail then.
        if (FolderOf(chosen) != std::filesystem::path(programFolder_).lexically_normal().string()) {
            throw support::MsgError("f[Create Service] t[The service file is not in the program folder]");
        }
        // Only the file name reaches the host and added_. If AddService throws MsgError, the
        // message box below reports it and both lists stay unchanged.
        host_.AddService(name);
        // Re-adding a service deleted in this dialog cancels that deletion.
        std::erase_if(deleted_, [&](const std::string& p) { return SameServicePath(p, name); });
        added_.push_back(name);
    } catch (const support::MsgError& error) {
        platform::MessageBox("Could not start service [" + name + "]-> " + error.Text(),
                             "Error while loading service", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    FillServiceList();
}

std::string CPropertiesDlg::ServiceListValue() const {
    std::vector<std::string> list;
    // Opened from the tray, the saved list is exactly the host's current service paths in host
    // order. Otherwise the stored ini list is filtered of deleted paths, and added names not
    // already present are appended.
    if (origin_ == Origin::Tray) {
        for (const auto& record : host_.Services()) list.push_back(record->GetPath());
    } else {
        support::CIniListValue stored("Service", "Service", iniFile_, "");
        // The stored list is read with the ini list's own buffer size.
        stored.Read(support::CIniListValue::kListBufferSize);
        const int count = stored.GetCount();
        for (int i = 0; i < count; ++i) list.push_back(stored.GetItem(i));
        std::erase_if(list, [this](const std::string& item) {
            return std::any_of(deleted_.begin(), deleted_.end(),
                               [&](const std::string& d) { return SameServicePath(d, item); });
        });
        for (const std::string& path : added_) {
            if (std::none_of(list.begin(), list.end(), [&](const std::string& p) { return SameServicePath(p, path); }))
                list.push_back(path);
        }
    }
    std::string value;
    // Paths are joined with ';'; for example, a.so and b.so give "a.so;b.so", and an empty list
    // gives "".
    for (const std::string& path : list) value += (value.empty() ? "" : ";") + path;
    return value;
}

void CPropertiesDlg::SaveSettings() {
    // Every field is written whether or not it changed.
    auto write = [this](const char* key, const std::string& value) {
        platform::Ini::WriteString("Net", key, value, iniFile_);
    };
    write("Port", port_->text().toStdString());
    write("BoostPriority", boost_->text().toStdString());
    write("DisableBroadcastServer", disableBc_->isChecked() ? "1" : "0");
    write("DisableModuleStatusEngine", disableMse_->isChecked() ? "1" : "0");
    write("DisableFramePNP", disableOldPnp_->isChecked() ? "1" : "0");
    write("DisableClientTimeout", disableCto_->isChecked() ? "1" : "0");
    // The service list is written after all the [Net] keys.
    platform::Ini::WriteString("Service", "Service", ServiceListValue(), iniFile_);
}

void CPropertiesDlg::accept() {
    // Settings are written before the dialog closes, so by the time exec returns Accepted, which
    // ShowPropertiesBeforeRun takes as true, the ini file already holds them.
    SaveSettings();
    QDialog::accept();
}

}  // namespace engine
