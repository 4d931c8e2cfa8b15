/*
 * Builds the main window around one document and its layout view. In edit mode a splitter puts the
 * property list beside the view, and a menu bar sends each action's triggered signal to RunCommand
 * by its command id; otherwise the view alone fills the window. Commands that replace or close the
 * document go through SaveModified first. Each successful open or save moves the file to the front
 * of a per-user recent list kept in QSettings, which ShowRecentFiles copies into the reserved menu
 * entries. The module selector dock is created on first use, then only hidden and refilled, and
 * the document gets a window-position callback that the destructor withdraws.
 */
#include "monitor/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>

#include "brand/brand.h"
#include "monitor/about_dlg.h"
#include "monitor/discovery.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
#include "monitor/prop_view.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "monitor/window_bounds.h"
#include "platform/fs/folder_access.h"
#include "platform/ui/message_box.h"

namespace monitor {
namespace {

constexpr char kSettingsOrganisation[] = "Vantor";
constexpr char kSettingsApplication[] = "Vistra2";
constexpr char kRecentKey[] = "RecentFiles";
// Starting pixel widths of the splitter's list and view panes; the stretch factors set later
// decide where any extra width goes.
constexpr int kListWidth = 255;
constexpr int kViewWidth = 200;
// Offset from the frame's client origin, mapped to screen coordinates, where the floating selector
// appears each time it is shown.
constexpr QPoint kSelectorAt{40, 40};

// Shared by the open and save-as dialogs, so both offer the same layout filter.
QString FileFilter() {
    return kLayoutFilter;
}

}  // namespace

CMainFrame::CMainFrame(MonitorApp& app, CVistra2Doc& document) : app_(app), doc_(document) {
    setObjectName("CMainFrame");
    // The layout's size until the view sizes the window to it; never more
    // than the desktop.
    resize(BoundedWindowSize(doc_.Width(), doc_.Height(), DesktopArea()));
    if (std::unique_ptr<QIcon> icon{BrandLoadMainIcon()}) setWindowIcon(*icon);
    // Created without a parent: the splitter or setCentralWidget takes ownership, so the view is
    // deleted with the window.
    view_ = new CVistra2View(doc_);
    if (app_.EditMode()) {
        splitter_ = new QSplitter(Qt::Horizontal, this);
        splitter_->setObjectName("splitter");
        propView_ = new CPropView(doc_, splitter_);
        splitter_->addWidget(propView_);
        splitter_->addWidget(view_);
        splitter_->setSizes({kListWidth, kViewWidth});
        // A larger window gives its room to the layout.
        splitter_->setStretchFactor(0, 0);
        splitter_->setStretchFactor(1, 1);
        setCentralWidget(splitter_);
        // BuildMenu runs only here, so outside edit mode actions_ stays empty and Action returns
        // null for every id.
        BuildMenu();
    } else {
        setCentralWidget(view_);
        setMenuBar(nullptr);
    }
    // The callback captures this, so the destructor clears it; the document is held by reference
    // and can outlive the frame.
    doc_.SetMainWindowPosition([this] { return std::optional<QPoint>(frameGeometry().topLeft()); });
    // With this as context, the connection ends when the frame is destroyed.
    connect(&doc_, &CVistra2Doc::pathChanged, this, [this] { UpdateTitle(); });
    UpdateTitle();
}

CMainFrame::~CMainFrame() {
    doc_.SetMainWindowPosition(nullptr);
}

QAction* CMainFrame::Action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::BuildMenu() {
    QMenuBar* bar = menuBar();
    bar->setObjectName("id128");
    // Each action is named "id" plus its command id, gets a shortcut only when one is given,
    // routes its triggered signal to RunCommand with that id, and is recorded in actions_ so
    // Action can find it.
    auto add = [this](QMenu* menu, int id, const char* text, QKeySequence shortcut = {}) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString("id%1").arg(id));
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, id] { RunCommand(id); });
        actions_[id] = action;
        return action;
    };
    QMenu* file = bar->addMenu("&File");
    add(file, ID_FILE_NEW, "&New", QKeySequence("Ctrl+N"));
    add(file, ID_FILE_OPEN, "&Open...", QKeySequence("Ctrl+O"));
    add(file, ID_FILE_SAVE, "&Save", QKeySequence("Ctrl+S"));
    add(file, ID_FILE_SAVE_AS, "Save &As...");
    file->addSeparator();
    // Placeholder entries; ShowRecentFiles replaces their text and visibility.
    for (int i = 0; i < kRecentFiles; ++i) add(file, ID_FILE_MRU_FILE1 + i, "Recent File");
    file->addSeparator();
    add(file, ID_APP_EXIT, "E&xit");
    QMenu* view = bar->addMenu("View");
    add(view, ID_VIEW_SELECT_TOOL, "Select tool")->setCheckable(true);
    QMenu* layout = bar->addMenu("Layout");
    QAction* snap = add(layout, ID_SNAP_TO_GRID, "SnapToGrid");
    snap->setCheckable(true);
    // Checked when the grid step is above 1. After that the document's signal keeps it in step,
    // and the action is the connection's context.
    snap->setChecked(doc_.Grid() > 1);
    connect(&doc_, &CVistra2Doc::snapToGridChanged, snap, &QAction::setChecked);
    QMenu* align = layout->addMenu("Align");
    add(align, ID_ALIGN_LEFT, "Left");
    add(align, ID_ALIGN_RIGHT, "Right")->setEnabled(false);
    add(align, ID_ALIGN_TOP, "Top");
    add(align, ID_ALIGN_BOTTOM, "Bottom")->setEnabled(false);
    add(align, ID_ALIGN_HORIZ_CENTER, "Horiz. Center")->setEnabled(false);
    add(align, ID_ALIGN_VERT_CENTER, "Vert. Center")->setEnabled(false);
    layout->addSeparator();
    add(layout, ID_BACKGROUND_IMAGE, "Select Background Image");
    add(layout, ID_BACKGROUND_PROPERTIES, "Properties");
    QMenu* help = bar->addMenu("&Help");
    add(help, ID_APP_ABOUT, "&About Vistra2...");
    // Must run after the recent-file actions exist, because ShowRecentFiles stops at the first id
    // it cannot find.
    ShowRecentFiles();
}

void CMainFrame::RunCommand(int id) {
    // The list is read again on each use. For example, the third entry gives index 2; if only two
    // files are stored, nothing happens. Declining in SaveModified also cancels the open.
    if (id >= ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + kRecentFiles) {
        const std::vector<std::string> recent = RecentFiles();
        const size_t index = static_cast<size_t>(id - ID_FILE_MRU_FILE1);
        if (index < recent.size() && SaveModified()) OpenDocumentFile(recent[index]);
        return;
    }
    switch (id) {
        case ID_FILE_NEW:
            NewDocument();
            break;
        case ID_FILE_OPEN:
            OnOpen();
            break;
        case ID_FILE_SAVE:
            Save();
            break;
        case ID_FILE_SAVE_AS:
            OnSaveAs();
            break;
        case ID_APP_EXIT:
            // Goes through closeEvent, which asks about unsaved changes and may keep the window
            // open.
            close();
            break;
        case ID_APP_ABOUT: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        case ID_VIEW_SELECT_TOOL:
            OnSelectTool();
            break;
        case ID_BACKGROUND_IMAGE:
            doc_.OnSelectBackgroundImage(this);
            break;
        case ID_BACKGROUND_PROPERTIES:
            doc_.OnBackgroundProperties(this);
            break;
        case ID_SNAP_TO_GRID:
            doc_.OnSnapToGrid();
            break;
        case ID_ALIGN_LEFT:
            doc_.OnAlignLeft();
            break;
        case ID_ALIGN_TOP:
            doc_.OnAlignTop();
            break;
        default:
            break;
    }
}

void CMainFrame::OnSelectTool() {
    QAction* entry = Action(ID_VIEW_SELECT_TOOL);
    // A visible selector makes this a toggle: the second use hides it and unchecks the menu entry.
    if (selector_ && selector_->isVisible()) {
        // Its window goes with its tree; its engine records stay.
        selector_->hide();
        selector_->Tree()->clear();
        if (entry) entry->setChecked(false);
        return;
    }
    if (!selector_) {
        SelectorSettings settings;
        settings.systemIni = app_.SystemIni();
        settings.programFolder = app_.ProgramFolder();
        const std::string ini = app_.SystemIni();
        // The ini path is copied into the lambda, so every Refill runs a fresh discovery from it.
        settings.discover = [ini] { return DiscoverEngines(DiscoveryTargetFromIni(ini)); };
        selector_ = std::make_unique<ModuleSelectorBar>(app_.Catalog(), settings, this);
        // With no dock area allowed, the selector can only float beside the window.
        selector_->setAllowedAreas(Qt::NoDockWidgetArea);
        selector_->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        connect(selector_.get(), &ModuleSelectorBar::command, this, [this](int id) {
            // Command 102 hands the document the pick that the selector has just stored; command
            // 118 needs no data.
            if (id == kCommandAddSelectedModule) doc_.OnAddSelectedModule(selector_->Picked());
            if (id == kCommandResetInsertPoint) doc_.OnResetInsertPoint();
        });
    }
    // Every show rebuilds the tree, and the selector's server records grow with each rebuild.
    selector_->Refill();
    selector_->setFloating(true);
    // If the client origin is at screen point (100, 50), the selector appears at (140, 90).
    selector_->move(mapToGlobal(kSelectorAt));
    selector_->show();
    if (entry) entry->setChecked(true);
}

bool CMainFrame::NewDocument() {
    if (!SaveModified()) return false;
    return doc_.OnNewDocument();
}

// No unsaved-changes question is asked here; RunCommand and OnOpen call SaveModified first. Only a
// successful open enters the recent list.
bool CMainFrame::OpenDocumentFile(const std::string& path) {
    const bool opened = doc_.OnOpenDocument(path);
    if (opened) AddRecentFile(path);
    return opened;
}

void CMainFrame::OnOpen() {
    if (!SaveModified()) return;
    const QString path =
        QFileDialog::getOpenFileName(this, "Open", QString::fromStdString(app_.ProgramFolder()),
                                     FileFilter(), nullptr, QFileDialog::DontUseNativeDialog);
    // An empty path means the dialog was cancelled.
    if (!path.isEmpty()) OpenDocumentFile(path.toStdString());
}

bool CMainFrame::Save() {
    if (doc_.PathName().empty()) {
        OnSaveAs();
        // True only when Save As produced a path and the document is now unmodified. A cancelled
        // dialog leaves the path empty, so SaveModified's Yes then keeps the document.
        return !doc_.PathName().empty() && !doc_.IsModified();
    }
    return SaveAs(doc_.PathName());
}

bool CMainFrame::SaveAs(const std::string& path) {
    std::string target = path;
    // QFileInfo's suffix decides: "plant" gets the layout extension, while "plant.old" is saved
    // under that name.
    if (QFileInfo(QString::fromStdString(target)).suffix().isEmpty()) target += kLayoutExtension;
    const bool saved = doc_.OnSaveDocument(target);
    // The extended name is the one recorded in the recent list.
    if (saved) AddRecentFile(target);
    return saved;
}

void CMainFrame::OnSaveAs() {
    // An installed program folder is read-only: the dialog then starts in the home folder.
    const QString start =
        QString::fromStdString(platform::SaveStartPath(doc_.PathName(), app_.ProgramFolder()));
    const QString path = QFileDialog::getSaveFileName(this, "Save As", start, FileFilter(), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty()) SaveAs(path.toStdString());
}

bool CMainFrame::SaveModified() {
    if (!doc_.IsModified()) return true;
    const std::string name =
        doc_.PathName().empty()
            ? std::string("Untitled")
            : QFileInfo(QString::fromStdString(doc_.PathName())).fileName().toStdString();
    // Yes continues only if the save succeeds, No discards the changes, and Cancel or any other
    // answer keeps the document.
    switch (platform::MessageBox("Save changes to " + name + "?", kDocumentTitle,
                                 platform::MB_YESNOCANCEL | platform::MB_ICONEXCLAMATION)) {
        case platform::IDYES:
            return Save();
        case platform::IDNO:
            return true;
        default:
            return false;
    }
}

std::vector<std::string> CMainFrame::RecentFiles() const {
    // User-scoped settings; the list is stored newest first by AddRecentFile.
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    std::vector<std::string> files;
    for (const QString& file : settings.value(kRecentKey).toStringList())
        files.push_back(file.toStdString());
    return files;
}

void CMainFrame::AddRecentFile(const std::string& path) {
    // Absolute paths make one file reached through different relative paths a single entry. For
    // example, [A, B, C, D] after opening C becomes [C, A, B, D], and then opening E gives [E, C,
    // A, B].
    const QString absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    QStringList files = settings.value(kRecentKey).toStringList();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > kRecentFiles) files.removeLast();
    settings.setValue(kRecentKey, files);
    ShowRecentFiles();
}

void CMainFrame::ShowRecentFiles() {
    const std::vector<std::string> files = RecentFiles();
    for (int i = 0; i < kRecentFiles; ++i) {
        QAction* action = Action(ID_FILE_MRU_FILE1 + i);
        // Outside edit mode the first lookup fails, so nothing is shown.
        if (!action) return;
        const size_t index = static_cast<size_t>(i);
        if (index < files.size()) {
            // The leading number becomes the entry's keyboard mnemonic.
            action->setText(QString("&%1 %2").arg(i + 1).arg(QString::fromStdString(files[index])));
            action->setEnabled(true);
            action->setVisible(true);
        } else {
            // An empty list shows one disabled entry.
            action->setText("Recent File");
            action->setEnabled(false);
            // With an empty list only the first entry shows; with a shorter list, the unused
            // entries are hidden.
            action->setVisible(i == 0 && files.empty());
        }
    }
}

void CMainFrame::UpdateTitle() {
    const QString name = doc_.PathName().empty()
                             ? QString("Untitled")
                             : QFileInfo(QString::fromStdString(doc_.PathName())).fileName();
    setWindowTitle(name + " - " + kDocumentTitle);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!SaveModified()) {
        // An ignored event keeps the window and the document open.
        event->ignore();
        return;
    }
    // The floating selector is a separate top-level window, so it is hidden explicitly before the
    // frame closes.
    if (selector_) selector_->hide();
    event->accept();
}

}  // namespace monitor
