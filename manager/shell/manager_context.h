#pragma once
// The manager's program-wide values, set once by the start-up and read by every window,
// report and dialog.
//
// The manager runs from a sub-folder of the program folder and reaches the brand library,
// the system INI file, the language file and the icon through "..": the start folder is
// the executable's own folder (a desktop launcher starts programs in the home folder), and
// "..\x" of the system's settings reads "<StartFolder>/../x". Tests build a context for a
// fixture folder with ForStartFolder().

#include <cstdint>
#include <string>
#include <string_view>

namespace manager {

// The program title: every box without a title of its own carries it, and the main
// window's position is kept under it.
inline constexpr const char* kProgramTitle = "Hubro Manager";

// Access levels: 0 until login; 1 viewing and reports; 2 also the Manage menu.
inline constexpr int16_t kAccessNone = 0;
inline constexpr int16_t kAccessView = 1;
inline constexpr int16_t kAccessManage = 2;

class CManagerContext {
public:
    // A context whose start folder is `startFolder`: the system INI file is
    // "<startFolder>/../<iniFileName>", the language "English", the access level 0.
    static CManagerContext ForStartFolder(std::string startFolder,
                                          std::string iniFileName = "Vantoris.ini",
                                          std::string dataSourceName = "VantorDB");

    // The folder the program runs from (the reports call it AppFolder).
    const std::string& StartFolder() const { return startFolder_; }
    const std::string& AppFolder() const { return startFolder_; }
    // No drives here: always empty.
    const std::string& StartDrive() const { return startDrive_; }
    // The folder above the start folder: the brand library, the INI file, the language file.
    const std::string& ProgramFolder() const { return programFolder_; }

    const std::string& IniPath() const { return iniPath_; }
    const std::string& DataSourceName() const { return dataSourceName_; }
    // The connection text of the system database built from the data source name.
    std::string ConnectionText() const;
    const std::string& LanguageName() const { return languageName_; }
    int16_t AccessLevel() const { return accessLevel_; }
    const std::string& Title() const { return title_; }

    // "<StartFolder>/../<name>" and "<StartFolder>/<name>".
    std::string ParentFile(std::string_view name) const;
    std::string StartFile(std::string_view name) const;
    std::string LanguageFilePath() const { return ParentFile("lang.lan"); }
    std::string IconPath() const { return ParentFile("Company.ico"); }

    // Makes the start folder current again, as every command does before it acts, so
    // that relative names keep working after a file dialog moved the current folder.
    // False when it cannot (the folder is gone).
    bool RestoreStartFolder() const;

    void SetLanguageName(std::string name) { languageName_ = std::move(name); }
    void SetAccessLevel(int16_t level) { accessLevel_ = level; }
    void SetIniFileName(std::string_view iniFileName);
    void SetDataSourceName(std::string name) { dataSourceName_ = std::move(name); }

private:
    std::string startFolder_;
    std::string startDrive_;
    std::string programFolder_;
    std::string iniPath_;
    std::string dataSourceName_;
    std::string languageName_ = "English";
    int16_t accessLevel_ = kAccessNone;
    std::string title_ = kProgramTitle;
};

}  // namespace manager
