// Preloaded into the installed HubroManager by its program test: as soon as the program's
// main window has been shown, writes what a user sees of it (its title and its menu
// captions) to stderr and ends the program. Nothing in the program knows of it.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>
#include <cstdio>

namespace {

void Report(QMainWindow& window) {
    std::fprintf(stderr, "probe: title \"%s\"\n", qPrintable(window.windowTitle()));
    for (QAction* menu : window.menuBar()->actions())
        std::fprintf(stderr, "probe: menu \"%s\"\n", qPrintable(menu->text()));
    std::fflush(stderr);
    QCoreApplication::quit();
}

class ShowWatcher : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QMainWindow*>(watched);
        if (window && event->type() == QEvent::Show && !reported_) {
            reported_ = true;
            // Once the loop runs: the show has ended and the program is waiting for the user.
            QTimer::singleShot(0, window, [window] { Report(*window); });
        }
        return false;
    }

private:
    bool reported_ = false;
};

void Watch() {
    QCoreApplication::instance()->installEventFilter(new ShowWatcher(QCoreApplication::instance()));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Watch)
