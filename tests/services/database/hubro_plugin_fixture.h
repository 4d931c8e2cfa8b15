#pragma once

// Hubro.so in a program folder of the test's own, as the engine loads it,
// with its INI file next to it.

#include <string>
#include <vector>

#include "hubro_test_support.h"
#include "tests/support/plugin_fixture.h"

namespace hubro_test {

class HubroPluginFixture : public support_test::PluginFolderFixture {
protected:
    void SetUp() override {
        PrepareFolder({"Hubro.so"}, {"brand.so", "libvantor_platform.so", "libvantor_odbc.so"});
        log_ = dir_.File("hubro.log");
    }

    void WriteIni(const std::string& extra = "") {
        WriteFile(dir_.File("Hubro.ini"),
                  "[Log]\nFileName=" + log_ + "\nMaxLines=500\nFlags=+c\n" + extra);
    }
    bool Load() { return PluginFolderFixture::Load("Hubro.so"); }
    // The plug-in's log, as far as it was written.
    std::vector<std::string> Log() const { return LogBodies(log_); }

    std::string log_;
};

}  // namespace hubro_test
