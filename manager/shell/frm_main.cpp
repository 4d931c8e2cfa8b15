/*
 * Runs the main window. Menus are built from MainMenuTree, and RunItem dispatches each action by
 * the name of its top-level menu. View and Manage items open through factories in parts_.windows.
 * A window opened this way is remembered by item name in itemWindows_ and, through Track, in
 * windows_. Both hold QPointers, so a window deleted on close reads as not open, and the next
 * request builds it anew. Position and size are read from QSettings in twips at construction.
 * Closing saves the position and closes every tracked window.
 */
#include "manager/shell/frm_main.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <cmath>

#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/frm_about.h"
#include "manager/shell/ini_values.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/main_menu.h"
#include "manager/shell/manage_admin.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/picture_box.h"
#include "manager/shell/report_commands.h"
#include "manager/shell/translate_form.h"
#include "platform/ui/qt/screen_position.h"

namespace manager {
namespace {

// Default position and size, in twips.
constexpr double kDefaultLeft = 1000;
constexpr double kDefaultTop = 1000;
constexpr double kWidth = 6222;
constexpr double kHeight = 3500;
constexpr const char* kReportsNotBuilt = "The reports are not built yet.";
constexpr const char* kWindowNotBuilt = "This window is not built yet.";
// Each cascaded window is offset by 400 twips, converted to pixels for this screen.
constexpr int kCascadeStepTwips = 400;

// The stored text is trimmed, then parsed. A missing or unparsable value gives def: " 1200 " reads
// as 1200, "abc" reads as def.
double ReadSetting(QSettings& settings, const char* key, double def) {
    bool ok = false;
    const double value = settings.value(key).toString().trimmed().toFloat(&ok);
    return ok ? value : def;
}

}  // namespace

std::unique_ptr<QSettings> ManagerSettings() {
    // The organization and application names choose the settings file, so changing either starts
    // from the default position.
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Vantor",
                                       kProgramTitle);
}

void DisableFormResize(QWidget& form) {
    const bool visible = form.isVisible();
    // The window is fixed at whatever size it has at this moment.
    form.setFixedSize(form.size());
    form.setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    if (visible) form.show();  // a change of window flags hides the window
}

void EnableFormResize(QWidget& form) {
    const bool visible = form.isVisible();
    // Minimum 0 and maximum QWIDGETSIZE_MAX undo the fixed size set by DisableFormResize.
    form.setMinimumSize(0, 0);
    form.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    form.setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    if (visible) form.show();
}

CFrmMain::CFrmMain(CManagerContext& context, CManagerParts parts)
    : context_(context), parts_(std::move(parts)) {
    setObjectName("frmMain");
    setWindowTitle(kProgramTitle);
    setProperty(kTextIdProperty, 1000);
    backBox_ = new CPictureBox(this);
    setCentralWidget(backBox_);
    BuildMenus();

    // The Manage menu's password window is the shell's own.
    parts_.windows.try_emplace("mnuManageAdmin",
                               [](CManagerContext& c, QWidget* parent) -> QWidget* {
                                   return new CManageAdmin(c, parent);
                               });

    context_.RestoreStartFolder();
    // Only the exact (trimmed) value "1" makes the window sizable. "", "0" or "yes" keep it fixed.
    const bool sizable = ReadIniValue("DBManager", "AllowSizing", context_.IniPath()) == "1";
    SetFormIcon(context_, *this);
    TranslateForm(context_, *this);
    RestoreGeometry();
    LoadBackground(sizable);
    // Runs after RestoreGeometry, so the size that gets fixed is the restored one.
    if (!sizable) DisableFormResize(*this);
}

CFrmMain::~CFrmMain() {
    // The report commands may still point at windows listed here.
    reports_.reset();
}

void CFrmMain::SetReportCommands(std::unique_ptr<IReportCommands> reports) {
    reports_ = std::move(reports);
}

void CFrmMain::BuildMenus() {
    for (const CMenuItem& top : MainMenuTree()) {
        // Each title starts as its text id number.
        QMenu* menu = menuBar()->addMenu(QString::number(top.textId));
        menu->setObjectName(top.name);
        menu->menuAction()->setObjectName(top.name);
        // The top menu's name is passed down through every submenu, so RunItem knows which branch
        // an item came from.
        AddMenuItems(*menu, top, top.name);
    }
}

void CFrmMain::AddMenuItems(QMenu& menu, const CMenuItem& item, const std::string& topMenu) {
    for (const CMenuItem& child : item.children) {
        if (child.IsSeparator()) {
            menu.addSeparator()->setObjectName(child.name);
        } else if (child.IsSubMenu()) {
            QMenu* sub = menu.addMenu(QString::number(child.textId));
            sub->setObjectName(child.name);
            sub->menuAction()->setObjectName(child.name);
            AddMenuItems(*sub, child, topMenu);
        } else {
            QAction* action = menu.addAction(QString::number(child.textId));
            action->setObjectName(child.name);
            connect(action, &QAction::triggered, this,
                    [this, &child, topMenu] { RunItem(child, topMenu); });
        }
    }
}

void CFrmMain::RunItem(const CMenuItem& item, const std::string& topMenu) {
    context_.RestoreStartFolder();
    const std::string name = item.name;
    // Any item under mnuFile closes the main window.
    if (topMenu == "mnuFile") {
        close();
    } else if (topMenu == "mnuView") {
        OpenItemWindow(name);
    } else if (topMenu == "mnuManage") {
        // Manage items open only at kAccessManage. Below that, the message is text 920 with the
        // item's refusedTitleId.
        if (context_.AccessLevel() == kAccessManage) {
            OpenItemWindow(name);
        } else {
            ShowMessage(GetLanguageText(context_, 920),
                        GetLanguageText(context_, item.refusedTitleId));
        }
    } else if (topMenu == "mnuReports") {
        if (reports_) {
            reports_->Run(name);
        } else {
            ShowMessage(kReportsNotBuilt);
        }
    } else if (topMenu == "mnuWindow") {
        // Any other Window item name falls through to TileVertical.
        Arrange(name == "mnuWindowCascade"          ? WindowArrangement::Cascade
                : name == "mnuWindowTileHorizontal" ? WindowArrangement::TileHorizontal
                                                    : WindowArrangement::TileVertical);
    } else if (name == "mnuHelpAbout") {
        ShowAbout();
    } else {
        // No help file is installed with the program.
        ShowMessage(GetLanguageText(context_, 850), GetLanguageText(context_, 851));
    }
}

void CFrmMain::OpenItemWindow(const std::string& name) {
    // An item that already has a window open is brought forward instead of opened a second time.
    if (QWidget* open = OpenWindowOf(name)) {
        // raise() does nothing for a hidden window: what it hides behind comes forward.
        if (const auto* hidden = dynamic_cast<IHiddenBehindWindow*>(open);
            hidden && open->isHidden()) {
            if (QWidget* front = hidden->WindowInFront()) open = front;
        }
        // A minimized window is restored first, since raising alone would leave it minimized.
        if (open->isMinimized()) open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    auto factory = parts_.windows.find(name);
    if (factory == parts_.windows.end()) {
        ShowMessage(kWindowNotBuilt);
        return;
    }
    QWidget* window = factory->second(context_, this);
    if (!window) return;  // the window reported why it could not open
    // The QPointer turns null once the window is deleted, so the next request builds a new one.
    itemWindows_[name] = window;
    Track(window);
    window->show();
    // Kept on screen after show(), once it has been placed.
    KeepWithinScreen(*window);
}

QWidget* CFrmMain::OpenWindowOf(const std::string& name) const {
    auto it = itemWindows_.find(name);
    // A stale entry for a deleted window gives nullptr, the same as no entry.
    return it != itemWindows_.end() ? it->second.data() : nullptr;
}

void CFrmMain::ShowAbout() {
    if (QWidget* about = OpenWindowOf("mnuHelpAbout")) {
        about->raise();
        about->activateWindow();
        return;
    }
    // Built again after each close, because the dialog deletes itself on closing.
    auto* about = new CFrmAbout(context_, this);
    itemWindows_["mnuHelpAbout"] = about;
    Track(about);
    about->show();
}

void CFrmMain::Track(QWidget* window, CWindowClosing closing) {
    if (!window) return;
    // Pointers to deleted windows are dropped before the duplicate check.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [](const QPointer<QWidget>& w) { return !w; }),
                   windows_.end());
    // A window tracked a second time is ignored, and its flags and attributes stay as they were.
    if (std::any_of(windows_.begin(), windows_.end(),
                    [window](const QPointer<QWidget>& w) { return w == window; }))
        return;
    // A child of the main window becomes a top-level window. Windows with other parents keep their
    // flags.
    if (window->parentWidget() == this) window->setWindowFlag(Qt::Window, true);
    // Deletes frees the window on close. Any other choice only hides it, so it can be shown again.
    window->setAttribute(Qt::WA_DeleteOnClose, closing == CWindowClosing::Deletes);
    windows_.emplace_back(window);
}

std::vector<QWidget*> CFrmMain::OpenWindows() const {
    std::vector<QWidget*> open;
    for (const QPointer<QWidget>& window : windows_) {
        if (window) open.push_back(window.data());
    }
    return open;
}

void CFrmMain::Arrange(WindowArrangement arrangement) {
    std::vector<QWidget*> windows;
    for (QWidget* window : OpenWindows()) {
        // Hidden and minimized windows keep their places.
        if (window->isVisible() && !window->isMinimized()) windows.push_back(window);
    }
    if (windows.empty()) return;
    // Falls back to the primary screen when this window has none yet. With no screen at all,
    // nothing moves.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    std::vector<QSize> sizes;
    for (QWidget* window : windows) sizes.push_back(window->frameGeometry().size());
    const std::vector<QRect> rects = ArrangeWindows(arrangement, screen->availableGeometry(), sizes,
                                                    TwipsToPixels(kCascadeStepTwips, this));
    // Stops at the shorter of the two lists, in case ArrangeWindows returns fewer rectangles.
    for (size_t i = 0; i < windows.size() && i < rects.size(); ++i) {
        QWidget* window = windows[i];
        // The rectangle is the frame's; the window's own size leaves the frame out.
        const QSize frame = window->frameGeometry().size() - window->size();
        // For example, a 400 x 300 rectangle with a 10 x 30 frame gives a 390 x 270 window, which
        // is then clamped to the window's own limits.
        window->resize((rects[i].size() - frame)
                           .expandedTo(window->minimumSize())
                           .boundedTo(window->maximumSize()));
        window->move(rects[i].topLeft());
        window->raise();
    }
}

void CFrmMain::RestoreGeometry() {
    std::unique_ptr<QSettings> settings = ManagerSettings();
    settings->beginGroup("Settings");
    const double left = ReadSetting(*settings, "MainLeft", kDefaultLeft);
    const double top = ReadSetting(*settings, "MainTop", kDefaultTop);
    const double width = ReadSetting(*settings, "MainWidth", kWidth);
    const double height = ReadSetting(*settings, "MainHeight", kHeight);
    // The size is set before the position check, which uses the frame width.
    resize(TwipsToPixels(width, this), TwipsToPixels(height, this));
    const QPoint stored(TwipsToPixels(left, this), TwipsToPixels(top, this));
    // A position saved on screens this desktop lacks (a second monitor) would open the
    // window where no one sees it: it opens at the first start's place instead, and the
    // setting changes only when the window is closed.
    if (platform::qt::ShowsOnAScreen(stored, frameGeometry().width())) {
        move(stored);
    } else {
        move(platform::qt::PrimaryScreenOrigin() +
             QPoint(TwipsToPixels(kDefaultLeft, this), TwipsToPixels(kDefaultTop, this)));
    }
}

void CFrmMain::SaveGeometry() {
    std::unique_ptr<QSettings> settings = ManagerSettings();
    settings->beginGroup("Settings");
    const QPoint position = pos();
    // The position is stored as rounded twips, so it is converted back with TwipsToPixels on the
    // next start.
    settings->setValue("MainLeft", QString::number(std::lround(PixelsToTwips(position.x(), this))));
    settings->setValue("MainTop", QString::number(std::lround(PixelsToTwips(position.y(), this))));
    // Width and height are always written as the defaults, so a sized window opens at 6222 x 3500
    // again.
    settings->setValue("MainWidth", "6222");
    settings->setValue("MainHeight", "3500");
    // Written to disk now, not at some later point.
    settings->sync();
}

void CFrmMain::LoadBackground(bool sizable) {
    // A missing picture leaves the box empty, without a message.
    if (sizable) {
        backBox_->LoadDrawing(QString::fromStdString(context_.StartFile("Background.svg")));
    } else {
        backBox_->LoadBitmap(QString::fromStdString(context_.StartFile("Background.bmp")));
    }
}

void CFrmMain::closeEvent(QCloseEvent* event) {
    context_.RestoreStartFolder();
    // A minimized window's position is not saved, so the last normal position is kept.
    if (!isMinimized()) SaveGeometry();
    // Every other window of the manager closes with the main window.
    for (QWidget* window : OpenWindows()) window->close();
    // Closing is never refused.
    event->accept();
}

void CFrmMain::resizeEvent(QResizeEvent* event) {
    // The start folder is restored on every resize as well.
    context_.RestoreStartFolder();
    QMainWindow::resizeEvent(event);
}

}  // namespace manager
