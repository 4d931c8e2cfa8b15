// What the reel control shows: pictures by port, kind, status word and brand
// set; the connector groups and their redraws; menus, sizes, tooltips and the
// keypad dialogs a double click opens.

#include "controls/HOSE310/reel_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/HOSE310/reel_pictures.h"
#include "tests/support/qt_test_application.h"

namespace {

using controls::POLL_CHANGED;
using controls::POLL_NO_ENGINE;
using controls::POLL_NOT_FOUND;
using controls::POLL_STARTING;
using controls::POLL_UNCHANGED;

// Bits 0-1 of word 0 pick closed, open or pre-open. Bits 8-11 equal to 3 mean shorted and beat
// open and an unusable code. The system index picks another picture set for the same state. Kind
// "I" on ports 2 to 4 shows signals, while "NB" does so only on port 4, where lock and short still
// apply.
TEST(ReelPicturesTest, PointPictureTable) {
    struct Case {
        const char* what;
        int port;
        const char* kind;
        int state;
        uint32_t word;
        uint32_t systemIndex;
        int picture;
    };
    const Case cases[] = {
        {"closed", 1, "328.00", POLL_CHANGED, 0x00, 1, 212},
        {"open", 1, "328.00", POLL_UNCHANGED, 0x01, 1, 215},
        {"pre-open", 1, "328.00", POLL_CHANGED, 0x02, 1, 254},
        {"locked 16", 1, "328.00", POLL_CHANGED, 0x10, 1, 216},
        {"locked 17", 1, "328.00", POLL_CHANGED, 0x11, 1, 216},
        {"bit 2 is ignored", 1, "", POLL_CHANGED, 0x04, 1, 212},
        {"shorted beats open", 1, "", POLL_CHANGED, 0x301, 1, 217},
        {"shorted beats an unusable code", 3, "", POLL_CHANGED, 0x355, 1, 217},
        {"unusable code", 2, "", POLL_CHANGED, 0x03, 1, 208},
        {"meter lock keeps closed", 1, "", POLL_CHANGED, 0x10000, 1, 212},
        {"bits 8-11 other than 3", 1, "", POLL_CHANGED, 0x201, 1, 215},
        {"set 2 open", 1, "", POLL_CHANGED, 0x01, 2, 220},
        {"set 3 pre-open", 1, "", POLL_CHANGED, 0x02, 3, 253},
        {"set 7 locked", 1, "", POLL_CHANGED, 0x10, 7, 203},
        {"set 0 shorted", 1, "", POLL_CHANGED, 0x300, 0, 213},
        {"starting", 2, "", POLL_STARTING, 0, 1, 214},
        {"no engine, metered", 4, "NB", POLL_NO_ENGINE, 0, 1, 214},
        {"no engine, signals 1-3", 2, "I", POLL_NO_ENGINE, 0, 1, 252},
        {"no engine, signals 4", 4, "I", POLL_STARTING, 0, 1, 258},
        {"not found, metered", 1, "0.50", POLL_NOT_FOUND, 0, 1, 208},
        {"not found, signals 3", 3, "I", POLL_NOT_FOUND, 0, 1, 251},
        {"not found, signals 4", 4, "I", POLL_NOT_FOUND, 0, 1, 257},
        {"Ok signal off", 2, "I", POLL_CHANGED, 0, 1, 250},
        {"Ok signal on", 2, "I", POLL_CHANGED, 1, 1, 245},
        {"Ok signal on (pre-open)", 2, "I", POLL_CHANGED, 2, 1, 245},
        {"Error off", 3, "I", POLL_CHANGED, 0, 1, 248},
        {"Error on", 3, "I", POLL_CHANGED, 2, 1, 249},
        {"Boost off", 4, "I", POLL_CHANGED, 0, 1, 246},
        {"Boost on", 4, "I", POLL_CHANGED, 1, 1, 247},
        {"port 1 of kind I is a reel", 1, "I", POLL_CHANGED, 1, 1, 215},
        {"NB port 4 closed", 4, "NB", POLL_CHANGED, 0, 1, 250},
        {"NB port 4 open", 4, "NB", POLL_CHANGED, 1, 1, 250},
        {"NB port 4 pre-open", 4, "NB", POLL_CHANGED, 2, 1, 250},
        {"NB port 4 still locks", 4, "NB", POLL_CHANGED, 0x10, 1, 216},
        {"NB port 4 still shorts", 4, "NB", POLL_CHANGED, 0x300, 1, 217},
        {"signal port unusable code", 2, "I", POLL_CHANGED, 0x20, 1, 208},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hose::PointPicture(c.port, c.kind, c.state, c.word, c.systemIndex), c.picture)
            << c.what;
}

// ReelToolTip returns an empty string for ids without a tip, unknown ones such as 999 included.
TEST(ReelPicturesTest, TooltipsSizesAndPictures) {
    support_test::EnsureQtApplication();
    const std::vector<std::pair<int, const char*>> tips{
        {212, "Reel is closed"},
        {211, "Reel is open"},
        {256, "Reel is pre-open"},
        {205, "Reel is locked"},
        {217, "Reel is shorted"},
        {214, "Server is offline"},
        {258, "Server is offline"},
        {260, "Server is offline"},
        {208, "Device is not found"},
        {263, "Device is not found"},
        {245, "Ok signal is ON"},
        {250, "Ok signal is OFF"},
        {249, "Error signal is ON"},
        {248, "Error signal is OFF"},
        {247, "Boost valve is ON"},
        {246, "Boost valve is OFF"},
        {267, "Optional connector group RC online."},
        {268, "Optional connector group RE online."},
        {261, ""},
        {265, ""},
        {999, ""},
    };
    for (const auto& [id, text] : tips) EXPECT_EQ(hose::ReelToolTip(id).toStdString(), text) << id;

    // Ids 260, 263, 267 and 268 get a 36x60 control; the listed others get 40x60.
    for (int id : {260, 263, 267, 268}) EXPECT_EQ(hose::ReelControlSize(id), QSize(36, 60)) << id;
    for (int id : {212, 214, 208, 245, 258})
        EXPECT_EQ(hose::ReelControlSize(id), QSize(40, 60)) << id;

    // Every picture the control can show exists, at its size, with its key at (0, 0).
    for (int id :
         {203, 204, 205, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 220,
          221, 222, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258}) {
        const QImage& picture = hose::ReelPicture(id);
        EXPECT_EQ(picture.size(), QSize(40, 60)) << id;
        // The tank window is transparent.
        EXPECT_EQ(picture.pixel(8, 38), picture.pixel(0, 0)) << id;
    }
    for (int id : {260, 261, 263, 267, 268}) EXPECT_EQ(hose::ReelPicture(id).size(), QSize(19, 58));
    for (int id : {265, 266}) EXPECT_EQ(hose::ReelPicture(id).size(), QSize(16, 16));
    for (int id : {230, 240, 241, 243}) EXPECT_EQ(hose::ReelPicture(id).size(), QSize(51, 51));
    // 269 has no picture, so ReelPicture returns a null image for it.
    EXPECT_TRUE(hose::ReelPicture(269).isNull());
}

TEST(ReelMenuTest, EntriesByPictureAndDataSourceName) {
    // Renders a menu as its ids followed by spaces, with "-" for each separator, e.g. "103 - 104
    // ".
    auto ids = [](const std::vector<controls::MenuEntry>& menu) {
        std::string out;
        for (const auto& e : menu)
            out +=
                e.kind == controls::MenuEntry::Kind::Separator ? "- " : std::to_string(e.id) + " ";
        return out;
    };
    struct Case {
        int picture;
        const char* rpName;
        const char* menu;
    };
    // "kvnx310" gets the short menu, so the name comparison is case-sensitive.
    const Case cases[] = {
        {212, "KVNX310", "103 - 104 - 108 - 102 "},
        {212, "NUM310", "103 - 104 "},
        {212, "kvnx310", "103 - 104 "},
        {252, "NUM311", "103 - 104 "},  // the signal pictures keep their menu
        {267, "KVNX310", "103 - 108 - 102 "},
        {268, "", "103 "},
        {208, "KVNX310", ""},
        {214, "KVNX310", ""},
        {260, "KVNX310", ""},
        {263, "KVNX310", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(hose::ReelMenu(c.picture, c.rpName)), c.menu) << c.picture << " " << c.rpName;
    // Entries 1, 3 and 5 of the full menu are separators, hence the even indexes.
    const auto menu = hose::ReelMenu(212, "KVNX310");
    EXPECT_EQ(menu[0].text, "Host Properties");
    EXPECT_EQ(menu[2].text, "Properties");
    EXPECT_EQ(menu[4].kind, controls::MenuEntry::Kind::ChangeAddress);
    EXPECT_EQ(menu[4].text, "Change Address");
    EXPECT_EQ(menu[6].kind, controls::MenuEntry::Kind::Reboot);
    EXPECT_EQ(menu[6].text, "Reboot Module");
}

TEST(ReelKeypadChoiceTest, UsableReelsByBrandSet) {
    struct Case {
        int picture;
        uint32_t systemIndex;
        int dialogs;
    };
    const Case cases[] = {{212, 1, 1}, {217, 1, 1}, {215, 1, 2}, {254, 1, 0}, {216, 1, 0},
                          {218, 2, 1}, {222, 2, 1}, {220, 2, 2}, {204, 3, 1}, {207, 3, 1},
                          {209, 3, 2}, {210, 9, 1}, {213, 9, 1}, {211, 9, 2}, {212, 2, 0},
                          {245, 1, 0}, {208, 1, 0}, {267, 1, 0}};
    // How many keypad dialogs a double click opens: 2 for a set's open picture, 1 for its closed
    // or shorted one, and 0 for pre-open, locked, signal, not-found and group pictures. A picture
    // from another set also gives 0, e.g. 212 with set 2.
    for (const auto& c : cases)
        EXPECT_EQ(hose::KeypadDialogsFor(c.picture, c.systemIndex), c.dialogs)
            << c.picture << " " << c.systemIndex;
}

// Status words with word 0 and word 3 given and the middle two zero.
platform::ModuleStatusWords Words(uint32_t w0, uint32_t w3 = 0) {
    return platform::ModuleStatusWords{{w0, 0, 0, w3}};
}

TEST(ReelStatusTest, APictureOrALockChangeRedrawsAndARedrawRequestForcesOne) {
    hose::CReelStatus s;
    // A new status shows 214 before any Apply.
    EXPECT_EQ(s.Picture(), 214);
    // The construction picture counts as new on the first state.
    EXPECT_EQ(s.Apply(1, "", POLL_STARTING, Words(0), 1), hose::REEL_NEW_PICTURE);
    // NO_ENGINE keeps picture 214 here, so nothing changes.
    EXPECT_EQ(s.Apply(1, "", POLL_NO_ENGINE, Words(0), 1), hose::REEL_UNCHANGED);
    // Bit 16 (0x10000) carries the meter lock; with bits 0-1 clear the picture becomes closed
    // (212), a new picture.
    EXPECT_EQ(s.Apply(1, "", POLL_CHANGED, Words(0x10000), 1), hose::REEL_NEW_PICTURE);
    EXPECT_EQ(s.Picture(), 212);
    EXPECT_TRUE(s.MeterLock());
    // The lock alone redraws the same picture: its "L" goes, and comes back.
    EXPECT_EQ(s.Apply(1, "", POLL_CHANGED, Words(0), 1), hose::REEL_REDRAW);
    EXPECT_FALSE(s.MeterLock());
    EXPECT_EQ(s.Apply(1, "", POLL_UNCHANGED, Words(0), 1), hose::REEL_UNCHANGED);
    EXPECT_EQ(s.Apply(1, "", POLL_CHANGED, Words(0x10000), 1), hose::REEL_REDRAW);
    EXPECT_TRUE(s.MeterLock());
    s.RequestRedraw();
    // RequestRedraw makes the next Apply report a new picture even though nothing changed.
    EXPECT_EQ(s.Apply(1, "", POLL_UNCHANGED, Words(0x10000), 1), hose::REEL_NEW_PICTURE);
    // The lock is read only from a known status.
    EXPECT_EQ(s.Apply(1, "", POLL_CHANGED, Words(0x10001), 1), hose::REEL_NEW_PICTURE);
    EXPECT_EQ(s.Apply(1, "", POLL_NOT_FOUND, Words(0), 1), hose::REEL_NEW_PICTURE);
    EXPECT_TRUE(s.MeterLock());
}

TEST(ReelStatusTest, ConnectorGroupsPassAChangeThroughItsOwnId) {
    hose::CReelStatus rc;
    // Port 13 is the RC connector group: STARTING shows 260 and NOT_FOUND 263.
    EXPECT_TRUE(rc.Apply(13, "", POLL_STARTING, Words(0), 1));
    EXPECT_EQ(rc.Picture(), 260);
    EXPECT_TRUE(rc.Apply(13, "", POLL_NOT_FOUND, Words(0), 1));
    EXPECT_EQ(rc.Picture(), 263);
    // Bits 27 and 29 of word 3: inputs 0 and 2.
    const uint32_t word3 = 1u << 27 | 1u << 29;
    EXPECT_TRUE(rc.Apply(13, "", POLL_CHANGED, Words(0, word3), 1));
    EXPECT_EQ(rc.Picture(), 267);
    // Bit 27 is input 0 and bit 29 input 2, so GroupInputs is 0b101 = 0x05.
    EXPECT_EQ(rc.GroupInputs(13), 0x05);
    // The next report, unchanged, redraws once more (269 was the last id)...
    EXPECT_TRUE(rc.Apply(13, "", POLL_UNCHANGED, Words(0, word3), 1));
    EXPECT_EQ(rc.Picture(), 267);
    // ... then nothing until the inputs change.
    EXPECT_FALSE(rc.Apply(13, "", POLL_UNCHANGED, Words(0, word3), 1));
    // Bit 28 alone is input 1, 0x02; again one redraw follows the change.
    EXPECT_TRUE(rc.Apply(13, "", POLL_CHANGED, Words(0, 1u << 28), 1));
    EXPECT_EQ(rc.GroupInputs(13), 0x02);
    EXPECT_TRUE(rc.Apply(13, "", POLL_UNCHANGED, Words(0, 1u << 28), 1));
    EXPECT_FALSE(rc.Apply(13, "", POLL_UNCHANGED, Words(0, 1u << 28), 1));
    // Bits 30 and 31 count as a change without being shown; RE's bits do not.
    const uint32_t high = 1u << 28 | 1u << 31;
    // Bit 31 lies above the three shown inputs yet counts as a change; masked to 0x07 the inputs
    // still show only input 1.
    EXPECT_TRUE(rc.Apply(13, "", POLL_CHANGED, Words(0, high), 1));
    EXPECT_EQ(rc.GroupInputs(13) & 0x07, 0x02);
    EXPECT_TRUE(rc.Apply(13, "", POLL_UNCHANGED, Words(0, high), 1));
    // Adding bits 24-26, which RE reads, while bit 31 and bit 28 stay the same is no change for
    // RC.
    EXPECT_FALSE(rc.Apply(13, "", POLL_CHANGED, Words(0, high | 7u << 24), 1));

    hose::CReelStatus re;
    // Port 14 is RE: 0x06 << 24 sets bits 25 and 26, inputs 1 and 2, so GroupInputs is 0x06.
    EXPECT_TRUE(re.Apply(14, "", POLL_CHANGED, Words(0, 0x06u << 24), 1));
    EXPECT_EQ(re.Picture(), 268);
    EXPECT_EQ(re.GroupInputs(14), 0x06);
    // A first report with all inputs clear is no change, but a new picture.
    hose::CReelStatus quiet;
    EXPECT_TRUE(quiet.Apply(14, "", POLL_CHANGED, Words(0, 0), 1));
    EXPECT_EQ(quiet.Picture(), 268);
    EXPECT_FALSE(quiet.Apply(14, "", POLL_UNCHANGED, Words(0, 0), 1));
}

// Port 7 gets false from every Apply and keeps picture 214, and that picture has an empty menu.
TEST(ReelStatusTest, AnyOtherPortKeepsTheConstructionPictureForGood) {
    hose::CReelStatus s;
    for (int state : {POLL_STARTING, POLL_NO_ENGINE, POLL_NOT_FOUND, POLL_CHANGED})
        EXPECT_FALSE(s.Apply(7, "", state, Words(1), 1));
    EXPECT_EQ(s.Picture(), 214);
    EXPECT_TRUE(hose::ReelMenu(s.Picture(), "KVNX310").empty());
}

}  // namespace
