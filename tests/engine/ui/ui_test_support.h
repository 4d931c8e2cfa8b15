#pragma once
// Shared pieces of the window tests: the application object, the default
// texts, an INI file in a private folder and screenshots.

#include <QWidget>
#include <string>

#include "engine/app/engine_texts.h"
#include "tests/fixtures/test_files.h"

namespace engine_ui_test {

// The process's application object (created on first use).
void EnsureApplication();
// The engine's texts with every default.
const engine::CEngineTexts& DefaultTexts();
// Grabs the widget to "<screenshots>/<name>.png"; false when it could not be written.
bool SaveScreenshot(QWidget& widget, const std::string& name);
// Runs the event loop for a while (queued calls, timers due).
void ProcessEvents(int ms = 20);

}  // namespace engine_ui_test
