// Dialog 148 "Add Server": the host of an engine to add to the Module
// Selector, taken as typed.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace monitor {

class CAddServerDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAddServerDlg(QWidget* parent = nullptr);
    // The edit's text after OK.
    const std::string& Server() const { return server_; }

private:
    QLineEdit* edit_;
    std::string server_;
};

}  // namespace monitor
