// One whole run of each model family from the reset button, byte for byte
// against its golden transcript (beeps, progress bars and backspaces included).
#include "tests/tools/faktoro/faktoro_fixture.h"
#include "tools/faktoro/factory_tool.h"

namespace faktoro_test {
namespace {

struct GoldenRun {
    const char* type;
    const char* keys;
    const char* golden;
};

class ModelGoldenTest : public FaktoroTest, public ::testing::WithParamInterface<GoldenRun> {};

TEST_P(ModelGoldenTest, FromTheResetButton) {
    const GoldenRun& run = GetParam();
    sim::ModuleConfig c;
    c.type = run.type;
    c.address = 0x0100;  // away from every default address
    c.clock = 86400 * 365;
    bus.AddModule(c).HoldInReset(true);
    StartEngine();
    const std::string table = run.type == std::string("VTR310") ? "VTR410" : run.type;
    WriteLanguageFile(dir.File("lang.lan"), {{table, {{"0100", "Welcome"}, {"0110", "Volume"}}}});
    console.Type(run.keys);
    faktoro::CFactoryTool factory(tool);
    factory.HandleNewModule();
    ExpectGolden(run.golden, console.Output());
}

INSTANTIATE_TEST_SUITE_P(Families, ModelGoldenTest,
                         ::testing::Values(GoldenRun{"NUM310", "", "num310.txt"},
                                           GoldenRun{"NUM311", "\n", "num311.txt"},
                                           GoldenRun{"KVNX310", "\n", "kvnx310.txt"},
                                           GoldenRun{"DIO410", "\n", "dio410.txt"},
                                           GoldenRun{"VTR310", "\n", "vtr310.txt"},
                                           GoldenRun{"QA410", "", "qa410.txt"}),
                         [](const auto& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace faktoro_test
