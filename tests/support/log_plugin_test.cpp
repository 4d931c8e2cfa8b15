// A program and a plug-in it loads each link the support library: each keeps
// its own log file, flags, INI file and version, and the plug-in's queued
// asynchronous lines are written before it unloads.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"

namespace {

using support_test::LogBodies;
using support_test::ReadFile;
using support_test::TempDir;
using support_test::ThreadCount;
using support_test::WriteFile;

const std::string kBuiltPlugin = std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/logplugin.so";

// One loaded copy of the test plug-in.
class Plugin {
public:
    // Resolves every symbol at load and keeps them local, so they are not offered to later loads.
    // A failed load leaves handle_ null and records a test failure.
    explicit Plugin(const std::string& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << ::dlerror();
    }
    ~Plugin() { Unload(); }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool Loaded() const { return handle_ != nullptr; }
    // Clearing handle_ lets the destructor run Unload again after an explicit unload without a
    // second dlclose.
    void Unload() {
        if (handle_) ::dlclose(handle_);
        handle_ = nullptr;
    }

    // Looks up a symbol and casts it to function type F. With no handle or no symbol it records a
    // failure and returns null.
    template <typename F>
    F* Fn(const char* name) {
        void* sym = handle_ ? ::dlsym(handle_, name) : nullptr;
        EXPECT_NE(sym, nullptr) << name;
        return reinterpret_cast<F*>(sym);
    }

    // Calls an exported int(char*, int) function with a 1024-byte buffer and returns what it
    // wrote, or the empty text when the symbol is missing.
    std::string Text(const char* name) {
        char buffer[1024] = "";
        if (auto* fn = Fn<int(char*, int)>(name)) fn(buffer, sizeof buffer);
        return buffer;
    }

private:
    void* handle_;
};

class LogPluginTest : public ::testing::Test {
protected:
    // Clears the program's own log settings so lines from earlier tests cannot reach this test's
    // files.
    void SetUp() override {
        support::testing::ResetLogState();
        ASSERT_TRUE(std::filesystem::exists(kBuiltPlugin)) << kBuiltPlugin;
    }
    void TearDown() override { support::testing::ResetLogState(); }

    // Copies the plug-in into the test's folder, with its own INI file beside it.
    std::string InstallPlugin(const std::string& relativePath, const std::string& iniText) {
        std::filesystem::path target = dir_.File(relativePath);
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(kBuiltPlugin, target);
        // replace_extension changes target itself, which is why the return value rebuilds the
        // plug-in path. A name with no extension, such as "x.y/logplugin", gets ".ini" appended.
        if (!iniText.empty()) WriteFile(target.replace_extension(".ini").string(), iniText);
        return dir_.File(relativePath);
    }

    TempDir dir_;
};

TEST_F(LogPluginTest, ProgramAndPluginKeepSeparateLogs) {
    const std::string programLog = dir_.File("program.log");
    const std::string pluginLog = dir_.File("plugin.log");
    std::string path = InstallPlugin("plugins/logplugin.so",
                                     "[Log]\nFileName=" + pluginLog + "\nMaxLines=30\nFlags=+b -X\n");
    // The program logs to its own file with only 'a' among the lower-case letters on, while the
    // plug-in's INI turns 'b' on and 'X' off.
    support::SetLogParams(programLog, 50, "+a");

    Plugin plugin(path);
    ASSERT_TRUE(plugin.Loaded());
    plugin.Fn<void()>("LogPluginStart")();
    auto write = plugin.Fn<void(char, const char*)>("LogPluginWrite");
    write('a', "plugin a");
    write('b', "plugin b");
    write('X', "plugin X");
    support::LogWrite('a', "program a");
    support::LogWrite('b', "program b");
    support::LogWrite('X', "program X");
    EXPECT_EQ(plugin.Text("LogPluginFlags"), "+b-X");
    EXPECT_EQ(support::GetLogSettings().flags, "+a");
    plugin.Fn<void()>("LogPluginStop")();

    // Each side applies only its own flags: the program drops 'b' and keeps upper-case 'X', and
    // the plug-in drops 'a' and 'X'.
    EXPECT_EQ(LogBodies(programLog), (std::vector<std::string>{"a-program a", "X-program X"}));
    // The start writes the loaded line (canonical path, stamped version 2.05, stored flags, line
    // limit) and the OS line; the stop adds the unloaded line.
    std::vector<std::string> plugin_lines = LogBodies(pluginLog);
    ASSERT_EQ(plugin_lines.size(), 4u);
    const std::string canonical = std::filesystem::canonical(path).string();
    EXPECT_EQ(plugin_lines[0].rfind(".-" + canonical + " is loaded at [0x", 0), 0u) << plugin_lines[0];
    EXPECT_NE(plugin_lines[0].find("] v[2.05] logflags[+b-X] maxlines[30]"), std::string::npos) << plugin_lines[0];
    EXPECT_EQ(plugin_lines[1].rfind(".-OS: Linux Platform os[", 0), 0u);
    EXPECT_EQ(plugin_lines[2], "b-plugin b");
    EXPECT_EQ(plugin_lines[3], ".-" + canonical + " is unloaded");
}

TEST_F(LogPluginTest, QueuedAsyncLinesAreWrittenWhenThePluginUnloads) {
    const std::string pluginLog = dir_.File("plugin.log");
    std::string path = InstallPlugin("logplugin.so", "[Log]\nFileName=" + pluginLog + "\nMaxLines=100000\n");
    const size_t threadsBefore = ThreadCount();
    constexpr int kLines = 2000;
    {
        Plugin plugin(path);
        ASSERT_TRUE(plugin.Loaded());
        plugin.Fn<void()>("LogPluginStart")();
        plugin.Fn<void(char, const char*, int)>("LogPluginWriteAsync")('Q', "queued", kLines);
        // Unloaded at once, with lines still queued.
    }
    // With RTLD_NOLOAD, dlopen returns null for a library that is not loaded, so this shows the
    // plug-in left the process. The thread count shows no thread of it remains.
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the plug-in stayed loaded";
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a thread of the plug-in outlived it";

    std::vector<std::string> bodies = LogBodies(pluginLog);
    // Every queued line must be in the file, in call order, after the two start lines.
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kLines) + 2);  // loaded line and OS line first
    for (int i = 0; i < kLines; ++i) ASSERT_EQ(bodies[i + 2], "Q-queued " + std::to_string(i));
}

struct IniPathCase {
    const char* installAs;
    const char* expectedIni;
};
void PrintTo(const IniPathCase& c, std::ostream* os) { *os << support_test::CaseName(c.installAs); }

class PluginIniPathTest : public LogPluginTest, public ::testing::WithParamInterface<IniPathCase> {};

TEST_P(PluginIniPathTest, OwnIniFileIsNamedAfterThePlugin) {
    std::string path = InstallPlugin(GetParam().installAs, "");
    Plugin plugin(path);
    ASSERT_TRUE(plugin.Loaded());
    // The INI file sits in the plug-in's own folder and takes its file name with only the last
    // extension replaced. So "log.plugin.so" gives "log.plugin.ini", and a dot in a folder name is
    // left alone.
    std::string expected = std::filesystem::canonical(std::filesystem::path(path).parent_path()).string() + "/" +
                           GetParam().expectedIni;
    EXPECT_EQ(plugin.Text("LogPluginIniPath"), expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PluginIniPathTest,
                         ::testing::Values(IniPathCase{"logplugin.so", "logplugin.ini"},
                                           IniPathCase{"x.y/logplugin.so", "logplugin.ini"},
                                           IniPathCase{"x.y/logplugin", "logplugin.ini"},
                                           IniPathCase{"v-2.1/log.plugin.so", "log.plugin.ini"}));

TEST_F(LogPluginTest, PluginFormatsTemplatesFromItsOwnIni) {
    std::string path = InstallPlugin("logplugin.so", "[SQL]\nSelect=SELECT * FROM T WHERE N=%5.5@01\n");
    Plugin plugin(path);
    ASSERT_TRUE(plugin.Loaded());
    auto format = plugin.Fn<int(const char*, const char*, const char*, int, char*, int)>("LogPluginFormatIni");
    char out[256] = "";
    EXPECT_GE(format("SQL", "Select", "unused", 42, out, sizeof out), 0);
    // With argument 42, the field %5.5@01 gives the first argument padded to five digits: "00042".
    EXPECT_STREQ(out, "SELECT * FROM T WHERE N=00042");
    EXPECT_GE(format("SQL", "Missing", "default %@01", 7, out, sizeof out), 0);
    EXPECT_STREQ(out, "default 7");
    // An ordinal with no matching argument gives -1 and leaves the error description in the output
    // buffer.
    EXPECT_EQ(format("SQL", "Missing", "bad %@02", 7, out, sizeof out), -1);
    EXPECT_STREQ(out, "f[ExtFormat] t[Ordinal does not exist in this context] @[02]");
}

TEST_F(LogPluginTest, PluginReadsItsOwnVersion) {
    std::string path = InstallPlugin("logplugin.so", "");
    Plugin plugin(path);
    ASSERT_TRUE(plugin.Loaded());
    EXPECT_EQ(plugin.Text("LogPluginVersion"), "2.05");
}

}  // namespace
