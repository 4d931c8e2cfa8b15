// Dialog 132 "Properties": where the background picture goes (modes 1 to 6,
// radio buttons 1002 to 1007).
#pragma once

#include <QDialog>

class QRadioButton;

namespace monitor {

class CBackgroundPropsDlg : public QDialog {
    Q_OBJECT

public:
    // mode: the current mode, whose button starts checked.
    explicit CBackgroundPropsDlg(int mode, QWidget* parent = nullptr);
    // The checked mode (the starting one when none is checked).
    int Mode() const;

private:
    int mode_;
    QRadioButton* buttons_[6];
};

}  // namespace monitor
