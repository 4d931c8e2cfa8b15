// A library the end-to-end test preloads into the real Vistra2 (LD_PRELOAD):
// it watches the program from outside, as a user would see it. Once the
// layout view's 1200 ms fit timer has run, it writes what the main window
// shows to the file VANTOR_MONITOR_PROBE names, saves a grab of the window
// beside it (".png") and ends the program's event loop.
//
// The file, one rectangle per line as "x y width height":
//   title <window title>
//   frame ...    the main window with its frame, on the screen
//   client ...   its client area, on the screen
//   view ...     the layout view, in the client area
//   visible ...  the part of the view that is not covered, in the view
//   item ...     each layout item, in the view (creation order)
//   rows <n>     the item list's rows (-1 without an item list)
//
// It uses Qt alone: the program's own classes are recognised by name.
#include <QApplication>
#include <QCoreApplication>
#include <QRect>
#include <QRegion>
#include <QTimer>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int kFitTimerMs = 1200;
constexpr char kMainWindowName[] = "CMainFrame";
constexpr char kViewName[] = "id200";
constexpr char kItemClass[] = "monitor::CGoOcx";

std::string Rect(const QRect& r) {
    return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           " " + std::to_string(r.height());
}

QWidget* MainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == kMainWindowName && widget->isVisible()) return widget;
    return nullptr;
}

void Report(const std::string& file) {
    QWidget* window = MainWindow();
    std::ofstream out(file);
    if (!window) {
        out << "no main window\n";
        QCoreApplication::exit(3);
        return;
    }
    out << "title " << window->windowTitle().toStdString() << "\n";
    out << "frame " << Rect(window->frameGeometry()) << "\n";
    out << "client " << Rect(QRect(window->mapToGlobal(QPoint(0, 0)), window->size())) << "\n";
    if (auto* view = window->findChild<QWidget*>(kViewName)) {
        out << "view " << Rect(QRect(view->mapTo(window, QPoint(0, 0)), view->size())) << "\n";
        out << "visible " << Rect(view->visibleRegion().boundingRect()) << "\n";
        for (QObject* child : view->children())
            if (child->inherits(kItemClass))
                out << "item " << Rect(static_cast<QWidget*>(child)->geometry()) << "\n";
    }
    const auto* list = window->findChild<QTreeWidget*>();
    out << "rows " << (list ? list->topLevelItemCount() : -1) << "\n";
    out.close();
    window->grab().save(QString::fromStdString(file + ".png"));
    QCoreApplication::exit(0);
}

// Hears every event of the program's thread; acts after the fit timer's.
class CFitTimerWatch : public QObject {
public:
    explicit CFitTimerWatch(std::string file) : file_(std::move(file)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Timer) {
            const auto* timer = qobject_cast<QTimer*>(watched);
            if (timer && timer->isSingleShot() && timer->interval() == kFitTimerMs) {
                done_ = true;
                // Queued: the items take their sizes in the timer's own handler first.
                QTimer::singleShot(0, this, [this] { Report(file_); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::string file_;
    bool done_ = false;
};

void InstallProbe() {
    const char* file = std::getenv("VANTOR_MONITOR_PROBE");
    if (!file || !*file) return;
    auto* watch = new CFitTimerWatch(file);
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
