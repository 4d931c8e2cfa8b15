#include "manager/shell/form_support.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "manager/shell/manager_context.h"

namespace manager {
namespace {

double LogicalDpi(const QWidget* widget) {
    if (widget) return widget->logicalDpiY();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

constexpr double kTwipsPerInch = 1440.0;

}  // namespace

void SetFormIcon(const CManagerContext& context, QWidget& window) {
    const QString path = QString::fromStdString(context.IconPath());
    if (!QFileInfo(path).isFile()) return;
    const QIcon icon(path);
    if (!icon.isNull()) window.setWindowIcon(icon);
}

int TwipsToPixels(double twips, const QWidget* widget) {
    return static_cast<int>(std::lround(twips * LogicalDpi(widget) / kTwipsPerInch));
}

double PixelsToTwips(int pixels, const QWidget* widget) {
    return pixels * kTwipsPerInch / LogicalDpi(widget);
}

QLineEdit* MakePasswordBox(QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName("txtPassword");
    box->setEchoMode(QLineEdit::Password);
    box->setToolTip("The password is case sensitive");
    return box;
}

QPushButton* MakeOkButton(QWidget* parent) {
    auto* button = WithTextId(new QPushButton("OK", parent), 1104);
    button->setObjectName("cmdOK");
    button->setDefault(true);
    return button;
}

QPushButton* MakeCancelButton(QWidget* parent) {
    auto* button = WithTextId(new QPushButton("Cancel", parent), 1105);
    button->setObjectName("cmdCancel");
    return button;
}

}  // namespace manager
