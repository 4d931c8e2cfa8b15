#pragma once
// The properties dialog: the bus port, the switches of the engine and the
// list of service plug-ins, written to the system INI file on OK.

#include <QDialog>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace engine {

class CEngineTexts;
class CServiceHost;

// (port name, device) pairs the dialog offers: "COMn" from [Ports] and the
// existing /dev/ttyS devices without an entry, then "KXDn" whose device node
// exists.
std::vector<std::pair<std::string, std::string>> EnumBusPorts(const std::string& iniFile);

class CPropertiesDlg : public QDialog {
public:
    enum class Origin {
        Tray,       // the service list written is the loaded services
        BeforeRun,  // the stored list, plus services added here, minus deleted ones
    };
    // Asks for a service file (the add-service file dialog); "" for none.
    using FileChooser = std::function<std::string(const std::string& folder)>;

    CPropertiesDlg(const CEngineTexts& texts, CServiceHost& services, std::string iniFile,
                   std::string programFolder, Origin origin, QWidget* parent = nullptr);

    void SaveSettings();
    void FillServiceList();
    // The services menu's commands on the service at `row` (-1: none).
    void DeleteService(int row);
    void ServiceProperties(int row);
    void AddNewService();
    // A double-click on a port row.
    void PortRowActivated(QTreeWidgetItem* item);

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    QTreeWidget* PortList() const { return ports_; }
    QTreeWidget* ServiceList() const { return services_; }
    QLineEdit* PortEdit() const { return port_; }
    QLineEdit* BoostEdit() const { return boost_; }
    QCheckBox* DisableMse() const { return disableMse_; }
    QCheckBox* DisableBc() const { return disableBc_; }
    QCheckBox* DisableOldPnp() const { return disableOldPnp_; }
    QCheckBox* DisableCto() const { return disableCto_; }

    void accept() override;

private:
    void ShowServicesMenu(const QPoint& position);
    std::string ServiceListValue() const;

    const CEngineTexts& texts_;
    CServiceHost& host_;
    std::string iniFile_;
    std::string programFolder_;
    Origin origin_;
    FileChooser chooseFile_;
    std::vector<std::string> added_;
    std::vector<std::string> deleted_;

    QTreeWidget* ports_;
    QTreeWidget* services_;
    QLineEdit* port_;
    QLineEdit* boost_;
    QCheckBox* disableMse_;
    QCheckBox* disableBc_;
    QCheckBox* disableOldPnp_;
    QCheckBox* disableCto_;
};

}  // namespace engine
