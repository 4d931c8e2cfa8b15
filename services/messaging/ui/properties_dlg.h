// The settings dialog: the site, mail, probe and web-service settings of
// Notifex.ini, one group at a time, and the test buttons whose work runs on
// the service's worker. Stored passwords are never shown: their fields open
// empty and are written only when edited.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QDialog>

#include "services/messaging/settings_file.h"
#include "services/messaging/ui/worker_link.h"

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace notifex {

class CpropertiesDlg : public QDialog {
public:
    CpropertiesDlg(std::string iniPath, RunOnWorker runOnWorker, QWidget* parent = nullptr);

    // The command handlers, as the buttons call them.
    void OnSelectEmail();
    void OnSelectTankProbeMySql();
    void OnSelectTankProbeMssql();
    void OnEsmtp();
    void OnSmtp();
    void OnSave();
    void OnSendTestMail();
    void OnTestMySql();
    void OnTestSqlServer();

    QLineEdit* Edit(int id) const;
    QAbstractButton* Button(int id) const;

private:
    enum class Group { Email, MySql, Mssql };
    void DoDataExchange();
    void EnableGroups(Group selected);
    std::string Text(int id) const;
    // Writes one value; a failed write is remembered for the report.
    void Write(const char* section, const char* key, const std::string& value);
    // Runs the job on the worker with the button off until it reports.
    void RunTest(int buttonId, WorkerJob job);

    SettingsFile m_settings;
    RunOnWorker runOnWorker_;
    std::map<int, QLineEdit*> edits_;
    std::map<int, QAbstractButton*> buttons_;
    std::vector<std::string> failedWrites_;
};

}  // namespace notifex
