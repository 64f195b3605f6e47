// The viewer's keys: moving by rows and pages, the first and last page, search and the
// encoding key, over texts in memory.
#include "console/keys.h"
#include "console/screen.h"
#include "support/screen_text.h"
#include "viewer/viewer.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Runs the viewer over `bytes` with `keys` and then Q; the screen keeps the last page drawn,
// which shows the state that the keys left.
void view_with_keys(const std::string& bytes, std::vector<KeyCode> keys,
                    TextCode code = CODE_SHIFT_JIS) {
    keys.push_back('Q');
    script_keys(keys);
    clear_screen();
    TestText text(bytes, code);
    run_viewer(text.t, "A:\\TEST.TXT");
}

std::string position() {
    return screen_text(68, 0, 11);
}

// 100 rows "L0000" to "L0099", 7 bytes each with CR LF: 700 bytes, and the end-of-text row:
// the last page begins with row 79.
const std::string hundred_rows = numbered_rows("L%04d\r\n", 100);

struct MoveCase {
    const char* what;
    std::vector<KeyCode> keys;
    const char* first_row; // what row 1 begins with
    const char* position;
};

TEST(RunViewer, MovesByTheKeyTable) {
    const MoveCase cases[] = {
        {"starts at the top", {}, "L0000", "  154/  700"},
        {"one row forward", {KEY_DOWN}, "L0001", "  161/  700"},
        {"one row forward, ESC form", {KEY_ESC_DOWN}, "L0001", "  161/  700"},
        {"one row forward, PC/AT form", {KEY_X_DOWN}, "L0001", "  161/  700"},
        {"one row back at 0 does nothing", {KEY_UP}, "L0000", "  154/  700"},
        {"one row back", {KEY_DOWN, KEY_DOWN, KEY_UP}, "L0001", "  161/  700"},
        {"one row back, ESC form", {KEY_DOWN, KEY_ESC_UP}, "L0000", "  154/  700"},
        {"one row back, PC/AT form", {KEY_DOWN, KEY_X_UP}, "L0000", "  154/  700"},
        {"20 forward", {KEY_RIGHT}, "L0020", "  294/  700"},
        {"20 forward, ESC form", {KEY_ESC_RIGHT}, "L0020", "  294/  700"},
        {"20 forward, roll down", {KEY_ROLL_DOWN}, "L0020", "  294/  700"},
        {"20 forward, PC/AT right", {KEY_X_RIGHT}, "L0020", "  294/  700"},
        {"20 forward, PC/AT page down", {KEY_X_PGDN}, "L0020", "  294/  700"},
        {"20 back", {KEY_RIGHT, KEY_RIGHT, KEY_LEFT}, "L0020", "  294/  700"},
        {"20 back, ESC form", {KEY_RIGHT, KEY_ESC_LEFT}, "L0000", "  154/  700"},
        {"20 back, roll up", {KEY_RIGHT, KEY_ROLL_UP}, "L0000", "  154/  700"},
        {"20 back, PC/AT page up", {KEY_RIGHT, KEY_X_PGUP}, "L0000", "  154/  700"},
        {"20 back, PC/AT left", {KEY_RIGHT, KEY_X_LEFT}, "L0000", "  154/  700"},
        {"20 back from 15 gives 0",
         {KEY_RIGHT, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_LEFT},
         "L0000",
         "  154/  700"},
        {"keys outside the table change nothing", {'x', KEY_TAB, 0x6162}, "L0000", "  154/  700"},
        {"20 forward stops at the last page",
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT},
         "L0079",
         "  700/  700"},
        {"End", {KEY_X_END}, "L0079", "  700/  700"},
        {"Home after End", {KEY_X_END, KEY_X_HOME}, "L0000", "  154/  700"},
        {"one row forward at the last page does nothing",
         {KEY_X_END, KEY_DOWN},
         "L0079",
         "  700/  700"},
        // Forward presses at the end are not counted: the first key back moves at once.
        {"forward presses at the end are not counted",
         {KEY_X_END, KEY_DOWN, KEY_DOWN, KEY_RIGHT, KEY_RIGHT, KEY_UP},
         "L0078",
         "  700/  700"},
        {"20 back from the last page", {KEY_X_END, KEY_LEFT}, "L0059", "  567/  700"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_with_keys(hundred_rows, c.keys);
        EXPECT_EQ(screen_text(0, 1, 5), c.first_row);
        EXPECT_EQ(position(), c.position);
    }
}

TEST(RunViewer, EveryQuitKeyLeaves) {
    for (KeyCode quit : {KEY_ENTER, KEY_ESC, KEY_SPACE, KeyCode('Q'), KeyCode('q')}) {
        SCOPED_TRACE(quit);
        script_keys({KEY_DOWN, quit});
        TestText text(hundred_rows);
        run_viewer(text.t, "A:\\TEST.TXT");
        EXPECT_EQ(screen_text(0, 1, 5), "L0001"); // the key before it was acted on
    }
}

struct EndCase {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
    const char* first_row;
    const char* position;
};

TEST(RunViewer, ForwardKeysStopWhereTheTextEnds) {
    const EndCase cases[] = {
        {"empty file: no forward key moves",
         "",
         {KEY_DOWN, KEY_RIGHT, KEY_X_END},
         "[EOF]",
         "    0/    0"},
        {"a file of exactly one page",
         numbered_rows("%02d\n", 21),
         {KEY_DOWN, KEY_RIGHT},
         "00",
         "   63/   63"},
        {"ending in 0x1A: the page stays and Up needs no undoing",
         "a\r\nb\r\n\x1A",
         {KEY_DOWN, KEY_DOWN, KEY_DOWN},
         "a",
         "    7/    7"},
        {"one row more than a page",
         numbered_rows("%02d\n", 22),
         {KEY_DOWN, KEY_DOWN},
         "01",
         "   66/   66"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_with_keys(c.bytes, c.keys);
        EXPECT_EQ(screen_text(0, 1, static_cast<int>(std::string(c.first_row).size())),
                  c.first_row);
        EXPECT_EQ(position(), c.position);
    }
}

TEST(RunViewer, RowsPastTenThousandAreReached) {
    // 11,284 rows of 6 bytes: End shows the last ones, and paging gets there too.
    std::string rows = numbered_rows("%05d\n", 11284);
    view_with_keys(rows, {KEY_X_END});
    EXPECT_EQ(screen_text(0, 1, 5), "11263");
    EXPECT_EQ(screen_text(0, 21, 5), "11283");
    EXPECT_EQ(screen_text(0, 22, 5), "[EOF]");
    std::vector<KeyCode> keys;
    add_keys(keys, KEY_RIGHT, 600);
    add_keys(keys, KEY_LEFT, 3);
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "11203");
    EXPECT_EQ(position(), "67350/67704");
}

std::vector<KeyCode> search_keys(const std::string& needle, std::vector<KeyCode> after = {}) {
    std::vector<KeyCode> keys = {'/'};
    add_typing(keys, needle);
    keys.push_back(KEY_ENTER);
    keys.insert(keys.end(), after.begin(), after.end());
    return keys;
}

TEST(RunViewer, SearchMovesThePageToTheRowThatHoldsTheText) {
    std::string text = numbered_rows("line %03d\r\n", 100) + sjis("ソフト 表\r\n") +
                       numbered_rows("more %03d\r\n", 40) + sjis("ソフト again\r\n");
    view_with_keys(text, search_keys("line 050"));
    EXPECT_EQ(screen_text(0, 1, 8), "line 050");
    view_with_keys(text, search_keys(sjis("表")));
    EXPECT_EQ(screen_text(0, 1, 6), "ソフト");
    view_with_keys(text, search_keys(sjis("ソフト"), {'n'}));
    EXPECT_EQ(screen_text(0, 1, 12), "ソフト again");
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
}

std::vector<KeyCode> back_keys(const std::string& needle, std::vector<KeyCode> before = {}) {
    std::vector<KeyCode> keys = before;
    keys.push_back('?');
    add_typing(keys, needle);
    keys.push_back(KEY_ENTER);
    return keys;
}

std::vector<KeyCode> operator+(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RunViewer, SearchForwardAndBackCaseAsTypedAndTheMark) {
    std::string text = numbered_rows("row %03d\r\n", 100);
    auto replace = [&text](const char* row, const char* with) {
        text.replace(text.find(row), 7, with);
    };
    replace("row 010", "row 010 needle");
    replace("row 030", "row 030 NEEDLE");
    replace("row 050", "row 050 Needle");
    const struct {
        const char* what;
        std::vector<KeyCode> keys;
        const char* first_row;
    } cases[] = {
        {"letters without regard to case", search_keys("needle"), "row 010"},
        {"n forward", search_keys("needle", {'n'}), "row 030"},
        {"n again", search_keys("needle", {'n', 'n'}), "row 050"},
        {"N back, whatever the last direction", search_keys("needle", {'n', 'n', 'N'}), "row 030"},
        {"? back from the page", back_keys("needle", {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT}), "row 050"},
        {"n after ? goes forward",
         back_keys("needle", {KEY_RIGHT, KEY_RIGHT}) + std::vector<KeyCode>{'n'}, "row 050"},
        {"an upper-case letter: case counts", search_keys("Needle"), "row 050"},
        {"N before the first place", search_keys("needle", {'N'}), "row 010"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_with_keys(text, c.keys);
        EXPECT_EQ(screen_text(0, 1, 7), c.first_row);
    }
    // The place found shows in reverse, and only it.
    view_with_keys(text, search_keys("needle"));
    for (int x = 7; x <= 14; ++x)
        EXPECT_EQ(cell_attr(x, 1), color_attr(x >= 8 && x < 14 ? 112 : 7)) << x;
    // It goes once the encoding changes, whose characters fall elsewhere.
    view_with_keys(text, search_keys("needle", {'e'}));
    EXPECT_EQ(cell_attr(8, 1), color_attr(7));
}

TEST(RunViewer, SearchFromTheCurrentPageOn) {
    std::string text = numbered_rows("row %03d\r\n", 100);
    std::vector<KeyCode> keys = {KEY_RIGHT, KEY_RIGHT};
    std::vector<KeyCode> more = search_keys("row 045");
    keys.insert(keys.end(), more.begin(), more.end());
    view_with_keys(text, keys);
    EXPECT_EQ(screen_text(0, 1, 7), "row 045");
}

TEST(RunViewer, TextThatIsNotFoundLeavesThePageAndSaysSoUntilTheNextKey) {
    const std::string blank(80, ' ');
    const std::string not_found = "文字列が見つかりません" + std::string(58, ' ');
    std::string text = numbered_rows("row %03d\r\n", 100);
    std::vector<KeyCode> keys = search_keys("row 010", {'n', KEY_DOWN});
    watch_row(24);
    view_with_keys(text, keys);
    EXPECT_EQ(screen_text(0, 1, 7), "row 011");
    // Row 24 before each key: blank while the text is typed, the message before the key
    // after the repeated search, and blank again before Q.
    std::vector<std::string> before(keys.size() + 1, blank);
    before[keys.size() - 1] = not_found;
    EXPECT_EQ(watched_rows(), before);

    keys = search_keys("absent");
    watch_row(24);
    view_with_keys(text, keys);
    EXPECT_EQ(screen_text(0, 1, 7), "row 000");
    EXPECT_EQ(watched_rows().back(), not_found);
    watch_row(-1);
}

TEST(RunViewer, EscapeInTheSearchWindowSearchesNothing) {
    std::vector<KeyCode> keys = {KEY_DOWN, '/', 'r', KEY_ESC, 'n'};
    view_with_keys(numbered_rows("row %03d\r\n", 100), keys);
    EXPECT_EQ(screen_text(0, 1, 7), "row 001");
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    EXPECT_EQ(screen_text(0, 8, 7), "row 008"); // the window is gone
}

TEST(RunViewer, TheEncodingKeyCyclesTheEncodingsAndNamesThem) {
    std::string text = iconv_text("日本語\n", "EUC-JP-MS", "UTF-8");
    const std::pair<int, const char*> steps[] = {{0, "[Shift-JIS]"},
                                                 {1, "[EUC-JP]"},
                                                 {2, "[UTF-8]"},
                                                 {3, "[ISO-2022-JP]"},
                                                 {4, "[Shift-JIS]"}};
    for (auto [presses, name] : steps) {
        std::vector<KeyCode> keys;
        add_keys(keys, 'e', presses);
        view_with_keys(text, keys);
        EXPECT_EQ(screen_text(12, 0, static_cast<int>(std::string(name).size())), name);
        if (presses == 1) {
            EXPECT_EQ(screen_text(0, 1, 6), "日本語");
        }
    }
    view_with_keys(text, {'E'});
    EXPECT_EQ(screen_text(12, 0, 8), "[EUC-JP]");
}
} // namespace
