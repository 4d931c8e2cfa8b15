// The Module Selector (dialog bar 130): a tree of engines (this PC, the
// engines that answer the discovery, hosts added by name), their modules, the
// control types each module offers and the software modules of the
// configured service libraries. A double-click on a control type picks it
// (command 102); "Reset" sends command 118.
#pragma once

#include <QDockWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engineclient/module_list.h"
#include "monitor/discovery.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace controls {
class CControlCatalog;
}

namespace monitor {

inline constexpr int kCommandAddSelectedModule = 102;
inline constexpr int kCommandResetInsertPoint = 118;
inline constexpr char kLocalServer[] = "Local Server";
// Item data of the tree: the image index, and a control type's pick record.
inline constexpr int kImageRole = Qt::UserRole + 1;
inline constexpr int kPickRole = Qt::UserRole + 2;

struct ModulePick {
    std::string server;
    std::string module;
    std::string caption;
    std::string clsid;
    uint32_t address = 0;
    uint32_t point = 0;
};

struct SelectorSettings {
    std::string systemIni;      // [Service] Service, and [Net] for remote engines
    std::string programFolder;  // where the service libraries are
    std::function<std::vector<DiscoveredEngine>()> discover;
};

class ModuleSelectorBar : public QDockWidget {
    Q_OBJECT

public:
    ModuleSelectorBar(const controls::CControlCatalog& catalog, SelectorSettings settings,
                      QWidget* parent = nullptr);

    // Empties the tree; this PC's engine, each engine that answers the
    // discovery, then the software modules.
    void Refill();
    // One engine's subtree: a root with image 0 and its modules and control
    // types, or, when it cannot be reached, a root with image 1 alone.
    void AddServerTree(const std::string& host);

    QTreeWidget* Tree() const { return tree_; }
    const ModulePick& Picked() const { return picked_; }
    // One record per engine put into the tree, every Refill adding more.
    struct ServerRecord {
        std::string host;
        std::vector<EngineModule> modules;
    };
    const std::vector<ServerRecord>& ServerRecords() const { return servers_; }

    // The pick of the selected item, as a double-click takes it.
    void OnPick();

signals:
    // 102: add the pick at the insert point; 118: reset the insert point.
    void command(int id);

private:
    void AddSoftwareModules();
    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const std::string& text, int image);
    void AddLeaf(QTreeWidgetItem* parent, const std::vector<std::string>& pick);
    void OnAddServer();

    const controls::CControlCatalog& catalog_;
    SelectorSettings settings_;
    QTreeWidget* tree_;
    std::vector<ServerRecord> servers_;
    ModulePick picked_;
};

}  // namespace monitor
