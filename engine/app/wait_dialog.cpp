#include "engine/app/wait_dialog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QProgressBar>
#include <QVBoxLayout>

namespace engine {

CWaitDlg::CWaitDlg(int steps) : bar_(new QProgressBar(this)) {
    setWindowTitle("Wait...");
    // 157 x 12 dialog units: a dialog unit is a quarter of the average
    // character width across and an eighth of the font height down.
    QFontMetrics metrics(font());
    setFixedSize(157 * metrics.averageCharWidth() / 4, 12 * metrics.height() / 8 + 8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_->setTextVisible(false);
    bar_->setRange(0, steps);
    bar_->setValue(0);
    layout->addWidget(bar_);
    show();
}

void CWaitDlg::Step() {
    bar_->setValue(bar_->value() + 1);
    PumpMessages();
}

void CWaitDlg::PumpMessages() { QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers); }

int CWaitDlg::Value() const { return bar_->value(); }

void CWaitDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) defaultsRequested_ = true;
    QDialog::keyPressEvent(event);
}

}  // namespace engine
