// A test program whose one case passes or fails as its first argument says
// ("pass" or "fail"), after it has made a program folder with a log, started
// the bus simulator in it and begun a dispense; it prints the folder's path
// first. The evidence test runs it to see what each outcome leaves behind.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "tests/engine/app/engine_process.h"

namespace {

bool g_fail = false;

TEST(FailedTestEvidence, LeavesWhatItsOutcomeSays) {
    engine_test::ProgramFolder folder;
    std::cout << "folder " << folder.Path() << std::endl;
    support_test::WriteFile(folder.File("engine.log"), "first engine line\nlast engine line\n");
    support_test::WriteFile(folder.File("hubro.log"), "last service line\n");
    engine_test::BusSimulator bus(folder.Path());
    ASSERT_FALSE(bus.PortsValue().empty()) << bus.Output();
    ASSERT_EQ(bus.Control("dispense reel1"), "dispense reel1 started");
    EXPECT_FALSE(g_fail) << "failed on purpose";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    g_fail = argc > 1 && std::string(argv[1]) == "fail";
    return RUN_ALL_TESTS();
}
