/*
 * Builds a case-insensitive catalogue of report commands and layouts from the JSON files under one
 * or more roots. AddRoot lists each root's commands and layouts folders, reads every file, and
 * hands its bytes to ParseCommandFile or ParseLayoutFile. AddCommand or AddLayout then checks the
 * file name and files the result under its lowercased name. Lookups lowercase the asked name the
 * same way. The built-in catalogue is one shared instance, filled once from ":/reports".
 */
#include "manager/reports/report_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "manager/reports/report_file_error.h"

// The built-in files are a resource of this static library: make sure it is linked.
static void InitReportResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this helper stands outside
    // manager::reports.
    Q_INIT_RESOURCE(manager_reports);
}

namespace manager::reports {
namespace {

// A missing folder yields no files rather than an error. QDir::Name sorts the paths, so files are
// added in name order.
std::vector<QString> JsonFiles(const QString& folder) {
    std::vector<QString> files;
    const QDir dir(folder);
    if (!dir.exists()) return files;
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        files.push_back(dir.filePath(name));
    }
    return files;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw CReportFileError(path.toStdString() + ": cannot be read (" +
                               file.errorString().toStdString() + ")");
    }
    return file.readAll();
}

// completeBaseName drops only the last suffix, and the comparison keeps case. "StockRpt.json"
// holding "StockRpt" passes, but "stockrpt.json" fails, even though keys ignore case.
void CheckFileName(const std::string& fileName, const std::string& name) {
    if (QFileInfo(QString::fromStdString(fileName)).completeBaseName().toStdString() != name) {
        throw CReportFileError(fileName + ": holds '" + name + "', so it must be named " + name +
                               ".json");
    }
}

}  // namespace

const CReportFiles& CReportFiles::BuiltIn() {
    // A function-local static: it is filled on the first call only. A CReportFileError raised
    // while filling leaves it unset, so the next call tries again.
    static const CReportFiles files = [] {
        InitReportResources();
        CReportFiles built;
        built.AddRoot(":/reports");
        return built;
    }();
    return files;
}

std::string CReportFiles::Key(std::string_view name) {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

void CReportFiles::AddRoot(const std::string& root) {
    const QString base = QString::fromStdString(root);
    // Commands are read before layouts. A bad file stops the root there, and the files read before
    // it stay in the catalogue.
    for (const QString& path : JsonFiles(base + "/commands")) {
        const std::string fileName = QFileInfo(path).fileName().toStdString();
        AddCommand(ParseCommandFile(ReadAll(path), fileName), fileName);
    }
    for (const QString& path : JsonFiles(base + "/layouts")) {
        const std::string fileName = QFileInfo(path).fileName().toStdString();
        AddLayout(ParseLayoutFile(ReadAll(path), fileName), fileName);
    }
}

void CReportFiles::AddCommand(CReportCommand command, const std::string& fileName) {
    CheckFileName(fileName, command.name);
    const std::string key = Key(command.name);
    // The check is on the key, so "StockByTank" and "stockbytank" collide.
    if (commands_.count(key))
        throw CReportFileError(fileName + ": command '" + command.name + "' exists already");
    commands_.emplace(key, std::move(command));
}

void CReportFiles::AddLayout(CReportLayout layout, const std::string& fileName) {
    CheckFileName(fileName, layout.report);
    const std::string key = Key(layout.report);
    if (layouts_.count(key))
        throw CReportFileError(fileName + ": report '" + layout.report + "' exists already");
    layouts_.emplace(key, std::move(layout));
}

const CReportCommand* CReportFiles::FindCommand(std::string_view name) const {
    const auto it = commands_.find(Key(name));
    // The pointer stays valid across later additions, since std::map never moves its elements on
    // insertion.
    return it == commands_.end() ? nullptr : &it->second;
}

const CReportLayout* CReportFiles::FindLayout(std::string_view report) const {
    const auto it = layouts_.find(Key(report));
    return it == layouts_.end() ? nullptr : &it->second;
}

const CReportCommand& CReportFiles::Command(std::string_view name) const {
    if (const CReportCommand* command = FindCommand(name)) return *command;
    throw CReportFileError("no report command is named '" + std::string(name) + "'");
}

const CReportLayout& CReportFiles::Layout(std::string_view report) const {
    if (const CReportLayout* layout = FindLayout(report)) return *layout;
    throw CReportFileError("no report layout is named '" + std::string(report) + "'");
}

std::vector<std::string> CReportFiles::CommandNames() const {
    std::vector<std::string> names;
    // The names come in key order, so sorted by lowercased name, but each keeps the case it was
    // written with.
    for (const auto& [key, command] : commands_) names.push_back(command.name);
    return names;
}

std::vector<std::string> CReportFiles::LayoutNames() const {
    std::vector<std::string> names;
    for (const auto& [key, layout] : layouts_) names.push_back(layout.report);
    return names;
}

}  // namespace manager::reports
