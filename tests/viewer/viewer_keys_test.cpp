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
void view_with_keys(const std::string& bytes, std::vector<KeyCode> keys) {
    keys.push_back('Q');
    script_keys(keys);
    clear_screen();
    std::vector<uint8_t> text = loaded_text(bytes);
    run_viewer(text.data(), static_cast<uint16_t>(bytes.size()));
}

std::string status() {
    return screen_text(68, 0, 11);
}

// 100 rows "L0000" to "L0099", 7 bytes each with CR LF: 700 bytes.
const std::string hundred_rows = numbered_rows("L%04d\r\n", 100);

struct MoveCase {
    const char* what;
    std::vector<KeyCode> keys;
    const char* first_row; // what row 1 begins with
    const char* status;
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
        // At top 60 the end offset is 574, 20 bytes short of the length by more than 20; at top
        // 80 the "[EOF]" row is on the page and the end offset 701 passes the length.
        {"20 forward while the end lies 20 bytes short",
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT},
         "L0080",
         "  701/  700"},
        {"one row forward stops past the length",
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN},
         "L0080",
         "  701/  700"},
        {"one row forward while the end offset is the length",
         {KEY_RIGHT, KEY_RIGHT, KEY_RIGHT, KEY_DOWN, KEY_DOWN},
         "L0062",
         "  588/  700"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_with_keys(hundred_rows, c.keys);
        EXPECT_EQ(screen_text(0, 1, 5), c.first_row);
        EXPECT_EQ(status(), c.status);
    }
}

TEST(RunViewer, EveryQuitKeyLeaves) {
    for (KeyCode quit : {KEY_ENTER, KEY_ESC, KEY_SPACE, KeyCode('Q'), KeyCode('q')}) {
        SCOPED_TRACE(quit);
        script_keys({KEY_DOWN, quit});
        std::vector<uint8_t> text = loaded_text(hundred_rows);
        run_viewer(text.data(), 700);
        EXPECT_EQ(screen_text(0, 1, 5), "L0001"); // the key before it was acted on
    }
}

struct EndCase {
    const char* what;
    std::string bytes;
    std::vector<KeyCode> keys;
    const char* first_row;
    const char* status;
};

TEST(RunViewer, ForwardTestsCompareBytesWithTheLength) {
    const EndCase cases[] = {
        {"empty file: no forward key moves",
         "",
         {KEY_DOWN, KEY_RIGHT, KEY_ROLL_DOWN},
         "[EOF]",
         "    1/    0"},
        {"no 0x1A of its own: stops with the mark on the page",
         "a\r\nb\r\n",
         {KEY_DOWN},
         "a",
         "    7/    6"},
        {"ending in 0x1A: the mark moves up to row 1",
         "a\r\nb\r\n\x1A",
         {KEY_DOWN, KEY_DOWN},
         "[EOF]",
         "    7/    7"},
        {"ending in 0x1A: top grows, backward keys undo it one step at a time",
         "a\r\nb\r\n\x1A",
         {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_UP},
         "[EOF]",
         "    7/    7"},
        {"ending in 0x1A: the last undo shows the text again",
         "a\r\nb\r\n\x1A",
         {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_UP, KEY_UP, KEY_UP},
         "b",
         "    7/    7"},
        {"20 bytes never move 20 rows", numbered_rows("%d\n", 10), {KEY_RIGHT}, "0", "   21/   20"},
        {"20 forward not when the end is just 20 bytes short",
         repeat("a\n", 22) + std::string(19, 'b') + "\n",
         {KEY_RIGHT},
         "a",
         "   44/   64"},
        {"20 forward when the end is 21 bytes short",
         repeat("a\n", 22) + std::string(20, 'b') + "\n",
         {KEY_RIGHT},
         "a",
         "   66/   65"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_with_keys(c.bytes, c.keys);
        EXPECT_EQ(screen_text(0, 1, static_cast<int>(std::string(c.first_row).size())),
                  c.first_row);
        EXPECT_EQ(status(), c.status);
    }
}

TEST(RunViewer, ForwardKeysStopMovingThePageAfterTheSkipCap) {
    // 10,833 rows of 6 bytes; every page forward is allowed by the end offset.
    std::string rows = numbered_rows("%05d\n", 10833);
    std::vector<KeyCode> keys;
    add_keys(keys, KEY_RIGHT, 520); // top 10,400: the page stays at row 9,999
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "09999");
    add_keys(keys, KEY_LEFT, 20); // top 10,000: still capped
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "09999");
    add_keys(keys, KEY_LEFT, 1); // top 9,980
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "09980");
}

TEST(RunViewer, TopStopsGrowingInsteadOfWrapping) {
    // 1,700 pages forward would take top past 32,767; it stays there, so the page keeps
    // showing the capped rows, and 1,139 pages back give 32,767 - 22,780 = 9,987.
    std::string rows = numbered_rows("%05d\n", 10833);
    std::vector<KeyCode> keys;
    add_keys(keys, KEY_RIGHT, 1700);
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "09999");
    add_keys(keys, KEY_LEFT, 1139);
    view_with_keys(rows, keys);
    EXPECT_EQ(screen_text(0, 1, 5), "09987");
}
} // namespace
