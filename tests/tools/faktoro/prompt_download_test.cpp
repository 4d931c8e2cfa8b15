// The language prompt download: rows of the model's table into the module's
// memory, the progress bar, the failures and the retry, and the lock that
// keeps each read and its write together.
#include "tools/faktoro/prompt_download.h"

#include <atomic>
#include <thread>

#include "engineclient/module_requests.h"
#include "platform/bytes/little_endian.h"
#include "tests/tools/faktoro/faktoro_fixture.h"
#include "tools/faktoro/model_table.h"

namespace faktoro_test {
namespace {

constexpr uint16_t kPad = 0x3000;
constexpr char kLine[] = "Programing PAD310 at 3000 to English ";
constexpr char kRetry[] = "\n****An error occured****\nPress enter to retry\n";

// Each progress update draws 22 characters and then 22 backspaces back to where it began. The
// cases fill 20 × rows done / rows places, rounded down, so three rows give 6, 13 and 20.
std::string Bar(int letters) {
    return "[" + std::string(static_cast<size_t>(letters), 'o') +
           std::string(static_cast<size_t>(20 - letters), ' ') + "]" + std::string(22, '\b');
}

// A record is always 16 bytes, because resize both pads shorter text with spaces and cuts longer
// text.
std::string Record(const std::string& bytes) {
    std::string r = bytes;
    r.resize(16, ' ');
    return r;
}

// A read (its address) and the 16 bytes of the write that followed it.
struct PromptWrite {
    uint32_t address;
    std::string bytes;
    bool operator==(const PromptWrite&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PromptWrite& w) {
    return os << std::hex << w.address << ":" << w.bytes;
}

// The prompt writes in the request log: each write with the read before it.
std::vector<PromptWrite> PromptWrites(const std::vector<sim::HeardRequest>& log) {
    std::vector<PromptWrite> out;
    // The loop starts at 1 because each write is paired with the request just before it. Any
    // request other than selector 0x0802 with command 0x0B is skipped. The read's address is the
    // first four bytes of its payload, in little-endian order.
    for (size_t i = 1; i < log.size(); ++i) {
        const sim::HeardRequest& w = log[i];
        if (w.selector != 0x0802 || w.command != 0x0B) continue;
        const sim::HeardRequest& r = log[i - 1];
        EXPECT_EQ(r.command, 0x0A) << "a write without its read before it";
        out.push_back({platform::ReadLe32(r.payload.data()),
                       std::string(w.payload.begin(), w.payload.end())});
    }
    return out;
}

class PromptDownloadTest : public FaktoroTest {
protected:
    // Every test shares one PAD310, reached through Module(kPad), and a link of its own opened
    // after the engine starts. A failed connect stops the test.
    void SetUp() override {
        bus.AddModule("PAD310");
        StartEngine();
        engine = ConnectEngine(nullptr);
        ASSERT_TRUE(engine);
    }
    void Download(const std::string& model = "PAD310") {
        faktoro::DownloadLanguage(tool, engine.Get(), kPad, model, faktoro::kPromptLanguage);
    }
    ComPtr<IEngineLink> engine;
};

TEST_F(PromptDownloadTest, RowsBecomeRecordsWithAProgressBar) {
    const std::string long22 = "Dispense volume please";
    // An ID is read as hexadecimal after leading spaces, up to the first other character: "  1A0 "
    // is 0x01A0, and "0x40" stops at the x and is 0. UTF-8 text is stored in Windows-1252, with
    // '?' for a character it lacks. An empty table prints the line with no bar.
    const struct {
        const char* what;
        PromptRows rows;
        std::vector<PromptWrite> writes;
        std::string console;
    } cases[] = {
        {"three rows",
         {{"0100", "Reel"}, {"0110", "PIN"}, {"0120", long22}},
         {{0x0100, Record("Reel")}, {0x0110, Record("PIN")}, {0x0120, long22.substr(0, 16)}},
         kLine + Bar(6) + Bar(13) + Bar(20) + "\n"},
        {"an ID read up to its first other character",
         {{"  1A0 ", "x"}, {"0x40", "y"}},
         {{0x01A0, Record("x")}, {0x0000, Record("y")}},
         kLine + Bar(10) + Bar(20) + "\n"},
        {"an ID without a hexadecimal digit is address 0",
         {{"zz", "z"}},
         {{0x0000, Record("z")}},
         kLine + Bar(20) + "\n"},
        {"letters of Windows-1252 as its bytes, others as '?'",
         {{"0200", "\xC3\x96l \xE2\x82\xAC \xE6\x97\xA5"}},
         {{0x0200, Record("\xD6l \x80 ?")}},
         kLine + Bar(20) + "\n"},
        {"an empty table", {}, {}, kLine + std::string("\n")},
    };
    // The module's log and the console keep everything from earlier cases, so each case compares
    // only the requests after mark and the output after before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLanguageFile(dir.File("lang.lan"), {{"PAD310", c.rows}});
        const size_t mark = Module(kPad).Requests().size();
        const size_t before = console.Output().size();
        Download();
        EXPECT_EQ(console.Output().substr(before), c.console);
        EXPECT_EQ(PromptWrites(RequestsSince(Module(kPad), mark)), c.writes);
    }
    // What the module holds: the records at their addresses.
    for (const auto& [address, text] : {std::pair<uint32_t, std::string>{0x0100, Record("Reel")},
                                        {0x0120, long22.substr(0, 16)}}) {
        // Later cases write only at 0x01A0, 0x0000 and 0x0200, so the first case's records at
        // 0x0100 and 0x0120 are still in memory.
        const std::vector<uint8_t> held = Module(kPad).ReadMemory(address, 16);
        EXPECT_EQ(std::string(held.begin(), held.end()), text);
    }
}

TEST_F(PromptDownloadTest, NoFileOrNoTableWritesNothing) {
    // No language file: nothing is created in its place.
    const size_t mark = Module(kPad).Requests().size();
    // Without a file, the error names it and the line follows with no bar. The next check shows
    // the attempt did not create the file.
    Download();
    EXPECT_EQ(console.Output(), "Can not open ODBC 'lang.lan'\n" + std::string(kLine) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("lang.lan")));
    // A folder where the file should be is no file either.
    std::filesystem::create_directory(dir.File("lang.lan"));
    // For a folder in the file's place, only the end of the test checks anything: that no request
    // reached the module.
    Download();
    std::filesystem::remove(dir.File("lang.lan"));

    // The model's table is missing: the database's error text, then the line.
    WriteLanguageFile(dir.File("lang.lan"), {{"NUM310", {{"0100", "LED"}}}});
    const size_t before = console.Output().size();
    Download();
    const std::string out = console.Output().substr(before);
    EXPECT_NE(out.find("PAD310"), std::string::npos) << out;
    // The first line is the database's own error text, checked only for the table name. From its
    // newline on, the output must be exactly the line and a newline.
    EXPECT_EQ(out.substr(out.find('\n')), "\n" + std::string(kLine) + "\n") << out;
    // mark was taken before the first of the three downloads, so none of them may have sent the
    // module anything.
    EXPECT_TRUE(RequestsSince(Module(kPad), mark).empty());
}

TEST_F(PromptDownloadTest, AFailedWriteStartsAgainFromTheFirstRowAfterEnter) {
    WriteLanguageFile(dir.File("lang.lan"),
                      {{"PAD310", {{"0100", "Reel"}, {"0110", "PIN"}, {"0120", "WO"}}}});
    // With skip at 1, the first matching write gets through, so the second row's write is the one
    // lost.
    sim::RequestDrop drop(1);  // the second write goes unanswered
    drop.selector = 0x0802;
    drop.command = 0x0B;
    drop.skip = 1;
    Module(kPad).DropRequests(drop);
    console.Type("\n");
    Download();
    // The first bar is drawn, and the retry message follows when the second write fails. The Enter
    // typed beforehand then restarts the table from its first row.
    EXPECT_EQ(console.Output(),
              kLine + Bar(6) + kRetry + kLine + Bar(6) + Bar(13) + Bar(20) + "\n");
    // The lost write is still in the module's log, so rows one and two each appear twice.
    const std::vector<PromptWrite> expected{{0x0100, Record("Reel")},
                                            {0x0110, Record("PIN")},
                                            {0x0100, Record("Reel")},
                                            {0x0110, Record("PIN")},
                                            {0x0120, Record("WO")}};
    EXPECT_EQ(PromptWrites(Module(kPad).Requests()), expected);
}

TEST_F(PromptDownloadTest, EachReadKeepsItsWriteWhileAnotherThreadReadsTheModule) {
    PromptRows rows;
    for (int i = 0; i < 12; ++i) {
        char id[8];
        // IDs are four uppercase hexadecimal digits, from 0400 up to 04B0 for the twelfth row.
        std::snprintf(id, sizeof id, "%4.4X", 0x0400 + 16 * i);
        rows.push_back({id, "Prompt " + std::to_string(i)});
    }
    WriteLanguageFile(dir.File("lang.lan"), {{"PAD310", rows}});
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // A second connection reads 48 bytes at 0x0800 over and over until the download ends. A count
    // above zero shows that the two really overlapped.
    std::thread other([&] {
        ComPtr<IEngineLink> own = ConnectEngine(nullptr);
        uint8_t buffer[48];
        while (!done) {
            if (ReadModuleMemory(own.Get(), kPad, 0x0800, buffer, sizeof buffer) == MODULE_OK)
                ++reads;
        }
    });
    Download();
    done = true;
    other.join();
    EXPECT_GT(reads.load(), 0);
    const std::vector<PromptWrite> writes = PromptWrites(Module(kPad).Requests());
    ASSERT_EQ(writes.size(), rows.size());
    // PromptWrites pairs each write with the request just before it. A read from the other thread
    // landing in between would show up as address 0x0800 instead of the row's address.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(writes[i].address, 0x0400u + 16 * i) << "the write landed after another read";
}

TEST_F(PromptDownloadTest, TheShippedLanguageFileHasATableForEachModel) {
    tool.languageFiles = {std::string(VANTOR_DIST_DIR) + "/lang.lan"};
    for (const faktoro::ModelRow& row : faktoro::ModelTable()) {
        const std::string table = row.typeName == std::string("VTR310") ? "VTR410" : row.typeName;
        std::vector<std::string> list{"left over"};
        // The list starts with one entry, so the test can see LoadPrompts empty it. The load must
        // return 1 for each model in ModelTable without writing to the console.
        EXPECT_EQ(faktoro::LoadPrompts(tool, table, faktoro::kPromptLanguage, list), 1);
        EXPECT_TRUE(list.empty()) << table;  // the firmware's rows come with it
    }
    EXPECT_EQ(console.Output(), "");
}

}  // namespace
}  // namespace faktoro_test
