// The real names of the list as rules in tables: a host name in Shift-JIS as shown, the name
// fitted to its field, the order of names, the start of a name, and a table ordered by the
// names shown with its marks and the cursor's entry going along.
#include "core/real_names.h"
#include "support/table_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
struct TextCase {
    const char* what;
    const char* in;
    const char* out;
};

const TextCase SHOWN_CASES[] = {
    {"ASCII as it is", "name with spaces.txt", "name with spaces.txt"},
    {"UTF-8 kanji in Shift-JIS", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\x93\xFA\x96\x7B.txt"},
    {"a character code page 932 lacks", "emoji \xF0\x9F\x98\x80.txt", "emoji ?.txt"},
    {"a Shift-JIS host name keeps its bytes", "\x93\xFA\x96\x7B", "\x93\xFA\x96\x7B"},
    {"a control character",
     "a\x01"
     "b",
     "a?b"},
};

TEST(RealNames, HostNamesAsShown) {
    for (const TextCase& c : SHOWN_CASES) {
        SCOPED_TRACE(c.what);
        char out[REAL_NAME_BYTES];
        shown_host_name(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out);
    }
}

const TextCase FIT_CASES[] = {
    {"a short name is padded", "README", "README      "},
    {"twelve cells fit whole", "ABCDEFGHIJKL", "ABCDEFGHIJKL"},
    {"thirteen are cut after ten, the mark after", "ABCDEFGHIJKLM", "ABCDEFGHIJ\x81\x63"},
    {"six kanji fit whole", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xC6\x82\xC4",
     "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xC6\x82\xC4"},
    {"seven are cut after five", "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xC6\x82\xC4\x82\xE0",
     "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x82\xC6\x81\x63"},
    {"a kanji across cell 10 goes whole, a blank after the mark",
     "a\x93\xFA\x96\x7B\x8C\xEA\x92\xB7\x82\xA2\x96\xBC",
     "a\x93\xFA\x96\x7B\x8C\xEA\x92\xB7\x81\x63 "},
};

TEST(RealNames, FittedToTheNameField) {
    for (const TextCase& c : FIT_CASES) {
        SCOPED_TRACE(c.what);
        char out[NAME_FIELD_CELLS + 1];
        fit_name(c.in, NAME_FIELD_CELLS, out);
        EXPECT_STREQ(out, c.out);
        EXPECT_EQ(std::strlen(out), static_cast<size_t>(NAME_FIELD_CELLS));
    }
}

struct OrderCase {
    const char* what;
    const char* a;
    const char* b;
    int sign;
};

const OrderCase ORDER_CASES[] = {
    {"letters without regard to case", "apple", "BANANA", -1},
    {"equal but for case: by the bytes", "APPLE", "apple", -1},
    {"a letter before a kanji", "Apple", "a\x93\xFA", -1},
    {"a second byte as it is (0x61 after 0x41)",
     "\x83\x61"
     "A",
     "\x83\x41"
     "Z",
     1},
    {"a prefix first", "ABC", "ABCD", -1},
    {"the same", "\x93\xFA.TXT", "\x93\xFA.TXT", 0},
};

int sign(int v) {
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

TEST(RealNames, TheOrderOfNames) {
    for (const OrderCase& c : ORDER_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sign(compare_names(c.a, c.b)), c.sign);
        EXPECT_EQ(sign(compare_names(c.b, c.a)), -c.sign);
    }
}

struct StartCase {
    const char* what;
    const char* name;
    const char* text;
    bool starts;
};

const StartCase START_CASES[] = {
    {"letters without regard to case", "README.TXT", "rea", true},
    {"the whole name", "README.TXT", "readme.txt", true},
    {"longer than the name", "ABC", "ABCD", false},
    {"nothing typed", "ABC", "", true},
    {"a kanji whole", "\x93\xFA\x96\x7B.TXT", "\x93\xFA\x96\x7B", true},
    {"another kanji", "\x93\xFA\x96\x7B.TXT", "\x93\xFA\x8C\xEA", false},
    {"a second byte is not folded", "\x83\x61", "\x83\x41", false},
    {"a letter then a kanji", "a\x93\xFA", "A\x93\xFA", true},
    {"a letter is not a kanji's first byte", "\x83\x41", "A", false},
};

TEST(RealNames, TheStartOfAName) {
    for (const StartCase& c : START_CASES) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(name_starts_with(c.name, c.text), c.starts);
    }
}

DirEntry entry(const char* name, const char* ext, uint8_t attribute) {
    DirEntry e = {};
    std::strncpy(e.name, name, sizeof e.name - 1);
    std::strncpy(e.ext, ext, sizeof e.ext - 1);
    e.attribute = attribute;
    e.size = 1;
    return e;
}

std::string real_at(const EntryTable& t, int32_t i) {
    char out[REAL_NAME_BYTES];
    entry_real_name(t, t.entries[i], out, sizeof out);
    return out;
}

TEST(RealNames, ATableOrderedByTheNamesShown) {
    TablePtr t = empty_table();
    struct {
        DirEntry e;
        const char* host;
    } held[] = {
        {entry(".", "", 0x10), nullptr},
        {entry("..", "", 0x10), nullptr},
        {entry("ZDIR", "", 0x10), "a directory"},
        {entry("ADIR", "", 0x10), "Z directory"},
        {entry("AAA~1234", ".TXT", 0x20), "zebra.txt"},
        {entry("README", "", 0x20), nullptr},
        {entry("ZZZ~5678", ".TXT", 0x20), "Apple.txt"},
    };
    for (auto& h : held)
        ASSERT_EQ(add_entry(*t, h.e, h.host), 0);
    t->entries[4].mark = 1; // zebra.txt

    int32_t at = order_entries(*t, true, 4);
    const char* real_order[] = {".",         "..",     "a directory", "Z directory",
                                "Apple.txt", "README", "zebra.txt"};
    for (int32_t i = 0; i < t->count; ++i)
        EXPECT_EQ(real_at(*t, i), real_order[i]) << i;
    EXPECT_EQ(at, 6);
    EXPECT_EQ(t->entries[6].mark, 1);

    at = order_entries(*t, false, at);
    const char* dos_order[] = {".", "..", "ADIR", "ZDIR", "AAA~1234", "README", "ZZZ~5678"};
    for (int32_t i = 0; i < t->count; ++i)
        EXPECT_STREQ(t->entries[i].name, dos_order[i]) << i;
    EXPECT_EQ(at, 4);
    EXPECT_EQ(t->entries[4].mark, 1);
}
} // namespace
