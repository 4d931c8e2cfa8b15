// Shared pieces of the tank control tests: the settings files in a folder of
// their own, the control's picture as a grabbed image, a count of its paints,
// and the monitor's background behind a row of controls.
#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <string>
#include <vector>

#include "controls/Levlo/levlo_ctrl.h"
#include "platform/ini/ini.h"
#include "platform/odbc/connection.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/support/qt_dialogs.h"

namespace levlo_test {

using controls_test::CBackground;
using controls_test::CIniFolder;
using controls_test::Click;
using controls_test::Edit;
using controls_test::ScreenshotFolder;

// Values of a tank with maximum 100, stock 50, reorder 30 and stop 10.
inline levlo::TankValues Tank(double stock = 50, const std::string& name = "HYDRO 46") {
    levlo::TankValues v;
    v.name = name;
    v.maximum = 100;
    v.stock = stock;
    v.reorder = 30;
    v.stop = 10;
    return v;
}

inline levlo::TankRead Read(const levlo::TankValues& values, bool waste = false) {
    return {true, values, waste};
}

// The control as it paints itself now.
inline QImage Picture(QWidget& control) {
    return control.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QColor Pixel(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Counts the paints a widget receives.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Writes a value into the system INI file of the folder.
inline void SetSystemIni(const CIniFolder& ini, const char* section, const char* key,
                         const std::string& value) {
    platform::Ini::WriteString(section, key, value, ini.SystemIni());
}

// The user's changes in the open tank dialog: a volume added through button 215's
// dialog, then one field's new text (either may be null).
inline void EnterChanges(QWidget& dialog, const char* volume, const char* field, const char* text) {
    if (volume) {
        support_test::WhenModal([&](QWidget& volumeDialog) {
            Edit(volumeDialog, "id204")->setText(volume);
            Click(volumeDialog, "id1");
        });
        Click(dialog, "id215");
    }
    if (field) Edit(dialog, field)->setText(text);
}

// The tank history rows as "TankNo VolumeAdded VolumeRemoved StockAfterUpdate".
inline std::vector<std::string> HistoryRows(platform::odbc::Connection& db) {
    std::vector<std::string> rows;
    auto result = db.Query(
        "SELECT TankNo,VolumeAdded,VolumeRemoved,StockAfterUpdate FROM TankFillingHistory");
    while (result.Next())
        rows.push_back(result.GetAt(0) + " " + result.GetAt(1) + " " + result.GetAt(2) + " " +
                       result.GetAt(3));
    return rows;
}

}  // namespace levlo_test
