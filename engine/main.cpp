// The monitoring engine program.

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/app/engine_app.h"
#include "engine/app/engine_environment.h"
#include "engine/ui/engine_windows.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Run hidden without a display: the offscreen platform.
    // A program started with an empty argv has no arguments at all.
    if (!arguments.empty() &&
        engine::CommandLineHasHidden(std::vector<std::string>(arguments.begin() + 1, arguments.end())) &&
        !std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    // Numbers in settings, frames and SQL never follow the user's locale.
    std::setlocale(LC_ALL, "C");
    engine::InstallEngineMessageBoxHook();
    engine::EngineRunHooks hooks;
    engine::UseModuleStatusEngine(hooks);
    engine::CEngineApp app(std::move(arguments), std::move(hooks));
    engine::InstallEngineWindows(app);
    return app.Run();
}
