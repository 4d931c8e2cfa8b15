/*
 * Tests how serial port names map to device paths through the [Ports] section of an INI file
 * written in SetUp, and which defaults apply to names not listed. ResolvePortDevice gives an empty
 * optional for names it cannot resolve, otherwise a device and a CTS channel path that may be
 * empty; OpenSerialPort returns nullptr and puts its reason in the error string.
 */
#include "platform/serial/port_map.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/fixtures/test_files.h"

namespace {

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ini_ = dir_ + "/Vantoris.ini";
        // The entries cover a lowercase key with spaces and quotes, a space-padded value with an
        // uppercase option name, an empty device, an unknown option and a name that is no COM
        // port.
        std::ofstream(ini_) << "[Ports]\n"
                               "COM1=/dev/ttyUSB0\n"
                               "com2 = \"/dev/pts/7;cts=/run/x/cts\"\n"
                               "COM4=/dev/pts/9 ; CTS = /tmp/c \n"
                               "COM5=;cts=/tmp/c\n"
                               "COM6=/dev/x;speed=9600\n"
                               "KXD2=/dev/custom-kxd\n";
    }
    support_test::TempDir temp_{"portmap"};
    const std::string dir_ = temp_.Path();
    std::string ini_;
};

TEST_F(PortMapTest, NamesResolveThroughThePortsSectionOrTheirDefaults) {
    // Listed names take the file's device; an unlisted COMn takes /dev/ttyS(n-1), so COM3 gives
    // /dev/ttyS2 and COM10 gives /dev/ttyS9. Case and one trailing colon do not matter.
    struct Case {
        const char* name;
        const char* device;  // nullptr: not resolvable
        const char* cts;
    } cases[] = {
        {"COM1", "/dev/ttyUSB0", ""},
        {"com1:", "/dev/ttyUSB0", ""},
        {"COM2", "/dev/pts/7", "/run/x/cts"},
        {"COM3", "/dev/ttyS2", ""},
        {"COM4", "/dev/pts/9", "/tmp/c"},
        {"COM10", "/dev/ttyS9", ""},
        {"LPT1", "/dev/lp0", ""},
        {"KXD1", "/dev/kxd1", ""},
        {"kxd2", "/dev/custom-kxd", ""},
        {"COM5", nullptr, nullptr},  // no device in the value
        {"COM6", nullptr, nullptr},  // unknown option
        {"COM0", nullptr, nullptr},
        {"COM01", nullptr, nullptr},
        {"COM", nullptr, nullptr},
        {"COM1::", nullptr, nullptr},
        {"COMX", nullptr, nullptr},
        {"KXD12", nullptr, nullptr},  // the driver port cuts its name to four characters itself
        {"CO", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"/dev/ttyS0", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dev = platform::ResolvePortDevice(c.name, ini_);
        if (!c.device) {
            EXPECT_FALSE(dev.has_value());
            continue;
        }
        ASSERT_TRUE(dev.has_value());
        EXPECT_EQ(dev->device, c.device);
        EXPECT_EQ(dev->ctsChannel, c.cts);
    }
}

TEST_F(PortMapTest, OpeningANameThatIsNoSerialPortFailsWithAReason) {
    std::string error;
    EXPECT_EQ(platform::OpenSerialPort("KXD1", ini_, &error), nullptr);
    EXPECT_NE(error.find("not a serial port"), std::string::npos);
    error.clear();
    // COM7 points at a file that does not exist, so the name resolves but opening it fails.
    std::ofstream(ini_, std::ios::app) << "COM7=" << dir_ << "/missing\n";
    EXPECT_EQ(platform::OpenSerialPort("COM7", ini_, &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos);
}

}  // namespace
