/*
 * Builds the Module Selector dock: a tree and two buttons, and a tree that Refill rebuilds from
 * each reachable engine's modules and from the service libraries' creation maps. Each leaf holds a
 * six-string pick record (server, module, hex address, clsid, caption, sub-index) under kPickRole.
 * A double-click turns the selected leaf's record into picked_ and emits command 102, which the
 * owner answers by reading Picked(); Reset emits 118. Add Server appends one more engine subtree
 * for a typed host. Each engine subtree also appends a ServerRecord, so servers_ grows with every
 * Refill and every added server.
 */
#include "monitor/module_selector_bar.h"

#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>

#include "controls/framework/control_catalog.h"
#include "engineclient/engine_link.h"
#include "monitor/add_server_dlg.h"
#include "monitor/layout_record.h"
#include "monitor/selector_images.h"
#include "monitor/service_libraries.h"
#include "platform/text/ascii.h"
#include "platform/ui/qt/dialog_units.h"
#include "support/creation_map.h"

namespace monitor {
namespace {

// Module captions longer than this are cut to this many characters.
constexpr size_t kModuleTextRoom = 128;

// A QStringList fits into the item's QVariant data, where OnPick reads it back.
QStringList ToQt(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list << QString::fromStdString(text);
    return list;
}

}  // namespace

ModuleSelectorBar::ModuleSelectorBar(const controls::CControlCatalog& catalog,
                                     SelectorSettings settings, QWidget* parent)
    : QDockWidget(parent), catalog_(catalog), settings_(std::move(settings)) {
    setObjectName("id130");
    setWindowTitle("Module Selector");
    auto* body = new QWidget(this);
    // Every rectangle below goes through du, built for body, so the tree, buttons and fixed size
    // share one scale.
    const platform::CDialogUnits du(*body);
    tree_ = new QTreeWidget(body);
    tree_->setObjectName("id1000");
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setGeometry(du.Rect(4, 4, 120, 170));
    auto* addServer = new QPushButton("Add Server", body);
    addServer->setObjectName("id149");
    addServer->setGeometry(du.Rect(4, 178, 58, 14));
    auto* reset = new QPushButton("Reset", body);
    reset->setObjectName("id1001");
    reset->setGeometry(du.Rect(66, 178, 58, 14));
    // Encloses the controls with a 4-unit margin: the tree and Reset both end at 4+120 = 66+58 =
    // 124 of 128, and the buttons end at 178+14 = 192 of 196.
    body->setFixedSize(du.Rect(0, 0, 128, 196).size());
    setWidget(body);
    // Any item reacts, but OnPick ignores items without a pick record.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this] { OnPick(); });
    connect(addServer, &QPushButton::clicked, this, &ModuleSelectorBar::OnAddServer);
    connect(reset, &QPushButton::clicked, this, [this] { emit command(kCommandResetInsertPoint); });
}

QTreeWidgetItem* ModuleSelectorBar::AddItem(QTreeWidgetItem* parent, const std::string& text,
                                            int image) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_);
    item->setText(0, QString::fromStdString(text));
    item->setIcon(0, SelectorImageIcon(static_cast<SelectorImage>(image)));
    // The image index is stored beside the icon, so a node's kind can be read back from the item.
    item->setData(0, kImageRole, image);
    return item;
}

void ModuleSelectorBar::AddLeaf(QTreeWidgetItem* parent, const std::vector<std::string>& pick) {
    // The caption, the record's fifth field, labels the leaf; the record needs at least five
    // entries.
    QTreeWidgetItem* leaf = AddItem(parent, pick[4], IMAGE_CONTROL_TYPE);
    leaf->setData(0, kPickRole, ToQt(pick));
}

void ModuleSelectorBar::Refill() {
    tree_->clear();
    AddServerTree(kLocalServer);
    if (settings_.discover) {
        // An empty discover function skips discovery, leaving only this PC and the software
        // modules.
        for (const DiscoveredEngine& engine : settings_.discover()) AddServerTree(engine.name);
    }
    AddSoftwareModules();
}

void ModuleSelectorBar::AddServerTree(const std::string& host) {
    // The record is pushed before the connection attempt, so an unreachable host also gets one,
    // with no modules.
    servers_.push_back({host, {}});
    ServerRecord& record = servers_.back();
    std::optional<std::vector<EngineModule>> modules;
    if (ComPtr<IEngineLink> engine = ConnectEngine(host.c_str(), settings_.systemIni))
        modules = ListEngineModules(*engine.Get());
    // A failed connection and a failed module listing both end as a lone unreachable root.
    if (!modules) {
        AddItem(nullptr, host, IMAGE_ENGINE_UNREACHABLE);
        return;
    }
    record.modules = *modules;
    QTreeWidgetItem* root = AddItem(nullptr, host, IMAGE_ENGINE);
    root->setExpanded(true);
    for (const EngineModule& module : record.modules) {
        std::string text = UnpaddedHexAddress(module.address) + " " + module.type;
        if (text.size() > kModuleTextRoom) text.resize(kModuleTextRoom);
        QTreeWidgetItem* item = AddItem(root, text, IMAGE_MODULE);
        item->setExpanded(true);
        // Only the catalog's libraries: a type from the bus never becomes a path.
        const controls::CControlLibrary* library = catalog_.LibraryForType(module.type);
        // A module whose type has no catalog library, or whose library has no map, stays in the
        // tree without leaves.
        const std::optional<const char*> map = library ? library->PnpMap2() : std::nullopt;
        if (!map) continue;
        for (const support::CreationMapItem& triple : support::ReadCreationMap(*map, 3))
            AddLeaf(item, {host, module.type, UnpaddedHexAddress(module.address), triple.clsid,
                           triple.caption, triple.subIndex});
    }
}

void ModuleSelectorBar::AddSoftwareModules() {
    QTreeWidgetItem* root = AddItem(nullptr, "Software modules", IMAGE_SOFTWARE);
    root->setExpanded(true);
    for (const std::string& file : ServiceItems(settings_.systemIni)) {
        std::vector<support::CreationMapItem> triples;
        if (const auto library = CServiceLibrary::Open(file, settings_.programFolder)) {
            if (const auto map = library->PnpMap2()) triples = support::ReadCreationMap(*map, 3);
        }
        // A service library that cannot be opened, or that yields no triples, gets no node at all.
        if (triples.empty()) continue;
        const std::string name = ServiceName(file);
        QTreeWidgetItem* item = AddItem(root, name, IMAGE_SOFTWARE);
        for (const support::CreationMapItem& triple : triples)
            AddLeaf(item, {kLocalServer, name, "", triple.clsid, triple.caption, triple.subIndex});
    }
}

void ModuleSelectorBar::OnPick() {
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    if (selected.isEmpty()) return;
    const QStringList pick = selected.front()->data(0, kPickRole).toStringList();
    // Engine, module and software nodes carry no pick record, so their empty list ends here.
    if (pick.size() != 6) return;
    picked_.server = pick[0].toStdString();
    picked_.module = pick[1].toStdString();
    picked_.address =
        static_cast<uint32_t>(std::strtoul(pick[2].toStdString().c_str(), nullptr, 16));
    picked_.clsid = pick[3].toStdString();
    picked_.caption = pick[4].toStdString();
    picked_.point = static_cast<uint32_t>(platform::AtoiValue(pick[5].toStdString()));
    // Emitted only after picked_ is complete, so the receiver reads the new pick.
    emit command(kCommandAddSelectedModule);
}

void ModuleSelectorBar::OnAddServer() {
    CAddServerDlg dialog(this);
    // The new host's root goes after the existing roots; the next Refill drops it, because Refill
    // adds only this PC and discovered engines.
    if (dialog.exec() == QDialog::Accepted) AddServerTree(dialog.Server());
}

}  // namespace monitor
