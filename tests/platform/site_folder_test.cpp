// The site folder: where it is, and a site file found there before the program folder.

#include "platform/fs/site_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/site_folder.h"
#include "tests/fixtures/test_files.h"

namespace {

using platform::FindSiteFile;
using platform::SiteFolder;
using support_test::ScopedSiteFolder;
using support_test::TempDir;
using support_test::WriteFile;

// Unset, empty or relative VANTOR_SITEDIR all give the system folder; an absolute one is used with
// exactly one trailing slash, whether it had one or not.
TEST(SiteFolder, IsTheSystemsUnlessAnAbsoluteFolderIsSet) {
    ScopedSiteFolder scope;  // puts the variable back afterwards
    const struct {
        const char* value;  // nullptr: unset
        std::string folder;
    } cases[] = {
        {nullptr, "/var/lib/vantor/site/"},
        {"", "/var/lib/vantor/site/"},
        {"relative/site", "/var/lib/vantor/site/"},
        {"/srv/site", "/srv/site/"},
        {"/srv/site/", "/srv/site/"},
    };
    for (const auto& c : cases) {
        if (c.value) ::setenv("VANTOR_SITEDIR", c.value, 1);
        else ::unsetenv("VANTOR_SITEDIR");
        EXPECT_EQ(SiteFolder(), c.folder) << (c.value ? c.value : "unset");
    }
}

// A name present in the site folder wins; otherwise the program folder's path is returned even
// when the file is missing there too. A .dll suffix in any case maps to .so, backslashes become
// slashes, an absolute name comes back as it is and an empty name stays empty.
TEST(SiteFolder, AFileIsTakenFromTheSiteFolderFirstAndBesideTheProgramSecond) {
    ScopedSiteFolder site;
    TempDir program;
    const std::string p = program.Path() + "/";
    const std::string s = site.Path() + "/";
    WriteFile(site.File("Client.ini"), "");
    WriteFile(program.File("Client.ini"), "");
    WriteFile(program.File("Shipped.ini"), "");
    WriteFile(site.File("dealer.so"), "");
    WriteFile(program.File("dealer.so"), "");
    WriteFile(program.File("vendor.so"), "");
    std::filesystem::create_directories(site.File("Reciept/PC"));
    WriteFile(site.File("Reciept/PC/own.txt"), "");
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"Client.ini", s + "Client.ini"},
        {"Shipped.ini", p + "Shipped.ini"},
        // Missing in both: the program folder's name, the place always used.
        {"Missing.ini", p + "Missing.ini"},
        {"dealer.dll", s + "dealer.so"},
        {"vendor.DLL", p + "vendor.so"},
        {"Reciept\\PC\\own.txt", s + "Reciept/PC/own.txt"},
        {"/etc/hostname", "/etc/hostname"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FindSiteFile(c.name, program.Path()), c.path) << c.name;

    const std::vector<std::string> folders{s, p};
    // The site folder comes first, then the program folder; when both are the same folder it is
    // listed once.
    EXPECT_EQ(platform::SiteFileFolders(program.Path()), folders);
    EXPECT_EQ(platform::SiteFileFolders(site.Path()), std::vector<std::string>{s});
}

}  // namespace
