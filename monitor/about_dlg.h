// The monitor's About box: the brand icon, the product group with the
// program's name, and the program's version.
#pragma once

#include <QDialog>
#include <string>

namespace monitor {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    // "<product group> Vistra2" and "Version <file version of the program>".
    static std::string ProductText();
    static std::string VersionText();
};

}  // namespace monitor
