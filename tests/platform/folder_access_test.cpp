// Where Save and Export dialogs start: the offered place when a file can be made there,
// else the user's home folder.

#include "platform/fs/folder_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/fixtures/test_files.h"

namespace {

using platform::SaveStartPath;

class SaveStartPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("HOME")) oldHome_ = old;
        ::setenv("HOME", home.Path().c_str(), 1);
    }
    void TearDown() override {
        if (oldHome_) ::setenv("HOME", oldHome_->c_str(), 1);
        else ::unsetenv("HOME");
    }

    support_test::TempDir home, program;
    std::optional<std::string> oldHome_;
};

TEST_F(SaveStartPathTest, AWritablePlaceIsKeptAnUnusableOneBecomesTheHomeFolder) {
    // A folder that cannot take a new file, whoever runs the test (root writes anywhere
    // but into a folder that is not there, as an installed program folder is read-only).
    const std::string closed = program.File("gone");
    const std::string h = home.Path();
    const struct {
        std::string suggested;
        std::string folder;
        std::string start;
    } cases[] = {
        {"", program.Path(), program.Path()},
        {"", program.Path() + "/", program.Path()},
        {"Stock.pdf", program.Path(), program.File("Stock.pdf")},
        {program.File("layout.vdl"), "", program.File("layout.vdl")},
        {"", closed, h},
        {"Stock.pdf", closed, h + "/Stock.pdf"},
        {closed + "/layout.vdl", program.Path(), h + "/layout.vdl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaveStartPath(c.suggested, c.folder), c.start) << c.suggested << " in " << c.folder;
}

}  // namespace
