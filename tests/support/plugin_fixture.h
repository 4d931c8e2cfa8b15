#pragma once

// A service plug-in in a program folder of the test's own, as the engine
// loads it: the plug-in files copied (a plug-in finds its INI file beside its
// real path), the shared libraries it needs linked beside them, and a runtime
// folder of the test's own, so that no engine of this machine is ever reached.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/dynlib/dynamic_library.h"
#include "tests/fixtures/test_files.h"

namespace support_test {

class PluginFolderFixture : public ::testing::Test {
protected:
    // Copies the files from the program folder of the build, links the libraries.
    void PrepareFolder(std::initializer_list<const char*> copies,
                       std::initializer_list<const char*> links) {
        namespace fs = std::filesystem;
        const std::string dist = VANTOR_DIST_DIR;
        for (const char* file : copies) {
            ASSERT_TRUE(fs::exists(dist + "/" + file)) << file;
            fs::copy_file(dist + "/" + file, dir_.File(file));
        }
        for (const char* lib : links) fs::create_symlink(dist + "/" + lib, dir_.File(lib));
        fs::create_directory(dir_.File("run"));
        ::setenv("VANTOR_RUNDIR", dir_.File("run").c_str(), 1);
    }
    void TearDown() override { Unload(); }

    bool Load(const std::string& file) {
        std::string error;
        library_ = platform::DynamicLibrary::Open(dir_.File(file), &error);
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

    TempDir dir_;
    std::unique_ptr<platform::DynamicLibrary> library_;
};

}  // namespace support_test
