// Dialog units of the system's layouts ("MS Shell Dlg" 8) to pixels, from the
// widget's font.
#pragma once

#include <algorithm>

#include <QFontMetrics>
#include <QRect>
#include <QWidget>

namespace platform {

struct CDialogUnits {
    int x;
    int y;
    explicit CDialogUnits(const QWidget& w) {
        const QFontMetrics fm(w.font());
        x = std::max(1, fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52);
        y = fm.height();
    }
    QRect Rect(int left, int top, int width, int height) const {
        return QRect(left * x / 4, top * y / 8, width * x / 4, height * y / 8);
    }
};

}  // namespace platform
