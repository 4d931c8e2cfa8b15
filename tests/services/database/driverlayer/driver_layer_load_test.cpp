// Loading, checking, refusing, reloading and saving dealer-system drivers.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "driver_host.h"
#include "platform/fs/paths.h"
#include "services/database/driverlayer/driver_layer.h"
#include "support/module_paths.h"
#include "support/msg_error.h"
#include "tests/fixtures/site_folder.h"

namespace driverlayer::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kNotADriver = "f[Create ULX] t[This is NOT an ULX1 file]";
constexpr const char* kCannotLoad = "f[Create ULX] t[Could not load the file]";

// The text LoadDriver throws, "" when it loads.
std::string LoadError(CDriverLayer& layer, const char* file) {
    try {
        layer.LoadDriver(file);
        return "";
    } catch (const support::MsgError& e) {
        return e.Text();
    }
}

TEST_F(DriverLayerTest, LoadChecksExportsAndApiLevel) {
    struct Case {
        const char* variant;  // installed as "<variant>.so"; nullptr: nothing installed
        const char* file;     // the text given to LoadDriver
        const char* error;    // "" when it loads
        int apiLevel;
        std::vector<std::string> calls;  // the driver's calls while loading
    } cases[] = {
        {"ulx_api100", "ulx_api100.so", "", 100, {"ExecuteService"}},
        // GetAPIVersion without ForwardTransaction2 is not asked.
        {"ulx_api101", "ulx_api101.so", "", 101, {"ExecuteService"}},
        {"ulx_api101v", "ulx_api101v.so", "", 101, {"ExecuteService", "GetAPIVersion"}},
        {"ulx_accept", "ulx_accept.so", "", 102, {"ExecuteService", "GetAPIVersion"}},
        {"ulx_api103", "ulx_api103.so", "", 103, {"ExecuteService", "GetAPIVersion"}},
        // A level of 102 is not asked without ForwardTransaction2.
        {"ulx_api102_noft2", "ulx_api102_noft2.so", "", 100, {"ExecuteService"}},
        {"ulx_recorder", "ulx_recorder.DLL", "", 102, {"ExecuteService", "GetAPIVersion"}},
        {"ulx_nostart", "ulx_nostart.so", kNotADriver, 0, {"ExecuteService"}},
        // A required export missing: ExecuteService is not even called.
        {"ulx_no_executeservice", "ulx_no_executeservice.so", kNotADriver, 0, {}},
        {"ulx_no_stopservice", "ulx_no_stopservice.so", kNotADriver, 0, {}},
        {"ulx_no_getservicename", "ulx_no_getservicename.so", kNotADriver, 0, {}},
        {"ulx_no_forwardtransaction", "ulx_no_forwardtransaction.so", kNotADriver, 0, {}},
        {"ulx_no_isjobnovalid", "ulx_no_isjobnovalid.so", kNotADriver, 0, {}},
        {nullptr, "missing.so", kCannotLoad, 0, {}},
        {nullptr, "", kCannotLoad, 0, {}},
        // On the library search path, but not in the program folder.
        {nullptr, "libm.so.6", kCannotLoad, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ResetProbe();
        std::string path = c.variant ? Install(c.variant) : "";
        {
            CDriverLayer layer(ini_, folder_);
            EXPECT_EQ(LoadError(layer, c.file), c.error);
            std::vector<std::string> calls;
            for (const DriverCall& call : RecordedCalls()) calls.push_back(call.call);
            EXPECT_EQ(calls, c.calls);
            if (*c.error) {
                EXPECT_THAT(layer.Drivers(), IsEmpty());
                if (!path.empty()) {
                    EXPECT_FALSE(IsLibraryLoaded(path));
                }
                continue;
            }
            ASSERT_EQ(layer.Drivers().size(), 1u);
            EXPECT_EQ(layer.Drivers()[0]->GetApiLevel(), c.apiLevel);
            EXPECT_EQ(layer.Drivers()[0]->GetFile(), c.file);  // as written
            EXPECT_TRUE(IsLibraryLoaded(path));
        }
        // The layer's end stops the driver and releases it.
        EXPECT_THAT(CallNames("StopService"),
                    ElementsAre(std::string(c.variant) + ".so:StopService"));
        EXPECT_FALSE(IsLibraryLoaded(path));
    }
    EXPECT_THAT(CallNames("SetCallback"), IsEmpty());
}

TEST_F(DriverLayerTest, LoadRefusesAFileThatIsNotALibraryAndANullName) {
    std::ofstream(ProgramPath("text.so")) << "not a library\n";
    CDriverLayer layer(ini_, folder_);
    EXPECT_EQ(LoadError(layer, "text.so"), kCannotLoad);
    EXPECT_EQ(LoadError(layer, nullptr), "f[Create ULX] t[Null file pointer]");
    EXPECT_THAT(layer.Drivers(), IsEmpty());
}

TEST_F(DriverLayerTest, NamesResolveInTheProgramFolderAndKeepTheirText) {
    Install("ulx_accept", "sub/first.so");
    std::string absolute = Install("ulx_refuse", "elsewhere/second.so");
    Install("ulx_api100", "third.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("sub\\first.dll");  // Windows folder sign, ".dll" finds ".so"
    layer.LoadDriver(absolute.c_str());
    // The case of a file name counts in the program folder.
    EXPECT_EQ(LoadError(layer, "Third.dll"), kCannotLoad);
    ASSERT_EQ(layer.Drivers().size(), 2u);
    EXPECT_EQ(layer.Drivers()[0]->GetFile(), "sub\\first.dll");
    EXPECT_EQ(layer.Drivers()[1]->GetFile(), absolute);
}

// A site's driver lies in the site folder (read-only program folder when installed): a
// name found there is loaded from there, else from the program folder.
TEST_F(DriverLayerTest, ASiteDriverIsLoadedFromTheSiteFolderFirst) {
    support_test::ScopedSiteFolder site;
    Install("ulx_api100", "dealer.so");
    std::filesystem::copy_file(TestDriverPath("ulx_accept"), site.File("dealer.so"));
    Install("ulx_api103", "shipped.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("dealer.dll");
    layer.LoadDriver("shipped.so");
    ASSERT_EQ(layer.Drivers().size(), 2u);
    EXPECT_EQ(layer.Drivers()[0]->GetApiLevel(), 102);  // the site's
    EXPECT_EQ(layer.Drivers()[0]->GetFile(), "dealer.dll");
    EXPECT_EQ(layer.Drivers()[1]->GetApiLevel(), 103);  // the program folder's
    EXPECT_TRUE(IsLibraryLoaded(site.File("dealer.so")));
    EXPECT_FALSE(IsLibraryLoaded(ProgramPath("dealer.so")));
}

// A driver's cache "<driver>.$$$" beside the library's real file is made at load, for the
// group (0660 whatever the umask), before the driver's own code runs, so that whoever loads
// the driver first cannot shut the others out of it. A driver that refuses to start, by 0 or
// a throw, leaves no trace: the cache its load made goes again while it is empty.
TEST_F(DriverLayerTest, LoadMakesTheDriversCacheForTheGroupAndARefusalTakesItAway) {
    struct Case {
        const char* name;
        const char* variant;
        int start;     // what ExecuteService does: -1 the driver's own answer, 0, 1, 2 throws
        bool before;   // a cache is there before the load
        bool written;  // ExecuteService writes to the cache
        bool loads;
        bool cacheAfter;
    } cases[] = {
        {"a driver that starts", "ulx_accept", -1, false, false, true, true},
        {"a driver that refuses", "ulx_nostart", -1, false, false, false, false},
        {"a driver that throws", "ulx_accept", 2, false, false, false, false},
        {"a refusal after writing to it", "ulx_accept", 0, false, true, false, true},
        {"a refusal with a cache there before", "ulx_nostart", -1, true, false, false, true},
        {"no driver: ExecuteService missing", "ulx_no_executeservice", -1, false, false, false,
         false},
    };
    const mode_t umask = ::umask(0077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetProbe();
        // Reached through a link in the program folder: the cache lies beside the real file.
        const std::string real = Install(c.variant, "site/Dealer.so");
        const std::string cache = ProgramPath("site/Dealer.$$$");
        ::unlink(ProgramPath("Dealer.so").c_str());
        ASSERT_EQ(::symlink(real.c_str(), ProgramPath("Dealer.so").c_str()), 0);
        ::unlink(cache.c_str());
        if (c.before) support_test::WriteFile(cache, "");
        bool madeBeforeStart = false;
        SetProbeHook([&](const DriverCall& call, int own) -> int {
            if (call.call != "ExecuteService") return own;
            madeBeforeStart = ::access(cache.c_str(), F_OK) == 0;
            if (c.written) support_test::WriteFile(cache, "1,J1\r\n");
            if (c.start == 2) throw std::runtime_error("no dealer system");
            return c.start < 0 ? own : c.start;
        });
        {
            CDriverLayer layer(ini_, folder_);
            EXPECT_EQ(LoadError(layer, "Dealer.so").empty(), c.loads);
            if (std::string(c.variant) != "ulx_no_executeservice") {
                EXPECT_TRUE(madeBeforeStart);
            }
            struct stat st {};
            ASSERT_EQ(::stat(cache.c_str(), &st) == 0, c.cacheAfter);
            if (c.loads) {
                EXPECT_EQ(st.st_mode & 07777, 0660u);
                EXPECT_EQ(st.st_size, 0);
            }
        }
        EXPECT_EQ(::access(cache.c_str(), F_OK) == 0, c.cacheAfter);  // the stop keeps it
    }
    ::umask(umask);
    for (const std::string& line : LogLines('*')) {
        EXPECT_FALSE(line.starts_with("Cache:")) << line;
    }
}

TEST_F(DriverLayerTest, TheSameTextInAnotherCaseIsAlreadyLoaded) {
    Install("ulx_accept");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("ulx_accept.so");
    EXPECT_EQ(LoadError(layer, "ULX_ACCEPT.SO"), "f[Create ULX] t[ULX already loaded]");
    EXPECT_EQ(layer.FindDriverByFile("Ulx_Accept.So"), layer.Drivers()[0]);
    EXPECT_EQ(layer.FindDriverByFile("ulx_accept"), nullptr);
    EXPECT_THAT(CallNames("ExecuteService"), ElementsAre("ulx_accept.so:ExecuteService"));
}

TEST_F(DriverLayerTest, TheDefaultProgramFolderIsThePrograms) {
    // The test program's folder holds the built drivers under fixtures/drivers.
    CDriverLayer layer(ini_, platform::ExecutableDir());
    layer.LoadDriver("fixtures/drivers/ulx_accept.so");
    EXPECT_EQ(layer.Drivers().size(), 1u);
    EXPECT_EQ(ServiceDriverLayer().IniPath(), support::GetModuleIniPath());
    EXPECT_EQ(ServiceDriverLayer().ProgramFolder(), platform::ExecutableDir());
}

TEST_F(DriverLayerTest, ReloadStartsListedDriversInOrderAndLogs) {
    for (const char* name : {"alpha.so", "beta.so", "gamma.so"}) Install("ulx_recorder", name);
    Install("ulx_nostart", "nostart.so");
    WriteIni("[ULX]\nULX=alpha.so;beta.so;nostart.so;ALPHA.so;missing.dll;gamma.so;\n");
    CDriverLayer layer(ini_, folder_);
    layer.ReloadDrivers();

    EXPECT_THAT(CallNames("ExecuteService"),
                ElementsAre("alpha.so:ExecuteService", "beta.so:ExecuteService",
                            "nostart.so:ExecuteService", "gamma.so:ExecuteService"));
    std::vector<std::string> files;
    for (const DriverInfo& row : layer.GetDriverList()) files.push_back(row.file);
    EXPECT_THAT(files, ElementsAre("alpha.so", "beta.so", "gamma.so"));
    EXPECT_THAT(
        LogLines('o'),
        ElementsAre("Ulx: Starting -- file[alpha.so] id[Recording ULX [alpha.so]] api[102]",
                    "Ulx: Starting -- file[beta.so] id[Recording ULX [beta.so]] api[102]",
                    "Ulx: Starting -- file[gamma.so] id[Recording ULX [gamma.so]] api[102]"));
    EXPECT_THAT(LogLines('*'),
                ElementsAre("Ulx: Could not start [nostart.so] -> " + std::string(kNotADriver),
                            "Ulx: Could not start [missing.dll] -> " + std::string(kCannotLoad)));
}

TEST_F(DriverLayerTest, ReloadPicksUpAChangedList) {
    for (const char* name : {"alpha.so", "beta.so", "gamma.so", "delta.so"})
        Install("ulx_recorder", name);
    WriteIni("[ULX]\nULX=alpha.so;beta.so;gamma.so\n");
    CDriverLayer layer(ini_, folder_);
    layer.ReloadDrivers();
    ResetProbe();

    WriteIni("[ULX]\nULX=delta.so;GAMMA.SO;alpha.so\n");
    layer.ReloadDrivers();
    // beta stops; alpha and gamma go on without a second start; delta starts
    // and joins at the end of the list.
    EXPECT_THAT(CallNames(), ElementsAre("delta.so:ExecuteService", "delta.so:GetAPIVersion",
                                         "delta.so:GetServiceName", "beta.so:StopService"));
    EXPECT_FALSE(IsLibraryLoaded(ProgramPath("beta.so")));
    std::vector<std::string> files;
    for (const auto& d : layer.Drivers()) files.push_back(d->GetFile());
    EXPECT_THAT(files, ElementsAre("alpha.so", "gamma.so", "delta.so"));

    layer.SaveDriverList();
    EXPECT_EQ(ReadIni(), "[ULX]\nULX=alpha.so;gamma.so;delta.so\n");

    ResetProbe();
    WriteIni("");
    layer.ReloadDrivers();  // no key: nothing listed
    EXPECT_THAT(CallNames(), ElementsAre("alpha.so:StopService", "gamma.so:StopService",
                                         "delta.so:StopService"));
    layer.SaveDriverList();
    EXPECT_EQ(ReadIni(), "[ULX]\nULX=\n");
}

TEST_F(DriverLayerTest, ALongListIsReadWhole) {
    // Written by SaveDriverList from absolute paths, a list may be long; its
    // last item must not come back cut.
    std::string deep = "d";
    for (char c : {'v', 'w', 'x', 'y', 'z'}) deep += "/" + std::string(200, c);
    std::string path = Install("ulx_accept", deep + "/last.so");
    Install("ulx_refuse", "first.so");
    WriteIni("[ULX]\nULX=first.so;" + path + "\n");
    CDriverLayer layer(ini_, folder_);
    layer.ReloadDrivers();
    ASSERT_EQ(layer.Drivers().size(), 2u);
    EXPECT_EQ(layer.Drivers()[1]->GetFile(), path);
}

TEST_F(DriverLayerTest, UnloadStopsAndReleasesOneOrAll) {
    std::string a = Install("ulx_recorder", "a.so");
    std::string b = Install("ulx_recorder", "b.so");
    std::string c = Install("ulx_recorder", "c.so");
    CDriverLayer layer(ini_, folder_);
    for (const char* f : {"a.so", "b.so", "c.so"}) layer.LoadDriver(f);
    ResetProbe();

    EXPECT_TRUE(layer.UnloadDriver("B.so"));
    EXPECT_FALSE(layer.UnloadDriver("b.so"));
    EXPECT_FALSE(IsLibraryLoaded(b));
    EXPECT_TRUE(IsLibraryLoaded(a));
    layer.UnloadAllDrivers();
    EXPECT_THAT(CallNames(),
                ElementsAre("b.so:StopService", "a.so:StopService", "c.so:StopService"));
    EXPECT_FALSE(IsLibraryLoaded(a));
    EXPECT_FALSE(IsLibraryLoaded(c));
    EXPECT_THAT(layer.Drivers(), IsEmpty());
    // A reload after the stop loads again, with a new start.
    WriteIni("[ULX]\nULX=b.so\n");
    layer.ReloadDrivers();
    EXPECT_THAT(CallNames("ExecuteService"), ElementsAre("b.so:ExecuteService"));
}

TEST_F(DriverLayerTest, ListRowsAndProperties) {
    Install("ulx_recorder", "rec.so");
    Install("ulx_api101", "old.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("rec.so");
    layer.LoadDriver("old.so");
    std::vector<DriverInfo> rows = layer.GetDriverList();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "Recording ULX [rec.so]");
    EXPECT_EQ(rows[0].file, "rec.so");
    EXPECT_EQ(rows[0].apiLevel, 102);
    EXPECT_TRUE(rows[0].hasProperties);
    EXPECT_EQ(rows[1].name, "Level 101 ULX [old.so]");
    EXPECT_EQ(rows[1].apiLevel, 101);
    EXPECT_FALSE(rows[1].hasProperties);
    EXPECT_NE(rows[0].instance, rows[1].instance);
    EXPECT_EQ(rows[0].instance.find_first_not_of("0123456789abcdef"), std::string::npos);

    EXPECT_EQ(layer.ShowProperties("REC.so"), 7);
    EXPECT_EQ(layer.ShowProperties("old.so"), 0);
    EXPECT_EQ(layer.ShowProperties("none.so"), 0);
    EXPECT_THAT(CallNames("Properties"), ElementsAre("rec.so:Properties"));
}

TEST_F(DriverLayerTest, UsePartnoIsReadInCNotation) {
    struct Case {
        const char* ini;
        bool on;
    } cases[] = {
        {"", false},
        {"[ULX]\nUsePartno=0\n", false},
        {"[ULX]\nUsePartno=1\n", true},
        {"[ULX]\nUsePartno=0x10\n", true},
        {"[ULX]\nUsePartno=abc\n", false},
        {"[ulx]\nusepartno= 2 \n", true},
    };
    CDriverLayer layer(ini_, folder_);
    for (const Case& c : cases) {
        WriteIni(c.ini);
        EXPECT_EQ(layer.ReadUsePartno(), c.on) << c.ini;
    }
}

}  // namespace
}  // namespace driverlayer::test
