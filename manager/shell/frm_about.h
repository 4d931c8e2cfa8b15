#pragma once
// The about box: the program's version, the version and date of the language file and
// of the system database.

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace manager {

class CManagerContext;

// The program's version.
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 11;
inline constexpr int kVersionRevision = 2;

// "1.11 Release" for revision 0, else "1.11 RC2".
std::string VersionText(int major, int minor, int revision);

class CFrmAbout : public QDialog {
public:
    CFrmAbout(const CManagerContext& context, QWidget* parent = nullptr);

    QLabel* Label(const char* name) const;
    QPushButton* OkButton() const { return ok_; }
    QPushButton* SysInfoButton() const { return sysInfo_; }

    // The system information tool: there is none here, so this always says so.
    void StartSysInfo();

private:
    void LoadVersions();

    const CManagerContext& context_;
    QPushButton* ok_;
    QPushButton* sysInfo_;
};

}  // namespace manager
