// Dialog 105 "Select server......": the engines that answer the discovery,
// listed again on "Rescan"; "Save" or a double-click returns the name of the
// selected one.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "monitor/discovery.h"

class QTreeWidget;

namespace monitor {

using DiscoverFn = std::function<std::vector<DiscoveredEngine>()>;

class CSelectServerDlg : public QDialog {
    Q_OBJECT

public:
    // discover: the discovery to run at start and on "Rescan".
    explicit CSelectServerDlg(DiscoverFn discover, QWidget* parent = nullptr);
    // The name of the engine chosen; "" when none was selected.
    const std::string& Server() const { return server_; }

private:
    void Fill();
    void Choose();

    DiscoverFn discover_;
    QTreeWidget* list_;
    std::string server_;
};

}  // namespace monitor
