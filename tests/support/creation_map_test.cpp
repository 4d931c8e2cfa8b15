// Creation-map blocks: what the writer lays down and what the reader takes back.

#include "support/creation_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The texts, each closed by a NUL.
std::string Texts(const std::vector<std::string>& texts) {
    std::string block;
    for (const auto& t : texts) block += t + '\0';
    return block;
}

TEST(CreationMapTest, WriterLaysDownTextsAndTheClosingEmptyText) {
    support::CCreationMapWriter w;
    EXPECT_EQ(w.Finish(), Texts({""}));
    w.AddTriple("{A}", "0", "Base");
    w.AddTriple("{B}", "7", "Tank8");
    EXPECT_EQ(w.Finish(), Texts({"{A}", "0", "Base", "{B}", "7", "Tank8", ""}));
    w.AddPair("{A}", "1");
    EXPECT_EQ(w.Finish(), Texts({"{A}", "1", ""}));  // the writer starts again after Finish
}

TEST(CreationMapTest, ReaderWalksItemsAndStopsAtTheEmptyTextOrItsBound) {
    struct Case {
        const char* what;
        std::string block;
        int texts;
        size_t maxBytes;
        std::vector<std::string> flat;  // clsid, sub-index, caption of each item
    };
    const size_t all = 1 << 20;
    const Case cases[] = {
        {"empty map", Texts({""}), 3, all, {}},
        {"triples",
         Texts({"{A}", "0", "Base", "{B}", "1", "Tank1", ""}),
         3,
         all,
         {"{A}", "0", "Base", "{B}", "1", "Tank1"}},
        {"pairs", Texts({"{A}", "0", "{B}", "1", ""}), 2, all, {"{A}", "0", "", "{B}", "1", ""}},
        {"an empty caption is a text",
         Texts({"{A}", "0", "", "{B}", "1", "x", ""}),
         3,
         all,
         {"{A}", "0", "", "{B}", "1", "x"}},
        // 15 bytes of whole texts, then "1" without its NUL inside the bound.
        {"not closed within the bound",
         Texts({"{A}", "0", "Base", "{B}"}) + "1",
         3,
         16,
         {"{A}", "0", "Base"}},
        {"the bound inside an item",
         Texts({"{A}", "0", "Base", "{B}", "1", "T", ""}),
         3,
         14,
         {"{A}", "0", "Base"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> flat;
        for (const auto& item : support::ReadCreationMap(c.block.data(), c.texts, c.maxBytes)) {
            flat.push_back(item.clsid);
            flat.push_back(item.subIndex);
            flat.push_back(item.caption);
        }
        EXPECT_EQ(flat, c.flat);
    }
    EXPECT_TRUE(support::ReadCreationMap(nullptr, 3).empty());
}

}  // namespace
