#include "driver_host.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/support/test_files.h"

namespace driverlayer::test {
namespace {

std::mutex g_mutex;
std::vector<DriverCall> g_calls;
ProbeHook g_hook;

}  // namespace

std::vector<DriverCall> RecordedCalls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

std::vector<std::string> CallNames(const std::string& onlyCall) {
    std::vector<std::string> names;
    for (const DriverCall& c : RecordedCalls())
        if (onlyCall.empty() || c.call == onlyCall) names.push_back(c.file + ":" + c.call);
    return names;
}

void SetProbeHook(ProbeHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

void ResetProbe() {
    std::lock_guard lock(g_mutex);
    g_calls.clear();
    g_hook = nullptr;
}

void RecordMarker(const std::string& file, const std::string& what) {
    std::lock_guard lock(g_mutex);
    g_calls.push_back({file, what, {}});
}

bool IsLibraryLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return false;
    dlclose(handle);
    return true;
}

void DriverLayerTest::SetUp() {
    ResetProbe();
    support::testing::ResetLogState();
    folder_ = dir_.Path();
    ASSERT_FALSE(folder_.empty());
    ini_ = folder_ + "/Hubro.ini";
    log_ = folder_ + "/Hubro.log";
    support::SetLogParams(log_, 10000, "+o");
}

void DriverLayerTest::TearDown() {
    support::testing::ResetLogState();
    ResetProbe();
}

std::string DriverLayerTest::Install(const std::string& variant, const std::string& name) {
    std::string target = ProgramPath(name.empty() ? variant + ".so" : name);
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::filesystem::copy_file(std::string(ULX_TEST_DRIVER_DIR) + "/" + variant + ".so", target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
}

void DriverLayerTest::WriteIni(const std::string& text) { support_test::WriteFile(ini_, text); }

std::string DriverLayerTest::ReadIni() const { return support_test::ReadFile(ini_); }

std::vector<std::string> DriverLayerTest::LogLines(char category) const {
    std::vector<std::string> lines;
    // "YYYY-MM-DD HH:MM:SS-c-text"
    for (const std::string& line : support_test::ReadLines(log_))
        if (line.size() > 22 && line[20] == category && line[21] == '-') lines.push_back(line.substr(22));
    return lines;
}

}  // namespace driverlayer::test

// Called by the test drivers for every call they receive.
extern "C" __attribute__((visibility("default"))) int VantorUlxTestProbe(const char* file,
                                                                         const char* call, int argc,
                                                                         const char* const* argv,
                                                                         int answer) {
    using namespace driverlayer::test;
    DriverCall c{file ? file : "", call ? call : "", {}};
    for (int i = 0; i < argc; ++i) c.texts.push_back(argv[i] ? argv[i] : "(null)");
    ProbeHook hook;
    {
        std::lock_guard lock(g_mutex);
        g_calls.push_back(c);
        hook = g_hook;
    }
    // Outside the lock: a hook may block until the test lets it go.
    return hook ? hook(c, answer) : answer;
}
