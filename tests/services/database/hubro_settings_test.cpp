// The service's settings: defaults, normalisation and the start-up lines.

#include "services/database/hubro_settings.h"

#include <gtest/gtest.h>

#include "hubro_test_support.h"

namespace {

using hubro_test::TempDir;
using hubro_test::WriteFile;

// The fifteen lines the defaults give, in order; other tests index into this order (0 split
// character, 2 validation model, 13 verification, 14 ModuleWait). The double space before "->" in
// the print lines is part of the expected text.
const std::vector<std::string> kNoIniLines = {
    "     HubroS: Split job number to Work order and Line number by split character [] on IJV/FWT "
    "-> NOT_ACTIVE",
    "     HubroS: Enforce split of job number to Work order and Line number by split character [1] "
    "on IJV -> ACTIVE",
    "     HubroS: IJV/FWT use validation model -> 1",
    "     HubroS: Print control code [0] on Stop Code not 0  -> NOT_ACTIVE",
    "     HubroS: Print control cancel code [0] on Stop Code not 0  -> NOT_ACTIVE",
    "     HubroS: Printer modules print retries -> 0[times] -> NOT_ACTIVE",
    "     HubroS: Printer modules print retry delay -> 1[s] -> NOT_ACTIVE",
    "     HubroS: Disable multiple reels at the same time when tank is status[OK] on ITV [0] -> "
    "NOT_ACTIVE",
    "     HubroS: Disable multiple reels at the same time when tank is status[REORDER] on ITV [0] "
    "-> NOT_ACTIVE",
    "     HubroS: Check work order status on IJV [0] -> NOT_ACTIVE",
    "     HubroS: Check PartNo/LineNo on IJV [0] -> NOT_ACTIVE",
    "     HubroS: Update Job number table on FWT [0] -> NOT_ACTIVE",
    "     HubroS: Delete Work order Line on depletion on FWT [0] -> NOT_ACTIVE",
    "     HubroS: Transaction number verification on FWT [0] -> NOT_ACTIVE",
    "     HubroS: ModuleWait 3000[ms] used, the default: [Net] ModuleWait of the system INI file not set",
};

TEST(HubroSettingsTest, NoIniFileGivesTheDefaultsAndTheirLines) {
    TempDir dir;
    // With only the service INI given and the file missing, every field keeps its default, and the
    // last line reports that [Net] ModuleWait is not set.
    hubro::CHubroSettings s = hubro::ReadHubroSettings(dir.File("missing.ini"));
    EXPECT_EQ(s.splitChar, "");
    EXPECT_EQ(s.enforceSplitChar, "1");
    EXPECT_EQ(s.validationType, "1");
    EXPECT_EQ(s.printCsScNotZero, "0");
    EXPECT_EQ(s.printCsCancel, "0");
    EXPECT_EQ(s.pmPrintRetries, 0);
    EXPECT_EQ(s.pmPrintRetryDelay, 1);
    EXPECT_EQ(s.transNoVerification, "0");
    EXPECT_EQ(hubro::SettingsLogLines(s), kNoIniLines);
}

// One INI file each; `line` is the start-up line expected at `index`.
struct SettingCase {
    const char* name;
    const char* ini;
    size_t index;
    const char* line;
};

TEST(HubroSettingsTest, ValuesAreNormalisedAndReported) {
    // Traced from the cases: ValidationType keeps only 1 or 2, so 3, "two" and empty all become 1.
    // An empty PrintCsScNotZero sets the cancel code to "0" as well, and NOT_ACTIVE, while NOPRINT
    // keeps the cancel line ACTIVE. Retries -3 gives 0 and NOT_ACTIVE, and "2x" reads as 2. A
    // retry delay of 0 or "abc" becomes 1. DisableMultipleReelsOnOk=2 and CheckDepleted=yes are
    // shown but NOT_ACTIVE. TransNoVerification "yes" or empty is ACTIVE.
    const SettingCase cases[] = {
        {"split character", "[Service]\nSplitChar=/\n", 0,
         "     HubroS: Split job number to Work order and Line number by split character [/] on "
         "IJV/FWT -> ACTIVE"},
        {"enforce off", "[Service]\nEnforceSplitChar=0\n", 1,
         "     HubroS: Enforce split of job number to Work order and Line number by split "
         "character [0] on IJV -> "
         "NOT_ACTIVE"},
        {"validation type 2 stays", "[Service]\nValidationType=2\n", 2,
         "     HubroS: IJV/FWT use validation model -> 2"},
        {"validation type 3", "[Service]\nValidationType=3\n", 2,
         "     HubroS: IJV/FWT use validation model -> 1"},
        {"validation type two", "[Service]\nValidationType=two\n", 2,
         "     HubroS: IJV/FWT use validation model -> 1"},
        {"validation type empty", "[Service]\nValidationType=\n", 2,
         "     HubroS: IJV/FWT use validation model -> 1"},
        {"empty start code clears the cancel code",
         "[Service]\nPrintCsScNotZero=\nPrintCsCancel=1B40\n", 4,
         "     HubroS: Print control cancel code [0] on Stop Code not 0  -> NOT_ACTIVE"},
        {"NOPRINT", "[Service]\nPrintCsScNotZero=NOPRINT\n", 3,
         "     HubroS: Print control code [NOPRINT] on Stop Code not 0  -> ACTIVE"},
        {"NOPRINT keeps the cancel code active", "[Service]\nPrintCsScNotZero=NOPRINT\n", 4,
         "     HubroS: Print control cancel code [0] on Stop Code not 0  -> ACTIVE"},
        {"start and cancel codes", "[Service]\nPrintCsScNotZero=1B41\nPrintCsCancel=1B40\n", 4,
         "     HubroS: Print control cancel code [1B40] on Stop Code not 0  -> ACTIVE"},
        {"retries -3", "[Service]\nPmPrintRetries=-3\n", 5,
         "     HubroS: Printer modules print retries -> 0[times] -> NOT_ACTIVE"},
        {"retries 2x", "[Service]\nPmPrintRetries=2x\n", 5,
         "     HubroS: Printer modules print retries -> 2[times] -> ACTIVE"},
        {"retry delay 0", "[Service]\nPmPrintRetries=1\nPmPrintRetryDelay=0\n", 6,
         "     HubroS: Printer modules print retry delay -> 1[s] -> ACTIVE"},
        {"retry delay abc", "[Service]\nPmPrintRetries=1\nPmPrintRetryDelay=abc\n", 6,
         "     HubroS: Printer modules print retry delay -> 1[s] -> ACTIVE"},
        {"retry delay 5", "[Service]\nPmPrintRetries=1\nPmPrintRetryDelay=5\n", 6,
         "     HubroS: Printer modules print retry delay -> 5[s] -> ACTIVE"},
        {"multiple reels on OK 2", "[JobValidation]\nDisableMultipleReelsOnOk=2\n", 7,
         "     HubroS: Disable multiple reels at the same time when tank is status[OK] on ITV [2] "
         "-> NOT_ACTIVE"},
        {"multiple reels on reorder 1", "[JobValidation]\nDisableMultipleReelsOnReorder=1\n", 8,
         "     HubroS: Disable multiple reels at the same time when tank is status[REORDER] on ITV "
         "[1] -> ACTIVE"},
        {"check depleted yes", "[JobValidation]\nCheckDepleted=yes\n", 9,
         "     HubroS: Check work order status on IJV [yes] -> NOT_ACTIVE"},
        {"check part number", "[JobValidation]\nCheckPartNo=1\n", 10,
         "     HubroS: Check PartNo/LineNo on IJV [1] -> ACTIVE"},
        {"update job table", "[ForwardTransaction]\nUpdateJobTable=1\n", 11,
         "     HubroS: Update Job number table on FWT [1] -> ACTIVE"},
        {"delete on depletion", "[ForwardTransaction]\nDeleteOnDepletion=1\n", 12,
         "     HubroS: Delete Work order Line on depletion on FWT [1] -> ACTIVE"},
        {"verification yes", "[ForwardTransaction]\nTransNoVerification=yes\n", 13,
         "     HubroS: Transaction number verification on FWT [yes] -> ACTIVE"},
        {"verification empty", "[ForwardTransaction]\nTransNoVerification=\n", 13,
         "     HubroS: Transaction number verification on FWT [] -> ACTIVE"},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so no INI file carries over between cases.
        TempDir dir;
        WriteFile(dir.File("Hubro.ini"), c.ini);
        std::vector<std::string> lines =
            hubro::SettingsLogLines(hubro::ReadHubroSettings(dir.File("Hubro.ini")));
        // Every INI yields the same fifteen lines, which is what makes `index` meaningful.
        ASSERT_EQ(lines.size(), kNoIniLines.size());
        EXPECT_EQ(lines[c.index], c.line);
    }
}

// The normalised values are kept in the settings themselves, not only in the lines: "2x" becomes
// 2, -4 becomes 1, and the empty start code clears the cancel code to "0".
TEST(HubroSettingsTest, NormalisedNumbersAndTextsAreKept) {
    TempDir dir;
    WriteFile(dir.File("Hubro.ini"),
              "[Service]\nPmPrintRetries=2x\nPmPrintRetryDelay=-4\nPrintCsScNotZero="
              "\nPrintCsCancel=1B40\n"
              "[ForwardTransaction]\nTransNoVerification=yes\n");
    hubro::CHubroSettings s = hubro::ReadHubroSettings(dir.File("Hubro.ini"));
    EXPECT_EQ(s.pmPrintRetries, 2);
    EXPECT_EQ(s.pmPrintRetryDelay, 1);
    EXPECT_EQ(s.printCsScNotZero, "0");
    EXPECT_EQ(s.printCsCancel, "0");
    // Only "1" verifies later; the text is kept as read.
    EXPECT_EQ(s.transNoVerification, "yes");
}

TEST(HubroSettingsTest, NumbersAreReadAsAtoiDoesWithoutOverflow) {
    struct Case {
        const char* text;
        int value;
    };
    for (const Case c :
         {Case{"", 0}, Case{"abc", 0}, Case{"  7", 7}, Case{"+5", 5}, Case{"-3", -3}, Case{"2x", 2},
          Case{"99999999999", 2147483647}, Case{"-99999999999", -2147483647 - 1}}) {
        // AtoiValue skips leading spaces, takes one sign, stops at the first non-digit and
        // saturates at the int limits instead of overflowing, as the last two cases show.
        EXPECT_EQ(hubro::AtoiValue(c.text), c.value) << c.text;
    }
}

// The time limit of a record and the module's wait (the installation's, in the system INI
// file): a value outside its range, or not a whole number, gives the default and one line
// for the start-up log. RepeatWindow, no longer read, and a ModuleWait left in the
// service's own file are named in that log when they are set, the latter with the wait
// used instead. The start-up log says which wait is used, and whence.
TEST(HubroSettingsTest, TimeLimitAndModuleWaitTakeTheDefaultOutsideTheirRange) {
    // "Not set" is for a system INI file without [Net] ModuleWait; "not taken" is for one whose
    // value was rejected.
    constexpr const char* kNotSet = "ModuleWait 3000[ms] used, the default: [Net] ModuleWait of the system INI file not set";
    constexpr const char* kNotTaken =
        "ModuleWait 3000[ms] used, the default: [Net] ModuleWait of the system INI file not taken";
    // ini is written under [ForwardTransaction] of Hubro.ini, and net under [Net] of Vantoris.ini.
    // rejected is the one line expected in s.rejected, if any, and used is the expected last
    // start-up line.
    const struct {
        const char* ini;
        const char* net;  // [Net] of the system INI file
        int limitMs;
        int moduleWaitMs;
        const char* rejected;
        const char* used;
    } cases[] = {
        {"", "", 1500, 3000, "", kNotSet},
        {"StoreTimeLimit=500\n", "ModuleWait=500\n", 500, 500, "",
         "ModuleWait 500[ms] used, from [Net] ModuleWait of the system INI file"},
        {"StoreTimeLimit=60000\n", "ModuleWait=60000\n", 60000, 60000, "",
         "ModuleWait 60000[ms] used, from [Net] ModuleWait of the system INI file"},
        {"StoreTimeLimit=499\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[499] not between 500 and 60000 -> 1500[ms] used", kNotSet},
        {"StoreTimeLimit=60001\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[60001] not between 500 and 60000 -> 1500[ms] used", kNotSet},
        {"StoreTimeLimit=1500ms\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[1500ms] is not a whole number -> 1500[ms] used", kNotSet},
        {"StoreTimeLimit=fast\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[fast] is not a whole number -> 1500[ms] used", kNotSet},
        {"StoreTimeLimit=-\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[-] is not a whole number -> 1500[ms] used", kNotSet},
        {"StoreTimeLimit=99999999999999999999\n", "", 1500, 3000,
         "HubroS: ForwardTransaction StoreTimeLimit[99999999999999999999] not between 500 and "
         "60000 -> 1500[ms] used",
         kNotSet},
        {"", "ModuleWait=499\n", 1500, 3000, "HubroS: Net ModuleWait[499] not between 500 and 60000 -> 3000[ms] used",
         kNotTaken},
        {"", "ModuleWait=3s\n", 1500, 3000, "HubroS: Net ModuleWait[3s] is not a whole number -> 3000[ms] used",
         kNotTaken},
        {"ModuleWait=5000\n", "", 1500, 3000,
         "HubroS: ForwardTransaction ModuleWait[5000] no longer used -> ModuleWait 3000[ms] used, the default: "
         "[Net] ModuleWait of the system INI file not set",
         kNotSet},
        // As the upgrade leaves it: the site's value carried over, the old key still there.
        {"ModuleWait=5000\n", "ModuleWait=5000\n", 1500, 5000,
         "HubroS: ForwardTransaction ModuleWait[5000] no longer used -> ModuleWait 5000[ms] used, from [Net] "
         "ModuleWait of the system INI file",
         "ModuleWait 5000[ms] used, from [Net] ModuleWait of the system INI file"},
        {"RepeatWindow=10\n", "", 1500, 3000,
         "HubroS: ForwardTransaction RepeatWindow[10] no longer used -> repeats follow ModuleWait", kNotSet},
    };
    // Both bounds hold: 500 and 60000 are accepted, 499 and 60001 are not. A run of twenty digits
    // is out of range, not "not a whole number", while "1500ms", "fast" and "-" are not whole
    // numbers. A ModuleWait in the service file is only reported, with whichever wait was used
    // instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + c.net);
        TempDir dir;
        // Each case's keys land in the [ForwardTransaction] section of the service file.
        WriteFile(dir.File("Hubro.ini"), std::string("[ForwardTransaction]\n") + c.ini);
        WriteFile(dir.File("Vantoris.ini"), std::string("[Net]\n") + c.net);
        const hubro::CHubroSettings s = hubro::ReadHubroSettings(dir.File("Hubro.ini"), dir.File("Vantoris.ini"));
        EXPECT_EQ(s.storeTimeLimitMs, c.limitMs);
        EXPECT_EQ(s.moduleWaitMs, c.moduleWaitMs);
        EXPECT_EQ(s.rejected, *c.rejected ? std::vector<std::string>{c.rejected}
                                          : std::vector<std::string>{});
        // The ModuleWait line is always the last of the start-up lines.
        EXPECT_EQ(hubro::SettingsLogLines(s).back(), std::string("     HubroS: ") + c.used);
    }
}

TEST(HubroSettingsTest, ValuesAreCutTo255Characters) {
    TempDir dir;
    // A 300-character value is read back as its first 255 characters.
    WriteFile(dir.File("Hubro.ini"), "[Service]\nSplitChar=" + std::string(300, 'x') + "\n");
    EXPECT_EQ(hubro::ReadHubroSettings(dir.File("Hubro.ini")).splitChar, std::string(255, 'x'));
}

}  // namespace
