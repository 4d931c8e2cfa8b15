/*
 * Backs the window tests with one shared Qt application and with engine texts loaded once from a
 * language source that finds nothing. It also writes screenshots under the build's screenshot
 * folder and runs the event loop for a short while.
 */
#include "tests/engine/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <memory>

#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace engine_ui_test {
namespace {

class NoLanguage final : public engine::ILanguageSource {
public:
    // Answers no lookup, so every text keeps whatever value Load gives when the source has none.
    std::optional<std::string> Lookup(std::string_view, std::string_view,
                                      std::string_view) override {
        return std::nullopt;
    }
};

}  // namespace

void EnsureApplication() {
    support_test::EnsureQtApplication();
}

const engine::CEngineTexts& DefaultTexts() {
    // The function-local static is built on the first call and reused afterwards, so the lambda
    // runs only once.
    static const engine::CEngineTexts texts = [] {
        engine::CEngineTexts t;
        NoLanguage source;
        engine::EngineTextParameters parameters;
        parameters.engineName = "Vantor Engine";
        parameters.version = "1.0.0.0";
        t.Load(source, "English", parameters, false);
        return t;
    }();
    return texts;
}

bool SaveScreenshot(QWidget& widget, const std::string& file) {
    std::error_code ec;
    // A failure to create the folder is not reported here; it surfaces as a false result from
    // save.
    std::filesystem::create_directories(ENGINE_UI_SCREENSHOTS, ec);
    return widget.grab().save(
        QString::fromStdString(std::string(ENGINE_UI_SCREENSHOTS) + "/" + file + ".png"));
}

void ProcessEvents(int ms) {
    support_test::ProcessQtEvents(ms);
}

}  // namespace engine_ui_test
