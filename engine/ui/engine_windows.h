#pragma once
// Plugs the engine's windows into its run: the main window waits in each
// run, and the properties dialog follows a run that needs a usable port.

namespace engine {

class CEngineApp;

struct EngineWindowOptions {
    // Without a display (offscreen platform) nobody could answer the
    // properties dialog, so a run without a usable port ends the engine;
    // tests that drive the dialog themselves set this.
    bool propertiesDialogWithoutDisplay = false;
};

void InstallEngineWindows(CEngineApp& app, EngineWindowOptions options = {});

// The properties dialog before a run; true on OK. SIGTERM closes it (Cancel).
bool ShowPropertiesBeforeRun(CEngineApp& app);

}  // namespace engine
