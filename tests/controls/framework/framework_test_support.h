// Shared pieces of the framework's window tests: the system INI file and
// "Vistra2.ini" in a private folder, the engine double's request frames, and
// where screenshots go.
#pragma once

#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brand/brand.h"
#include "brand/dib.h"
#include "controls/framework/control_ini.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_ctrl_base.h"
#include "engineclient/bus_frame.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/render_check.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace controls_test {

class CIniFolder {
public:
    CIniFolder() : paths_(dir_.File("Vantoris.ini"), dir_.File("Vistra2.ini")) {}
    std::string SystemIni() const { return dir_.File("Vantoris.ini"); }
    std::string SettingsIni() const { return dir_.File("Vistra2.ini"); }
    void SetPassword(const std::string& stored) const {
        platform::Ini::WriteString("password", "password", stored, SystemIni());
    }

private:
    support_test::TempDir dir_;
    controls::ScopedIniPaths paths_;
};

// A bus behind the fake engine that answers every request with the reply the
// test scripts (nothing: no reply came).
class CScriptedBus final : public fake::FakeBus {
public:
    std::function<std::optional<std::vector<uint8_t>>(const uint8_t*)> answer;
    std::optional<std::vector<uint8_t>> Transact(const uint8_t* frame, bool) override {
        return answer(frame);
    }
    platform::ModuleStatusWords Status(uint32_t) override { return {}; }
    std::vector<std::pair<uint16_t, std::string>> Modules() override { return {}; }
    std::optional<std::string> Properties(const std::string&) override { return std::nullopt; }
};

// A 12-byte request with its checksum, as the engine gets it.
inline std::vector<uint8_t> Request12(uint16_t to, uint16_t selector, uint8_t command,
                                      uint32_t value) {
    std::vector<uint8_t> f(kRequest12Length);
    BuildRequest12(f.data(), to, selector, command, value);
    return f;
}

inline QLineEdit* Edit(QWidget& dialog, const char* id) {
    return dialog.findChild<QLineEdit*>(id);
}

inline void Click(QWidget& dialog, const char* id) {
    if (auto* b = dialog.findChild<QPushButton*>(id)) b->click();
}

// How a dialog's map of widgets (the one its accessors take them from)
// differs from the kinds expected by control id: "<id> missing", "<id> is a
// <class>", "<id> is named <name>"; empty when it does not.
inline std::vector<std::string> ControlKindMismatches(
    const controls::DialogControls& controls,
    const std::vector<std::pair<int, const char*>>& expected) {
    std::vector<std::string> mismatches;
    for (const auto& [id, kind] : expected) {
        const auto it = controls.find(id);
        const std::string name = std::to_string(id);
        if (it == controls.end() || !it->second) {
            mismatches.push_back(name + " missing");
        } else if (!it->second->inherits(kind)) {
            mismatches.push_back(name + " is a " + it->second->metaObject()->className());
        } else if (it->second->objectName() != QString("id%1").arg(id)) {
            mismatches.push_back(name + " is named " + it->second->objectName().toStdString());
        }
    }
    return mismatches;
}

// The field named by the one box shown, when it is the refusal of a text a
// module cannot hold (caption "Error"); otherwise what the boxes said.
inline std::string RefusedField(const platform::MessageBoxRecorder& boxes) {
    const auto shown = boxes.Boxes();
    const std::string head = "The text of \"";
    if (shown.size() == 1 && shown[0].caption == "Error" && shown[0].text.rfind(head, 0) == 0) {
        const std::string& text = shown[0].text;
        const size_t end = text.find('"', head.size());
        if (end != std::string::npos && text.find(" cannot store ", end) != std::string::npos &&
            text.ends_with(" Nothing was written."))
            return text.substr(head.size(), end - head.size());
    }
    std::string said;
    for (const auto& box : shown) said += "[" + box.caption + "] " + box.text + "\n";
    return said;
}

// A host window that counts its paints and the presses that reach it.
class CHost : public QWidget {
public:
    int paints = 0;
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// A control as a window draws it: a white background, then the control.
inline QImage RenderOnWhite(QWidget& control) {
    QImage image(control.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    control.render(&image);
    return image;
}

// The monitor's default background behind the controls, as controlhost draws it.
class CBackground : public QWidget {
public:
    CBackground() {
        CDib dib;
        BrandGetDefaultVistraBackground(&dib);
        background_ = dib.ToImage();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(0, 0, background_);
    }

private:
    QImage background_;
};

// A creation map's block up to and including its closing empty text.
inline std::string MapBlock(const char* map) {
    std::string block;
    for (const char* p = map;; p += std::strlen(p) + 1) {
        block.append(p, std::strlen(p) + 1);
        if (!*p) return block;
    }
}

// The block a creation map of these texts is.
inline std::string MapTexts(const std::vector<std::string>& texts) {
    std::string block;
    for (const auto& t : texts) block.append(t).push_back('\0');
    return block + '\0';
}

// A control's context menu as "<id> <text>" lines, "-" for a separator.
inline std::vector<std::string> MenuTexts(controls::CModuleCtrlBase& control) {
    std::vector<std::string> menu;
    for (const auto& e : control.ContextMenuEntries())
        menu.push_back(e.kind == controls::MenuEntry::Kind::Separator
                           ? "-"
                           : std::to_string(e.id) + " " + e.text);
    return menu;
}

inline std::string ScreenshotFolder() {
    return std::string(VANTOR_TEST_BINARY_DIR) + "/screenshots";
}

}  // namespace controls_test
