// controlhost: one module control hosted as the monitor hosts it, for people
// trying a control library, for screenshots and for the tests. The program
// folder becomes the current folder (the controls read "Vistra2.ini" there),
// every locale category is "C", and message boxes and beeps go through Qt.
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "brand/dib.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "controls/host/host_options.h"
#include "platform/fs/paths.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"
#include "support/creation_map.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace {

using controls::HostOptions;

// The monitor's background behind the control.
class CHostWindow : public QWidget {
public:
    // If the brand has no background the image stays null, and paintEvent falls back to white.
    CHostWindow() {
        CDib dib;
        BrandGetDefaultVistraBackground(&dib);
        background_ = dib.ToImage();
        setWindowTitle("controlhost");
        resize(240, 160);
    }

protected:
    // Tiles the background from the top left over the whole window, with partial copies at the
    // right and bottom edges.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The early return also keeps the loops below from stepping by a zero image size, which
        // would never end.
        if (background_.isNull()) {
            painter.fillRect(rect(), Qt::white);
            return;
        }
        for (int y = 0; y < height(); y += background_.height())
            for (int x = 0; x < width(); x += background_.width())
                painter.drawImage(x, y, background_);
    }

private:
    QImage background_;
};

// Prints each library's name and path, then its module types and classes indented under it; it
// always succeeds.
int List(const controls::CControlCatalog& catalog) {
    for (const auto& library : catalog.Libraries()) {
        std::printf("%s %s\n", library->Name().c_str(), library->Path().c_str());
        for (const auto& type : library->ModuleTypes()) std::printf("  type %s\n", type.c_str());
        for (const auto& c : library->Classes())
            std::printf("  class %s %s %s\n", c.clsid.c_str(), c.progId.c_str(),
                        c.className.c_str());
    }
    return 0;
}

int Maps(const controls::CControlCatalog& catalog, const HostOptions& o) {
    const controls::CControlLibrary* library = catalog.LibraryForType(o.mapsType);
    if (!library) {
        std::fprintf(stderr, "controlhost: no control library serves \"%s\"\n", o.mapsType.c_str());
        return 1;
    }
    // A --warning address chooses the library's warning map for that address and the type;
    // otherwise the plug-and-play map is used.
    const auto block = o.warningAddress ? library->WarningMap(*o.warningAddress, o.mapsType.c_str())
                                        : library->PnpMap2();
    // Returns 1 when no library serves the type or the chosen map is absent, and prints nothing on
    // stdout.
    if (!block) {
        std::fprintf(stderr, "controlhost: %s exports no such map\n", library->Name().c_str());
        return 1;
    }
    for (const auto& item : support::ReadCreationMap(*block, 3))
        std::printf("%s %s %s\n", item.clsid.c_str(), item.subIndex.c_str(), item.caption.c_str());
    return 0;
}

// Reads the whole file as bytes; nothing only when the file cannot be opened, and an empty file
// gives an empty state.
std::optional<std::vector<uint8_t>> ReadBlob(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int Show(const controls::CControlCatalog& catalog, const HostOptions& o) {
    // Without --clsid, the first class of the library serving --type is the one created.
    std::string clsid = o.clsid;
    if (clsid.empty()) {
        const controls::CControlLibrary* library = catalog.LibraryForType(o.type);
        if (!library || library->Classes().empty()) {
            std::fprintf(stderr, "controlhost: no control library serves \"%s\"\n", o.type.c_str());
            return 1;
        }
        clsid = library->Classes().front().clsid;
    }
    controls::HostedControlSettings settings;
    settings.server = o.server;
    settings.address = o.address;
    settings.port = o.port;
    // The control's name defaults to the type when --rpname is not given.
    settings.rpName = o.rpName.empty() ? o.type : o.rpName;
    settings.mode = o.edit ? controls::MODE_EDIT : 0;
    if (!o.blob.empty()) {
        settings.state = ReadBlob(o.blob);
        // A --blob that cannot be read ends the program before any window exists.
        if (!settings.state) {
            std::fprintf(stderr, "controlhost: %s cannot be read\n", o.blob.c_str());
            return 1;
        }
    }
    CHostWindow window;
    std::unique_ptr<controls::CHostedControl> hosted;
    try {
        // A creation failure is logged and then shown in the same error box, built from address,
        // name and type; the program then ends with 1.
        hosted = controls::CHostedControl::Create(catalog, clsid, &window, settings);
    } catch (const support::MsgError& e) {
        support::LogPrintf('*', "controlhost: %s", e.c_str());
        platform::MessageBox(controls::CreateControlErrorText(static_cast<uint32_t>(o.address),
                                                              settings.rpName, o.type),
                             controls::kCreateControlErrorCaption, platform::MB_OK);
        return 1;
    }
    // No exception but no control: the class was not found in the catalog.
    if (!hosted) {
        std::fprintf(stderr, "controlhost: no control class %s\n", clsid.c_str());
        return 1;
    }
    controls::CModuleCtrlBase& control = hosted->Control();
    control.move(20, 20);
    control.show();
    window.show();
    for (int id : o.commands)
        QTimer::singleShot(0, &control, [&control, id] { control.RunMenuCommand(id); });
    if (!o.grab.empty()) {
        // The grab waits afterMs (1500 by default), then ends the program unless --quit-after was
        // given, which then decides the end on its own.
        QTimer::singleShot(o.afterMs, &window, [&window, &o] {
            if (!window.grab().save(QString::fromStdString(o.grab)))
                std::fprintf(stderr, "controlhost: %s not written\n", o.grab.c_str());
            if (!o.quitAfterMs) QApplication::quit();
        });
    }
    if (o.quitAfterMs) QTimer::singleShot(*o.quitAfterMs, &window, [] { QApplication::quit(); });
    const int result = QApplication::exec();
    // The state is taken after the event loop ends but before the control is destroyed; a failed
    // write is not reported.
    if (!o.saveBlob.empty()) {
        const std::vector<uint8_t> state = hosted->StoreState();
        std::ofstream(o.saveBlob, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(state.data()),
                   static_cast<std::streamsize>(state.size()));
    }
    // Destroys the control before the window that parents it.
    hosted.reset();
    return result;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 for a failure in listing a map or in creating the
// control, otherwise the event loop's result.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Numbers in settings, frames and files never follow the user's locale.
    std::setlocale(LC_ALL, "C");
    const controls::HostParse parse =
        controls::ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parse.options) {
        std::fprintf(stderr, "controlhost: %s\n%s", parse.error.c_str(),
                     controls::kControlHostUsage);
        return 2;
    }
    // The controls read their settings file from the current folder.
    const std::string folder = platform::ExecutableDir();
    // A failed change of folder is only printed; the program carries on in the folder it was
    // started in.
    if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());
    support::LogInitFromIni();
    support::InstallPlatformLogHook();
    platform::InstallQtMessageBoxHooks();
    const controls::CControlCatalog catalog(folder);
    // List and Maps return without showing any window or running the event loop.
    switch (parse.options->action) {
        case HostOptions::Action::List:
            return List(catalog);
        case HostOptions::Action::Maps:
            return Maps(catalog, *parse.options);
        case HostOptions::Action::Show:
            break;
    }
    return Show(catalog, *parse.options);
}
