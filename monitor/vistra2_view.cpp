/*
 * Turns the document's hints into window work for the layout's items and sizes the main window,
 * either to the items it holds or to the loaded layout's stored size. The document owns the items.
 * The view registers with it when built and leaves it when destroyed. It only destroys or moves
 * item windows whose parent it is. Painting covers just the exposed rectangles: the background
 * picture by placement mode, then the grid dots. A left drag selects items by their move handles.
 * A single-shot timer, which items start through CItemHost, sizes the items to their controls once
 * they have settled. In plug-and-play mode, the context-menu commands send the same hints around a
 * rescan or a server choice.
 */
#include "monitor/vistra2_view.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRubberBand>
#include <algorithm>
#include <cstdint>

#include "monitor/about_dlg.h"
#include "monitor/go_ocx.h"
#include "monitor/layout_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/select_server_dlg.h"
#include "monitor/vistra2_doc.h"
#include "monitor/window_bounds.h"

namespace monitor {
namespace {

// Fit's limits: the right edge is at least kMinFitRight and at most kScreenShare of the screen
// width. The outer size adds the extra width, and adds the extra height unless the items reach
// less than 50 pixels down, in which case the height is kFitLowHeight.
constexpr int kMinFitRight = 50;
constexpr double kScreenShare = 0.98;
constexpr int kFitExtraWidth = 25;
constexpr int kFitExtraHeight = 40;
constexpr int kFitLowHeight = 90;
// Added to the stored layout size, on top of the room the main window's other widgets take, when a
// layout opens outside edit mode.
constexpr int kLoadedExtraWidth = 9;
constexpr int kLoadedExtraHeight = 28;
// A rescan fits the window once at once and again after this delay.
constexpr int kRescanSettleMs = 1000;

}  // namespace

// Worked example: asked for 1500x900 on a 1280x1000 desktop, the outer size becomes 1280x900. With
// decorations of 10x30 the client is resized to 1270x870. Decorations larger than the outer size
// give 0, never a negative size.
void SetOuterSize(QWidget& window, int64_t width, int64_t height) {
    // As a window system does, the desktop bounds the window; the layout's
    // own size stays as it is.
    const QSize outer = BoundedWindowSize(width, height, DesktopArea());
    // The outer frame minus the client gives the room the window system adds around the window.
    const QSize decorations = window.frameGeometry().size() - window.size();
    window.resize((outer - decorations).expandedTo(QSize(0, 0)));
}

// In edit mode the layout frame is created at the document's size and lowered, so it stays behind
// the item windows that are later parented to the view.
CVistra2View::CVistra2View(CVistra2Doc& document, QWidget* parent)
    : QWidget(parent), doc_(document) {
    setObjectName("id200");
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    // Each start restarts the countdown, so a burst of items starting it leads to one
    // SizeItemsToControls call, kFitTimerMs after the last start.
    fitTimer_.setSingleShot(true);
    connect(&fitTimer_, &QTimer::timeout, this, [this] { SizeItemsToControls(); });
    band_ = new QRubberBand(QRubberBand::Rectangle, this);
    band_->hide();
    doc_.AddView(this);
    if (doc_.EditMode()) {
        frame_ = new CLayoutFrame(this);
        frame_->Attach(this, &doc_);
        frame_->setGeometry(0, 0, doc_.Width(), doc_.Height());
        frame_->lower();
        frame_->show();
    }
}

// Only the windows parented here are destroyed. The item objects stay in the document.
CVistra2View::~CVistra2View() {
    doc_.RemoveView(this);
    for (const auto& item : doc_.Items())
        if (item->parentWidget() == this) item->DestroyWindow();
}

void CVistra2View::SetDiscover(std::function<std::vector<DiscoveredEngine>()> discover) {
    discover_ = std::move(discover);
}

void CVistra2View::SetScreenWidth(std::function<int()> width) {
    screenWidth_ = std::move(width);
}

// An injected width wins over the primary screen's width.
int CVistra2View::ScreenWidth() const {
    return screenWidth_ ? screenWidth_() : PrimaryScreenWidth();
}

void CVistra2View::StartFitTimer() {
    fitTimer_.start(kFitTimerMs);
}

void CVistra2View::SizeItemsToControls() {
    fitTimer_.stop();
    // An item whose control could not be made keeps the size it has.
    for (const auto& item : doc_.Items())
        if (item->parentWidget() == this) item->SizeToControl();
}

// Destroys the item windows through HINT_REMOVE_ITEM. The items stay in the document, so a later
// HINT_LOADED can re-create them.
void CVistra2View::RemoveAll() {
    for (const auto& item : doc_.Items()) OnUpdate(nullptr, HINT_REMOVE_ITEM, item.get());
}

// The sender is not used. Unknown hints are ignored.
void CVistra2View::OnUpdate(CDocView*, int hint, CGoOcx* item) {
    switch (hint) {
        case HINT_ADD_ITEM:
            // The item starts the fit timer itself, also when its control fails.
            if (item) item->CreateControl(*this, doc_);
            break;
        case HINT_MOVE_ITEM:
            if (item && item->parentWidget() == this) item->move(item->X(), item->Y());
            break;
        // Removes before re-adding, so no item ends up with two windows. In edit mode only the
        // frame follows the document's size, and the main window keeps its size.
        case HINT_LOADED:
            RemoveAll();
            for (const auto& own : doc_.Items()) OnUpdate(nullptr, HINT_ADD_ITEM, own.get());
            if (frame_)
                frame_->setGeometry(0, 0, doc_.Width(), doc_.Height());
            else
                SizeToLoadedLayout();
            update();
            break;
        case HINT_NEW:
            RemoveAll();
            // A new layout in edit mode starts with a 400x400 frame.
            if (frame_) frame_->setGeometry(0, 0, 400, 400);
            update();
            break;
        case HINT_REMOVE_ITEM:
            if (item) item->DestroyWindow();
            break;
        case HINT_REDRAW:
            update();
            break;
        // The first item in the document's selection gets STATE_FIRST, other selected items get
        // STATE_SELECTED, and the rest get STATE_NONE.
        case HINT_SELECTION: {
            const auto& selection = doc_.Selection();
            for (const auto& own : doc_.Items()) {
                const bool selected = doc_.IsSelected(own.get());
                own->SetState(!selected                        ? STATE_NONE
                              : selection.front() == own.get() ? STATE_FIRST
                                                               : STATE_SELECTED);
            }
            break;
        }
        case HINT_REMOVE_ALL:
            RemoveAll();
            break;
        case HINT_FIT:
            Fit();
            break;
        default:
            break;
    }
}

// Counts only direct children that are CGraphObject. Worked example: items reaching x 700 and y 30
// on a 1024-wide screen give right = min(max(700, 50), 1003) = 700. The height is 90, because 30 <
// 50, so the outer size is 725x90.
void CVistra2View::Fit() {
    // Edges summed in 64 bits: no item position overflows them.
    int64_t right = 0;
    int64_t bottom = 0;
    bool any = false;
    for (QObject* child : children()) {
        auto* object = qobject_cast<CGraphObject*>(child);
        if (!object) continue;
        any = true;
        right = std::max(right, int64_t{object->x()} + object->width());
        bottom = std::max(bottom, int64_t{object->y()} + object->height());
    }
    // With no items the screen cap is skipped. The result is 50 + 25 = 75 wide and 90 high.
    if (!any) {
        right = kMinFitRight;
        bottom = 0;
    } else {
        right = std::max<int64_t>(right, kMinFitRight);
        // The cast truncates: 0.98 x 1024 = 1003.52 gives 1003.
        const auto widest = static_cast<int64_t>(kScreenShare * ScreenWidth());
        right = std::min(right, widest);
    }
    // Uses the farthest bottom edge plus kFitExtraHeight, except below 50, where the height is
    // fixed at kFitLowHeight.
    const int64_t height = bottom < 50 ? kFitLowHeight : bottom + kFitExtraHeight;
    SetOuterSize(*window(), right + kFitExtraWidth, height);
}

// Worked example: a document of 800x600, with the main window 20 pixels taller than the view, asks
// for an outer size of 809x648. SetOuterSize then takes off the decorations and holds the size to
// the desktop.
void CVistra2View::SizeToLoadedLayout() {
    QWidget& main = *window();
    // Measured on the window as it will be shown: its frame exists (so that
    // its decorations count, where the platform knows them before the window
    // is mapped) and it is laid out (before it is first shown the view still
    // has the size it was made with).
    main.winId();
    if (QLayout* layout = main.layout()) {
        layout->invalidate();
        layout->activate();
    }
    // The room the main window's other widgets take around the view.
    const QSize around = main.size() - size();
    SetOuterSize(main, int64_t{doc_.Width()} + around.width() + kLoadedExtraWidth,
                 int64_t{doc_.Height()} + around.height() + kLoadedExtraHeight);
    // Without a menu there is no other way to the window: a position from
    // screens this desktop lacks gives way. The document keeps the one it
    // read until the layout is saved.
    main.move(PositionOnAScreen(doc_.WindowPosition(), main.frameGeometry().width()));
}

// Each rectangle of the exposed region is clipped to the client, and empty pieces are skipped.
void CVistra2View::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only where the paint asks: a control that repaints its own rectangle
    // costs its rectangle, not the whole layout.
    for (const QRect& asked : event->region()) {
        const QRect area = asked & rect();
        if (area.isEmpty()) continue;
        PaintBackground(painter, area);
        PaintGrid(painter, area);
    }
}

// A missing or empty picture leaves a white area.
void CVistra2View::PaintBackground(QPainter& painter, const QRect& area) {
    const CDib& picture = doc_.Background();
    const QRect client = rect();
    const QSize size = picture.GetDimensions();
    if (!picture.IsValid() || size.isEmpty()) {
        painter.fillRect(area, Qt::white);
        return;
    }
    const int w = size.width();
    const int h = size.height();
    const int mode = doc_.BackgroundMode();
    // Tiles start at the multiple of the picture size at or below the area's corner. With left 130
    // and width 100, tiles are drawn at x 100, 200 and so on, until past the area's right edge.
    if (mode == BACKGROUND_TILE) {
        // The tiles of the whole client that meet the area, each where the
        // tiling of the client puts it.
        for (int64_t y = int64_t{area.top()} / h * h; y <= area.bottom(); y += h)
            for (int64_t x = int64_t{area.left()} / w * w; x <= area.right(); x += w)
                picture.Draw(painter,
                             QRect(QPoint(static_cast<int>(x), static_cast<int>(y)), size));
        return;
    }
    // The non-tiled modes draw the picture once over white. An unknown mode leaves only the white.
    painter.fillRect(area, Qt::white);
    QPoint at;
    switch (mode) {
        case BACKGROUND_CENTER:
            // A picture larger than the client gets a negative offset. With a client 300 wide and
            // a picture 400 wide, x is -50, so both sides are cropped evenly.
            at = QPoint((client.width() - w) / 2, (client.height() - h) / 2);
            break;
        case BACKGROUND_TOP_LEFT:
            at = QPoint(0, 0);
            break;
        case BACKGROUND_TOP_RIGHT:
            at = QPoint(client.width() - w, 0);
            break;
        case BACKGROUND_BOTTOM_LEFT:
            at = QPoint(0, client.height() - h);
            break;
        case BACKGROUND_BOTTOM_RIGHT:
            at = QPoint(client.width() - w, client.height() - h);
            break;
        default:
            return;
    }
    if (QRect(at, size).intersects(area)) picture.Draw(painter, QRect(at, size));
}

// Dots lie on multiples of the grid step. The area's start is rounded up, so left 13 with step 10
// gives the first dot at 20.
void CVistra2View::PaintGrid(QPainter& painter, const QRect& area) {
    const int64_t step = doc_.Grid();
    // Steps below 5, including 0, draw no grid, which also keeps the divisions below away from
    // zero.
    if (step < 5) return;
    painter.setPen(Qt::black);
    // The dots of the client (up to and including its right and bottom
    // edges) that lie in the area.
    for (int64_t y = (area.top() + step - 1) / step * step; y <= area.bottom(); y += step)
        for (int64_t x = (area.left() + step - 1) / step * step; x <= area.right(); x += step)
            painter.drawPoint(static_cast<int>(x), static_cast<int>(y));
}

// Other buttons go to QWidget's handling. Right-button release is handled separately, for the
// menu.
void CVistra2View::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus();
    bandStart_ = bandEnd_ = event->position().toPoint();
    bandActive_ = true;
    // Without Shift or Ctrl the old selection is cleared. With either, the band adds to it.
    if (!(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        for (const auto& item : doc_.Items()) item->SetState(STATE_NONE);
        doc_.Selection().clear();
        doc_.UpdateAllViews(this, HINT_SELECTION);
    }
}

// The band only appears on the first move, so a plain click never shows it.
void CVistra2View::mouseMoveEvent(QMouseEvent* event) {
    if (!bandActive_) return;
    bandEnd_ = event->position().toPoint();
    band_->setGeometry(QRect(bandStart_, bandEnd_).normalized());
    band_->show();
}

void CVistra2View::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        // Outside plug-and-play mode there is no menu and the release does nothing.
        if (auto menu = ContextMenu()) {
            if (QAction* chosen = menu->exec(event->globalPosition().toPoint()))
                RunContextCommand(chosen->data().toInt());
        }
        return;
    }
    if (event->button() == Qt::LeftButton && bandActive_) {
        bandEnd_ = event->position().toPoint();
        EndBand();
    }
}

// Compares in global coordinates, because each item's move handle is in that item's own
// coordinates.
void CVistra2View::EndBand() {
    bandActive_ = false;
    band_->hide();
    const int left = std::min(bandStart_.x(), bandEnd_.x());
    const int top = std::min(bandStart_.y(), bandEnd_.y());
    const int width = std::abs(bandEnd_.x() - bandStart_.x());
    const int height = std::abs(bandEnd_.y() - bandStart_.y());
    // Both sides must exceed 2 pixels. A drag from (10,10) to (12,50) is 2 wide and selects
    // nothing, but the views are still notified below.
    if (width > 2 && height > 2) {
        const QRect band(mapToGlobal(QPoint(left, top)), QSize(width, height));
        std::vector<CGoOcx*>& selection = doc_.Selection();
        for (const auto& item : doc_.Items()) {
            // Items parented elsewhere and items already selected are skipped, so a Shift or Ctrl
            // drag never adds an item twice.
            if (item->parentWidget() != this || doc_.IsSelected(item.get())) continue;
            const QRect handle = item->MoveHandle();
            if (handle.isEmpty()) continue;
            if (!band.intersects(QRect(item->mapToGlobal(handle.topLeft()), handle.size())))
                continue;
            // The first item into an empty selection becomes the first item. Later ones are
            // plainly selected.
            item->SetState(selection.empty() ? STATE_FIRST : STATE_SELECTED);
            selection.push_back(item.get());
        }
    }
    doc_.UpdateAllViews(this, HINT_SELECTION);
    update();
}

// Every key goes to the document and is accepted, so none reaches the parent widgets.
void CVistra2View::keyPressEvent(QKeyEvent* event) {
    doc_.OnKeyCommand(event->key());
    event->accept();
}

void CVistra2View::dragEnterEvent(QDragEnterEvent* event) {
    // Files may be dropped; nothing is done with them.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CVistra2View::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
}

// Each action's data holds its command id, and its object name is "id" followed by that id.
std::unique_ptr<QMenu> CVistra2View::ContextMenu() {
    if (!doc_.App().PnpMode()) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](int id, const char* text) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setObjectName(QString("id%1").arg(id));
        return action;
    };
    add(CMD_RESCAN, "Rescan");
    QAction* wrap = add(CMD_LINE_WRAP, "Layout linewrap");
    wrap->setCheckable(true);
    wrap->setChecked(lineWrap_);
    add(CMD_SELECT_SERVER, "Select Server");
    add(CMD_ABOUT, "About");
    return menu;
}

void CVistra2View::RunContextCommand(int id) {
    switch (id) {
        // Clears the item windows and fits the empty view, scans, reloads the layout's items, then
        // fits again after kRescanSettleMs.
        case CMD_RESCAN:
            doc_.UpdateAllViews(nullptr, HINT_REMOVE_ALL);
            doc_.UpdateAllViews(nullptr, HINT_FIT);
            // The records grow; only the layout's items get their controls again.
            doc_.App().ScanPnpModules(doc_.App().LayoutRecords());
            doc_.UpdateAllViews(nullptr, HINT_LOADED);
            QTimer::singleShot(kRescanSettleMs, this,
                               [this] { doc_.UpdateAllViews(nullptr, HINT_FIT); });
            break;
        // Only flips the flag that the menu shows as checked.
        case CMD_LINE_WRAP:
            lineWrap_ = !lineWrap_;
            break;
        // The dialog runs the injected discovery when there is one. Otherwise it discovers engines
        // at the system INI's target. When it closes, the layout is reloaded and fitted.
        case CMD_SELECT_SERVER: {
            doc_.UpdateAllViews(nullptr, HINT_REMOVE_ALL);
            doc_.UpdateAllViews(nullptr, HINT_FIT);
            CSelectServerDlg dialog(discover_ ? discover_ : [this] {
                return DiscoverEngines(DiscoveryTargetFromIni(doc_.App().SystemIni()));
            },
                                    this);
            dialog.exec();
            doc_.UpdateAllViews(nullptr, HINT_LOADED);
            doc_.UpdateAllViews(nullptr, HINT_FIT);
            break;
        }
        case CMD_ABOUT: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        default:
            break;
    }
}

}  // namespace monitor
