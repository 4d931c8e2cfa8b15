// The PLC and tank modules: each model's port settings in order with their
// value bytes and frame kinds, the solenoid tests, and the VTR310 that reads
// the VTR410's prompts.
#include "tools/faktoro/io_procedures.h"
#include "tools/faktoro/model_table.h"

#include "tests/tools/faktoro/faktoro_fixture.h"

namespace faktoro_test {
namespace {

// Splits the writes by port: a setting code's high byte is its port, so 0x0208 >> 8 = 2 lands in
// port 2. The writes keep the order the module heard them in.
std::vector<SettingWrite> OfPort(const std::vector<SettingWrite>& writes, int port) {
    std::vector<SettingWrite> out;
    for (const SettingWrite& w : writes)
        if (w.code >> 8 == port) out.push_back(w);
    return out;
}

// Each test here puts a single module on the bus. The module is added before StartEngine, as the
// fixture requires.
class IoProcedureTest : public FaktoroTest {
protected:
    sim::CSimModule& Run(const char* type, uint16_t address, faktoro::ModelProcedure procedure) {
        sim::ModuleConfig c;
        c.type = type;
        c.address = address;
        sim::CSimModule& m = bus.AddModule(c);
        StartEngine();
        // Written after the engine starts and before the procedure runs. The two DIO tables are
        // empty, and VTR410 gets one prompt row, which the VTR310 case reads as well.
        WriteLanguageFile(dir.File("lang.lan"),
                          {{"DIO310", {}}, {"DIO410", {}}, {"VTR410", {{"0100", "Tank"}}}});
        // The only key queued. The console's input is closed by default, so any read after this
        // Enter finds the input ended.
        console.Type("\n");
        procedure(tool, type, address);
        return m;
    }
};

TEST_F(IoProcedureTest, EachModelsPortSettingsInTheirOrder) {
    const std::vector<SettingWrite> dio410Port2{
        Write12(0x0200, 2), Write12(0x0201, 2), Write12(0x0202, 6), Write12(0x0203, 0xBDA3D70A),
        Write12(0x0204, 0x3F824DD3), Write12(0x0205, 0x3F800000), Write12(0x0206, 0x457A0000),
        Write12(0x0207, 0), Write24(0x0208, "Name2"), Write24(0x0209, "Part2"),
        Write12(0x0210, 0x3ECCCCCD), Write12(0x0211, 0x43FA0000), Write12(0x0212, 0x437A0000),
        Write12(0x0213, 1), Write12(0x0262, 0x3F800000),
        // the solenoid test: on, off, the mask again
        Write12(0x0201, 9), Write12(0x0201, 0), Write12(0x0201, 2)};
    sim::CSimModule& dio = Run("DIO410", 0x5000, faktoro::ProgramPlcTankModule);
    // OfPort leaves out the procedure's other ports, so this exact, ordered comparison covers port
    // 2 alone: its 15 settings, then the three solenoid writes to 0x0201.
    EXPECT_EQ(OfPort(SettingWrites(dio.Requests()), 2), dio410Port2);
    // The simulated module keeps the last value written to a code, so this reads back the final
    // 0x0262 write.
    EXPECT_EQ(dio.SettingNumber(0x0262), 0x3F800000u);
    const std::string out = console.Output();
    EXPECT_NE(out.find("  -> Geometry       = 1 m^2    -> GENERATING PROFILE -> OK\n\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  -> Downloading English for DIO410, wait ....\n  -> Programing DIO410 at "
                       "5000 to English \n\nPrograming Port1\n"),
              std::string::npos);
    EXPECT_NE(out.find("      Programing DIO410 done with no errors.     \n"), std::string::npos);
}

TEST_F(IoProcedureTest, TankSensorModuleNamesItsFluids) {
    sim::CSimModule& vtr = Run("VTR410", 0x8000, faktoro::ProgramTankSensorModule);
    const std::vector<SettingWrite> port4 = OfPort(SettingWrites(vtr.Requests()), 4);
    // An ASSERT, so the fixed indexes below are never out of range.
    ASSERT_EQ(port4.size(), 16u);  // 14 settings, then on and off
    EXPECT_EQ(port4[8], Write24(0x0408, "Fluid4"));
    EXPECT_EQ(port4[13], Write12(0x0462, 0x3F800000));
    EXPECT_EQ(port4[14], Write12(0x0401, 9));
    EXPECT_EQ(port4[15], Write12(0x0401, 13));
    const auto fluid = vtr.Setting(0x0408);
    ASSERT_TRUE(fluid);
    // A 24-byte write carries 16 value bytes, so "Fluid4" (6 bytes) is padded with 10 zero bytes.
    EXPECT_EQ(std::string(fluid->raw.begin(), fluid->raw.end()),
              std::string("Fluid4") + std::string(10, '\0'));
    EXPECT_NE(console.Output().find("  -> Fluid       = Fluid4   -> OK\n"), std::string::npos);
}

// The base models: four settings, the solenoid's values, the prompts' table.
struct BaseModel {
    const char* type;
    uint16_t address;
    faktoro::ModelProcedure procedure;
    // Port 1's setting writes, in the order expected, solenoid test included.
    std::vector<SettingWrite> port1;
    // Text the console transcript must contain somewhere.
    const char* download;
};

class BaseModelTest : public IoProcedureTest, public ::testing::WithParamInterface<BaseModel> {};

TEST_P(BaseModelTest, PortSettingsSolenoidAndPrompts) {
    const BaseModel& c = GetParam();
    sim::CSimModule& m = Run(c.type, c.address, c.procedure);
    EXPECT_EQ(OfPort(SettingWrites(m.Requests()), 1), c.port1);
    EXPECT_NE(console.Output().find(c.download), std::string::npos) << console.Output();
}

// Each case is named by its type, for example Models/BaseModelTest.DIO310.
INSTANTIATE_TEST_SUITE_P(
    Models, BaseModelTest,
    ::testing::Values(
        BaseModel{
            "DIO310",
            0x5000,
            faktoro::ProgramPlcModule,
            {Write12(0x0100, 1), Write12(0x0101, 2), Write24(0x0108, "Name1"),
             Write24(0x0109, "Part1"), Write12(0x0101, 9), Write12(0x0101, 0), Write12(0x0101, 2)},
            "Programing Host\nDownload English to DIO310 on address 5000\n  Wait ....\n  -> "
            "Programing DIO310 at 5000 to English \n\n"},
        // The VTR310 names itself but reads and names the VTR410's prompts.
        BaseModel{"VTR310",
                  0x8000,
                  faktoro::ProgramTankModule,
                  {Write12(0x0100, 1), Write12(0x0101, 13), Write24(0x0108, "Fluid1"),
                   Write24(0x0109, "Part1"), Write12(0x0101, 9), Write12(0x0101, 13)},
                  "Programing Host\n  -> Downloading English for VTR310, wait ....\n  -> "
                  "Programing VTR410 at 8000 to English [oooooooooooooooooooo]"}),
    [](const auto& info) { return std::string(info.param.type); });

}  // namespace
}  // namespace faktoro_test
