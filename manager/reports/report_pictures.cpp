/*
 * Looks up a name in one folder: the exact name when an entry has it, otherwise the single regular
 * file whose name matches it ignoring case.
 */
#include "manager/reports/report_pictures.h"

#include <QDir>
#include <QFileInfo>

namespace manager::reports {

std::optional<std::string> FindPresentFile(const std::string& folder, const std::string& name) {
    const QDir dir(QString::fromStdString(folder));
    const QString wanted = QString::fromStdString(name);
    const QFileInfo exact(dir.filePath(wanted));
    if (exact.exists()) {
        // An entry with exactly that name that is not a regular file, such as a folder, gives
        // nothing, even if a case-insensitive match exists.
        if (exact.isFile()) return exact.filePath().toStdString();
        return std::nullopt;
    }
    std::optional<std::string> found;
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.fileName().compare(wanted, Qt::CaseInsensitive) != 0) continue;
        if (found) return std::nullopt;  // two candidates: neither is the one meant
        found = entry.filePath().toStdString();
    }
    return found;
}

}  // namespace manager::reports
