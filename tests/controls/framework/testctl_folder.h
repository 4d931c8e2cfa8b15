// A temporary program folder holding copies of the test control libraries,
// and what TESTCTL.so recorded.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dynlib/dynamic_library.h"
#include "tests/fixtures/test_files.h"

namespace controls_test {

class CTestCtlFolder {
public:
    // Copies TESTCTL.so under each of the names.
    explicit CTestCtlFolder(const std::vector<std::string>& copies = {"TESTCTL.so"}) {
        for (const auto& name : copies) Add("TESTCTL.so", name);
    }
    void Add(const std::string& fixture, const std::string& name) const {
        std::filesystem::copy_file(std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/" + fixture,
                                   dir_.File(name));
    }
    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

private:
    support_test::TempDir dir_;
};

// The calls a loaded TESTCTL library recorded, one per entry; then a fresh start.
inline std::vector<std::string> TakeCalls(const std::string& libraryPath) {
    auto library = platform::DynamicLibrary::Open(libraryPath);
    if (!library) return {"(not loaded)"};
    library->Leak();  // the catalog keeps it loaded; this only looks it up
    std::vector<std::string> calls;
    const std::string text = library->SymbolAs<const char* (*)()>("TestCtlTakeCalls")();
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        calls.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return calls;
}

}  // namespace controls_test
