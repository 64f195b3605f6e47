// The command loop driven by scripted keys in real temporary directories: the cursor and
// paging rules as a table of key sequences and the cursor they leave, marking and its totals,
// Enter into a directory and back, the root key, the refresh after a command, directories
// of every attribute on an image, and shutdown.
#include "commands/command_loop.h"
#include "console/keys.h"
#include "console/message.h"
#include "console/screen.h"
#include "platform/dos/dos.h"
#include "platform/pc98/keyboard.h"
#include "support/fat_image.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {
void make_files(const TempDrive& drive, const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%sF%04d.TXT", dir.c_str(), i);
        drive.write_file(name, std::string(static_cast<size_t>(i % 7), 'x'));
    }
}

class Loop : public ::testing::Test {
protected:
    TempDrive drive;
    LoopState s = {};

    void start(const std::string& dir = "") {
        drive.start_in(dir);
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s);
    }
    void press(std::initializer_list<KeyCode> keys) {
        for (KeyCode k : keys)
            press_one(k);
    }
    void press_one(KeyCode k) {
        ASSERT_EQ(key_queue_push_code(k), 0);
        loop_cycle(s);
    }
    void TearDown() override {
        if (s.table)
            loop_close(s);
    }
};

struct CursorCase {
    const char* what;
    int entries;
    std::vector<KeyCode> keys;
    CursorPos expect;
};

std::vector<KeyCode> times(int n, KeyCode k) {
    return std::vector<KeyCode>(static_cast<size_t>(n), k);
}

std::vector<KeyCode> then(std::vector<KeyCode> a, const std::vector<KeyCode>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const CursorCase CURSOR_CASES[] = {
    {"starts on position 0 at a root", 35, {}, {0, 0, 0}},
    {"left stops at column 0", 35, {KEY_LEFT, KEY_X_LEFT}, {0, 0, 0}},
    {"right stops at column 1", 35, {KEY_RIGHT, KEY_ESC_RIGHT, KEY_X_RIGHT}, {0, 1, 0}},
    {"right then left", 35, {KEY_RIGHT, KEY_ESC_LEFT}, {0, 0, 0}},
    {"up from the top of page 0 wraps to its right column", 35, {KEY_UP}, {0, 1, 16}},
    {"up from the top onto an empty right column: the last entry", 20, {KEY_UP}, {0, 1, 2}},
    {"up from the top of a short left column: the last entry", 5, {KEY_UP}, {0, 0, 4}},
    {"right beside a short right column: the last entry",
     20,
     then(times(5, KEY_DOWN), {KEY_RIGHT}),
     {0, 1, 2}},
    {"up from the top of the right column", 35, {KEY_RIGHT, KEY_ESC_UP}, {0, 0, 16}},
    {"down leaves the left column at its bottom", 35, times(17, KEY_DOWN), {0, 1, 0}},
    {"down off the right column turns the page", 35, times(34, KEY_X_DOWN), {1, 0, 0}},
    {"down off the last page stays on it", 34, times(34, KEY_ESC_DOWN), {0, 0, 0}},
    {"down past the last entry stays on it", 35, then(times(34, KEY_DOWN), {KEY_DOWN}), {1, 0, 0}},
    {"down past the last entry of a short page", 5, times(5, KEY_DOWN), {0, 0, 4}},
    {"up from page 1 goes to the end of page 0", 35, {KEY_ROLL_DOWN, KEY_UP}, {0, 1, 16}},
    {"next page keeps column and row", 70, {KEY_DOWN, KEY_DOWN, KEY_ROLL_DOWN}, {1, 0, 2}},
    {"next page onto a shorter page: its last entry", 35, {KEY_DOWN, KEY_ROLL_DOWN}, {1, 0, 0}},
    {"no next page with exactly 34 entries", 34, {KEY_DOWN, KEY_X_PGDN}, {0, 0, 1}},
    {"previous page on page 0 does nothing", 35, {KEY_DOWN, KEY_ROLL_UP}, {0, 0, 1}},
    {"previous page ends on the last position",
     150,
     then(times(3, KEY_ROLL_DOWN), {KEY_X_PGUP}),
     {2, 1, 16}},
    {"next page reaches page 60 of a full table", 2048, times(60, KEY_ROLL_DOWN), {60, 0, 0}},
    {"no page 61", 2048, times(61, KEY_X_PGDN), {60, 0, 0}},
    {"tab steps down", 35, {KEY_TAB, KEY_SPACE}, {0, 0, 2}},
    {"tab at the bottom right goes to the top left of the page", 35, {KEY_UP, KEY_TAB}, {0, 0, 0}},
    {"tab on the last entry stays on it", 35, {KEY_ROLL_DOWN, KEY_DOWN, KEY_TAB}, {1, 0, 0}},
    {"invert does not move", 35, {KEY_DOWN, KEY_CTRL_Z, KEY_X_HOME}, {0, 0, 1}},
    {"codes outside the table do nothing", 35, {KEY_ESC_DEL, 0x6162, 'x', 0x1B41}, {0, 0, 0}},
};

TEST(LoopCursor, CursorAndPagingRules) {
    for (const CursorCase& c : CURSOR_CASES) {
        SCOPED_TRACE(c.what);
        TempDrive drive;
        make_files(drive, "", c.entries);
        drive.start_in();
        LoopState s = {};
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s);
        for (KeyCode k : c.keys) {
            ASSERT_EQ(key_queue_push_code(k), 0);
            loop_cycle(s);
        }
        EXPECT_EQ(s.cursor.page, c.expect.page);
        EXPECT_EQ(s.cursor.column, c.expect.column);
        EXPECT_EQ(s.cursor.row, c.expect.row);
        loop_close(s);
    }
}

TEST_F(Loop, PageChangesRedrawTheListAndMovesWithinAPageDoNot) {
    make_files(drive, "", 35);
    start();
    put_text(30, 10, "#", 23); // a cell that only a redraw of the list would change
    press({KEY_DOWN, KEY_RIGHT, KEY_UP, KEY_LEFT});
    EXPECT_EQ(screen_text(30, 10, 1), "#");
    press({KEY_ROLL_DOWN});
    EXPECT_EQ(screen_text(30, 10, 1), " ");
    EXPECT_EQ(screen_text(2, 6, 12), "F0034   .TXT");
    EXPECT_EQ(screen_text(2, 7, 12), std::string(12, ' '));
    EXPECT_EQ(screen_text(0, 0, 1), " "); // cleared, so the next status draws the header
}

TEST_F(Loop, MarksAndTheirTotals) {
    drive.make_dir("DIR");
    drive.write_file("A.TXT", "1234");
    drive.write_file("B.TXT", "123456");
    start(); // DIR, A.TXT, B.TXT
    press({KEY_TAB, KEY_TAB});
    EXPECT_EQ(list_totals.mark_count, 2);
    EXPECT_EQ(list_totals.mark_bytes, 4);
    EXPECT_EQ(screen_text(0, 6, 2), " *");
    EXPECT_EQ(screen_text(0, 7, 2), " *");
    EXPECT_EQ(screen_text(0, 8, 2), "  ");

    press({KEY_CTRL_Z}); // the first plain file is marked: every plain file is unmarked
    EXPECT_EQ(list_totals.mark_count, 1);
    EXPECT_EQ(list_totals.mark_bytes, 0);
    EXPECT_EQ(screen_text(0, 7, 2), "  ");

    press({KEY_UP, KEY_UP, KEY_SPACE}); // unmarking the directory keeps the totals right
    EXPECT_EQ(list_totals.mark_count, 0);
    EXPECT_EQ(list_totals.mark_bytes, 0);

    press({KEY_X_HOME});
    EXPECT_EQ(list_totals.mark_count, 2);
    EXPECT_EQ(list_totals.mark_bytes, 10);
}

TEST_F(Loop, EnterADirectoryAndComeBackOntoIt) {
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "D%02d", i);
        drive.make_dir(name);
    }
    drive.write_file("D37/INNER.TXT", "");
    start();
    press({KEY_ROLL_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN}); // position 37
    press({KEY_ENTER});
    EXPECT_STREQ(s.path_text, "A:\\D37");
    EXPECT_EQ(s.cursor.page, 0);
    EXPECT_EQ(s.cursor.row, 1); // on ".."
    EXPECT_EQ(screen_text(2, 7, 2), "..");

    press({KEY_ENTER});
    EXPECT_STREQ(s.path_text, "A:\\");
    EXPECT_EQ(s.cursor.page, 1);
    EXPECT_EQ(s.cursor.column, 0);
    EXPECT_EQ(s.cursor.row, 3);
    EXPECT_EQ(list_totals.file_count, 40);
}

TEST_F(Loop, EnterOnDotRescansAndClearsTheMarks) {
    drive.make_dir("SUB");
    drive.write_file("SUB/A.TXT", "1");
    start("SUB");
    EXPECT_EQ(s.cursor.row, 1);
    press({KEY_DOWN, KEY_TAB, KEY_UP, KEY_UP, KEY_ENTER}); // Tab stays on the last entry
    EXPECT_EQ(list_totals.mark_count, 0);
    EXPECT_EQ(s.table->entries[2].mark, 0);
    EXPECT_EQ(s.cursor.row, 1);
}

TEST_F(Loop, RootKeyGoesToTheTopOfTheRoot) {
    drive.make_dir("SUB");
    make_files(drive, "SUB/", 40);
    start("SUB");
    press({KEY_ROLL_DOWN, KEY_BACKSLASH});
    EXPECT_STREQ(s.path_text, "A:\\");
    EXPECT_EQ(s.cursor.page, 0);
    EXPECT_EQ(s.cursor.row, 0);
    EXPECT_EQ(list_totals.file_count, 1);
    press({KEY_BACKSLASH});
    EXPECT_EQ(s.cursor.row, 0);
}

// Every command that can change a disk reads the disk figures again (a copy onto a small
// disk shows its free space going down), as do Enter into a directory and the root key,
// which may lead onto another disk; a cancelled L reads them too, moving the cursor does not.
TEST_F(Loop, CommandsThatCanChangeADiskRereadTheDiskFigures) {
    setenv("COMSPEC", "/bin/true", 1);
    drive.make_dir("SUB");
    drive.write_file("A.TXT", "a");
    start();
    struct Step {
        const char* what;
        std::vector<KeyCode> keys;
        bool reread;
    } steps[] = {
        {"cursor moves", {KEY_DOWN, KEY_UP}, false},
        {"Enter into a directory", {KEY_ENTER}, true},
        {"the root key", {KEY_BACKSLASH}, true},
        {"K", {'K', 'N', 'E', 'W', KEY_ENTER}, true},
        {"H", {'H'}, true},
        {"a cancelled L", {'L', KEY_ESC}, true},
    };
    for (const Step& step : steps) {
        list_totals.free_bytes = 1;
        list_totals.disk_bytes = 1;
        for (KeyCode k : step.keys)
            ASSERT_EQ(key_queue_push_code(k), 0);
        while (key_queue_count() > 0)
            loop_cycle(s);
        EXPECT_EQ(list_totals.disk_bytes != 1, step.reread) << step.what;
    }
    EXPECT_FALSE(s.quit);
}

TEST_F(Loop, ShellRefreshesInPlace) {
    setenv("COMSPEC", "/bin/true", 1);
    make_files(drive, "", 40);
    start();
    press({KEY_ROLL_DOWN, KEY_DOWN, KEY_TAB});
    drive.write_file("NEW.TXT", "");
    press({'h'});
    EXPECT_EQ(list_totals.mark_count, 0);
    EXPECT_EQ(list_totals.file_count, 41);
    EXPECT_EQ(s.cursor.page, 1);
    EXPECT_EQ(s.cursor.row, 2);
    EXPECT_EQ(screen_text(0, 0, 1), " "); // cleared: the next status redraws the header
    EXPECT_EQ(screen_text(0, 7, 2), "  ");
}

// Keys typed into a dialog that the command opens: each byte of `text`, then Enter.
std::vector<KeyCode> typed_line(const std::string& text) {
    std::vector<KeyCode> keys(text.begin(), text.end());
    keys.push_back(KEY_ENTER);
    return keys;
}

std::string name_at(const LoopState& s, int32_t position) {
    if (!holds_entry(*s.table, position))
        return "<none>";
    return std::string(s.table->entries[position].name) + s.table->entries[position].ext;
}

std::string under_cursor(const LoopState& s) {
    return name_at(s, cursor_position(s.cursor));
}

// After C, D, R, K and H the cursor stays on the entry it was on, wherever the sorted rescan
// puts it: after R on the entry under its new name, after K on the new directory; when the
// entry is gone, on the entry now at its position, or on the last entry; always on the page
// that holds it.
TEST_F(Loop, TheCursorStaysOnItsEntryAfterACommand) {
    setenv("COMSPEC", "/bin/true", 1);
    struct Case {
        const char* what;
        std::vector<std::string> files;
        const char* start_on;
        std::vector<KeyCode> keys;
        const char* ends_on;
    } cases[] = {
        {"R to a name sorted last",
         {"A.B", "BIG.BIN", "C.C"},
         "A.B",
         then({'R'}, then(times(3, KEY_LEFT), typed_line("ZZ.B"))),
         "ZZ.B"},
        {"K puts it on the new directory",
         {"AAA.TXT", "B.TXT"},
         "B.TXT",
         then({'K'}, typed_line("AAA")),
         "AAA"},
        {"K of a path puts it on the directory made here",
         {"B.TXT"},
         "B.TXT",
         then({'K'}, typed_line("NEW\\SUB")),
         "NEW"},
        {"C of a file into a new directory before it",
         {"M.TXT", "N.TXT"},
         "N.TXT",
         then({'C'}, typed_line("A")),
         "N.TXT"},
        {"D of the entry: the next one takes its place",
         {"A.TXT", "B.TXT", "C.TXT"},
         "B.TXT",
         then({'D'}, {'y'}),
         "C.TXT"},
        {"D of the last entry: the one before it",
         {"A.TXT", "B.TXT"},
         "B.TXT",
         {'D', 'y'},
         "A.TXT"},
        {"H keeps it", {"A.TXT", "B.TXT"}, "B.TXT", {'H'}, "B.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrive drive;
        for (const std::string& f : c.files)
            drive.write_file(f, "x");
        drive.start_in();
        LoopState s = {};
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s);
        while (under_cursor(s) != c.start_on && cursor_position(s.cursor) < s.table->count) {
            ASSERT_EQ(key_queue_push_code(KEY_DOWN), 0);
            loop_cycle(s);
        }
        for (KeyCode k : c.keys)
            ASSERT_EQ(key_queue_push_code(k), 0);
        while (key_queue_count() > 0)
            loop_cycle(s);
        EXPECT_EQ(under_cursor(s), c.ends_on);
        loop_close(s);
    }
}

// A paste is one key that the list has no use for: none of its characters acts.
TEST_F(Loop, APasteDoesNothingInTheList) {
    drive.write_file("A.TXT", "a");
    drive.write_file("B.TXT", "b");
    start();
    const std::string pasted = "dy\\today";
    ASSERT_EQ(key_queue_push_paste(pasted.data(), static_cast<int>(pasted.size())), 0);
    loop_cycle(s);
    EXPECT_EQ(key_queue_count(), 0);
    EXPECT_TRUE(drive.exists("A.TXT"));
    EXPECT_EQ(cursor_position(s.cursor), 0);
    EXPECT_EQ(list_totals.mark_count, 0);
    EXPECT_FALSE(s.quit);
}

// A list that shrinks under the cursor: the delete of the only entry of page 2 leaves the
// cursor on the last entry, on page 1, never on an empty page.
TEST_F(Loop, AShorterListNeverLeavesTheCursorOnAnEmptyPage) {
    make_files(drive, "", 35);
    start();
    press({KEY_ROLL_DOWN});
    ASSERT_EQ(under_cursor(s), "F0034.TXT");
    ASSERT_EQ(key_queue_push_code('D'), 0);
    press({'y'});
    EXPECT_EQ(list_totals.file_count, 34);
    EXPECT_EQ(s.cursor.page, 0);
    EXPECT_EQ(under_cursor(s), "F0033.TXT");
    EXPECT_EQ(screen_text(2, 22, 12), "F0016   .TXT");
}

// A cancelled prompt changes nothing, so nothing is read again: the marks stay, and a file
// made behind jd's back meanwhile is not listed until something does change.
TEST_F(Loop, ACommandThatChangedNothingKeepsTheList) {
    drive.write_file("A.TXT", "1");
    drive.write_file("B.TXT", "2");
    start();
    press({KEY_TAB});
    drive.write_file("C.TXT", "3");
    for (KeyCode command : {KeyCode{'K'}, KeyCode{'R'}, KeyCode{'L'}, KeyCode{'C'}}) {
        ASSERT_EQ(key_queue_push_code(command), 0);
        press({KEY_ESC});
        EXPECT_EQ(list_totals.file_count, 2) << static_cast<char>(command);
        EXPECT_EQ(list_totals.mark_count, 1) << static_cast<char>(command);
        EXPECT_EQ(s.table->entries[0].mark, 1) << static_cast<char>(command);
        EXPECT_FALSE(s.quit);
    }
    ASSERT_EQ(key_queue_push_code('D'), 0);
    press({'n'});
    EXPECT_EQ(list_totals.mark_count, 1);
    for (KeyCode k : then({'K'}, typed_line("NEW")))
        ASSERT_EQ(key_queue_push_code(k), 0);
    while (key_queue_count() > 0)
        loop_cycle(s);
    EXPECT_EQ(list_totals.file_count, 4); // NEW, A.TXT, B.TXT and C.TXT
    EXPECT_EQ(list_totals.mark_count, 0);
}

// The root slot of the image whose stored name is `name11`, as mtools left it.
std::string root_slot(const std::string& image, const std::string& name11) {
    const FatLayout f = fat_layout(image);
    for (uint32_t i = 0; i < f.root_entries; ++i) {
        std::string slot = read_at(image, f.root_offset + 32 * i, 32);
        if (slot.compare(0, 11, name11) == 0)
            return slot;
    }
    return "";
}

// A directory is an entry whose directory bit is set, whatever its other bits. On an image
// whose DIR.X mattrib gave each attribute, DIR.X lists as <DIR> under its whole name, the
// invert key marks only the plain file beside it, rename refuses it as it refuses a plain
// directory, Enter opens it and ".." comes back onto it, and delete takes it with its file.
TEST_F(Loop, ADirectoryIsOneWhateverItsOtherAttributeBits) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0x10, ""},      {0x11, "+r"},    {0x12, "+h"},       {0x13, "+r +h"}, {0x14, "+s"},
        {0x15, "+r +s"}, {0x16, "+h +s"}, {0x17, "+r +h +s"}, {0x30, "+a"},
    };
    const std::string image = drive.host("disk.hdm");
    drive.write_file("in.txt", "inside\r\n");
    for (const auto& [attribute, flags] : cases) {
        SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int{attribute});
        make_2hd_floppy(image);
        mmd(image, "DIR.X");
        mcopy_in(image, drive.host("in.txt"), "DIR.X/IN.TXT");
        mcopy_in(image, drive.host("in.txt"), "FILE.TXT");
        if (*flags)
            mattrib(image, flags, "DIR.X");
        ASSERT_EQ(static_cast<uint8_t>(root_slot(image, "DIR     X  ")[11]), attribute);
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
        ASSERT_EQ(dos_select_drive(1), 0);
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s); // DIR.X, FILE.TXT
        EXPECT_EQ(screen_text(2, 6, 22), "DIR.X" + std::string(12, ' ') + "<DIR>");

        press({KEY_X_HOME});
        EXPECT_EQ(s.table->entries[0].mark, 0);
        EXPECT_EQ(s.table->entries[1].mark, 1);
        EXPECT_EQ(list_totals.mark_count, 1);
        EXPECT_EQ(list_totals.mark_bytes, 8);
        press({KEY_X_HOME});

        // No field opens for a new name: the ESC behind R is still waiting.
        ASSERT_EQ(key_queue_push_code('R'), 0);
        press({KEY_ESC});
        EXPECT_EQ(key_queue_count(), 1);
        draw_status(0, *s.table, s.path_text, 0); // as the next cycle begins
        EXPECT_EQ(message_row_text(), "改名できません: DIR.X (ディレクトリです)");
        key_queue_clear();
        dismiss_message();

        press({KEY_ENTER});
        EXPECT_STREQ(s.path_text, "B:\\DIR.X");
        EXPECT_EQ(screen_text(2, 8, 12), "IN      .TXT");
        press({KEY_ENTER}); // on ".."
        EXPECT_STREQ(s.path_text, "B:\\");
        EXPECT_EQ(cursor_position(s.cursor), 0);

        ASSERT_EQ(key_queue_push_code('D'), 0);
        press({'y'});
        EXPECT_FALSE(message_up()) << message_row_text();
        loop_close(s);
        const std::string listing = mdir(image, "");
        EXPECT_EQ(listing.find("DIR      X"), std::string::npos) << listing;
        EXPECT_NE(listing.find("FILE     TXT"), std::string::npos) << listing;
        EXPECT_EQ(fsck_image(image).status, 0);
    }
}

TEST_F(Loop, QuitKeysEndTheLoopAndTheStartingDirectoryIsSetBack) {
    for (KeyCode quit : {KEY_ESC, KeyCode{'Q'}, KeyCode{'q'}}) {
        drive.make_dir("SUB");
        s = {};
        start();
        press({KEY_ENTER});
        EXPECT_STREQ(s.path_text, "A:\\SUB");
        press({quit});
        EXPECT_TRUE(s.quit);
        EXPECT_EQ(loop_close(s), 0);
        char dir[80];
        dos_current_dir(dir, sizeof dir);
        EXPECT_STREQ(dir, "A:\\");
        EXPECT_EQ(screen_row(0), std::string(80, ' '));
    }
}

TEST_F(Loop, EscWhileAMessageIsUpOnlyTakesItDown) {
    start();
    show_message("MESSAGE");
    press({KEY_ESC});
    EXPECT_FALSE(s.quit);
    EXPECT_FALSE(message_up());
    EXPECT_EQ(screen_row(24), std::string(80, ' '));
    show_message("MESSAGE");
    press({'q'});
    EXPECT_TRUE(s.quit);
}
} // namespace
