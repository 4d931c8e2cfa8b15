#pragma once

// Hubro.so in a program folder of the test's own, as the engine loads it: the
// plug-in copied, the shared libraries it needs beside it, its INI file next
// to it, and a runtime folder of the test's own, so that no engine of this
// machine is ever reached.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "hubro_test_support.h"
#include "platform/dynlib/dynamic_library.h"

namespace hubro_test {

class HubroPluginFixture : public ::testing::Test {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        const std::string dist = VANTOR_DIST_DIR;
        ASSERT_TRUE(fs::exists(dist + "/Hubro.so"));
        fs::copy_file(dist + "/Hubro.so", dir_.File("Hubro.so"));
        for (const char* lib : {"brand.so", "libvantor_platform.so", "libvantor_odbc.so"}) {
            fs::create_symlink(dist + "/" + lib, dir_.File(lib));
        }
        fs::create_directory(dir_.File("run"));
        ::setenv("VANTOR_RUNDIR", dir_.File("run").c_str(), 1);
        log_ = dir_.File("hubro.log");
    }
    void TearDown() override { Unload(); }

    void WriteIni(const std::string& extra = "") {
        WriteFile(dir_.File("Hubro.ini"),
                  "[Log]\nFileName=" + log_ + "\nMaxLines=500\nFlags=+c\n" + extra);
    }

    bool Load() {
        std::string error;
        library_ = platform::DynamicLibrary::Open(dir_.File("Hubro.so"), &error);
        EXPECT_NE(library_, nullptr) << error;
        return library_ != nullptr;
    }
    void Unload() { library_.reset(); }
    template <typename F>
    F* Fn(const char* name) {
        F* fn = library_ ? library_->SymbolAs<F*>(name) : nullptr;
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    // The plug-in's log, as far as it was written.
    std::vector<std::string> Log() const { return LogBodies(log_); }

    TempDir dir_;
    std::string log_;
    std::unique_ptr<platform::DynamicLibrary> library_;
};

}  // namespace hubro_test
