/*
 * Builds the service's main window in code: a run-state label, counter rows and three status
 * groups. Each value is a QLabel kept in values_ under a numeric control id, so SetControlText and
 * ControlText reach it by that id. The context menu holds only the commands whose callbacks were
 * given. Closing or Escape hides the window instead of ending it.
 */
#include "services/messaging/ui/main_dlg.h"

#include <memory>

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "brand/brand.h"
#include "services/messaging/main_view.h"

namespace notifex {

namespace {

QString ProductTitle() {
    const char* group = BrandGetProductGroupName();
    // A null product group name leaves just " Messaging service", with its leading space.
    return QString::fromUtf8(group ? group : "") + " Messaging service";
}

}  // namespace

CmainDlg::CmainDlg(Commands commands)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      commands_(std::move(commands)) {
    // The window and each widget carry their numeric id as object name.
    setObjectName("129");
    setWindowTitle(ProductTitle());
    // BrandLoadMainIcon's result is owned here and freed once the window has its copy; a null
    // result leaves the default icon.
    if (std::unique_ptr<QIcon> icon{BrandLoadMainIcon()}) setWindowIcon(*icon);

    auto* layout = new QVBoxLayout(this);
    // AddValue creates the label and registers it in values_, so later lookups by kRunState reach
    // it.
    AddValue(kRunState, "Paused")->setAlignment(Qt::AlignCenter);
    layout->addWidget(values_[kRunState]);

    auto* counts = new QGridLayout;
    counts->addWidget(new QLabel("Guarded tanks:", this), 0, 0);
    counts->addWidget(AddValue(kGuardedTanks, "0"), 0, 1, 1, 3);
    counts->addWidget(new QLabel("Messages sent:", this), 1, 0);
    counts->addWidget(AddValue(kMessagesSent, "0"), 1, 1, 1, 3);
    counts->addWidget(new QLabel("Successful / Failed:", this), 2, 0);
    counts->addWidget(AddValue(kSuccessful, "0"), 2, 1);
    counts->addWidget(new QLabel("/", this), 2, 2);
    counts->addWidget(AddValue(kFailed, "0"), 2, 3);
    counts->setColumnStretch(3, 1);
    layout->addLayout(counts);

    // Each group: "System:", "Check intervall:", "Next check in:".
    auto addGroup = [&](const char* caption, int systemId, int intervalId, int nextId) {
        auto* group = new QGroupBox(caption, this);
        auto* form = new QFormLayout(group);
        // A zero system id gives a captioned but empty box, as the MySQL group gets.
        if (systemId != 0) {
            form->addRow("System:", AddValue(systemId, "-------"));
            form->addRow("Check intervall:", AddValue(intervalId, "0"));
            form->addRow("Next check in:", AddValue(nextId, "0"));
        }
        layout->addWidget(group);
    };
    addGroup("Email", 1007, kCheckInterval, kNextCheck);
    addGroup("TankProbe SOAP", 1010, kUploadInterval, kNextUpload);
    addGroup("TankProbe MySQL", 0, 0, 0);

    menu_ = new QMenu(this);
    auto addCommand = [&](int id, const char* text, const std::function<void()>& run) {
        // An empty callback adds no menu item, so the menu holds only the commands that were
        // supplied.
        if (!run) return;
        QAction* action = menu_->addAction(text);
        action->setObjectName(QString::number(id));
        // The callback is captured by value, so the action keeps working after the lambda's
        // argument goes away.
        QObject::connect(action, &QAction::triggered, this, [run] { run(); });
    };
    addCommand(kCmdPauseMessaging, "Pause Messaging", commands_.pauseMessaging);
    addCommand(kCmdStartMessaging, "Start Messaging", commands_.startMessaging);
    addCommand(kCmdProperties, "Properties", commands_.properties);
}

CmainDlg::~CmainDlg() = default;

QLabel* CmainDlg::AddValue(int controlId, const char* designText) {
    auto* label = new QLabel(designText, this);
    label->setObjectName(QString::number(controlId));
    values_[controlId] = label;
    return label;
}

void CmainDlg::SetControlText(int controlId, const QString& text) {
    auto it = values_.find(controlId);
    // An id with no registered label is ignored here, and ControlText returns an empty QString for
    // it.
    if (it != values_.end()) it->second->setText(text);
}

QString CmainDlg::ControlText(int controlId) const {
    auto it = values_.find(controlId);
    return it == values_.end() ? QString() : it->second->text();
}

void CmainDlg::closeEvent(QCloseEvent* event) {
    hide();
    // Ignoring the event stops Qt from closing the dialog; hide() alone takes it off the screen.
    event->ignore();
}

void CmainDlg::reject() { hide(); }

void CmainDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Not exec(): the engine's own windows go on while the menu is open.
    menu_->popup(event->globalPos());
    event->accept();
}

}  // namespace notifex
