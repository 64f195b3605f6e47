// Delete: the confirmation and its keys, the single entry (a directory emptied of its files
// first), the marked entries, and links that must go without what lies behind them.
#include "fileops/delete.h"
#include "fileops/fileops_fixture.h"
#include "support/screen_text.h"

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using DeleteTest = FileopsTest;

// The "." and ".." entries as the scan of a subdirectory lists them.
DirEntry dot_entry(const char* name, int16_t mark = 0) {
    DirEntry e{};
    e.mark = mark;
    e.attribute = ATTR_DIRECTORY;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return e;
}

TEST_F(DeleteTest, TheConfirmationKeys) {
    struct Case {
        std::initializer_list<KeyCode> keys;
        bool deleted;
        const char* answer;
    } cases[] = {
        {{KEY_ENTER}, true, "y"},  {{'Y'}, true, "y"},
        {{'y'}, true, "y"},        {{KEY_ESC}, false, "n"},
        {{KEY_SPACE}, false, "n"}, {{'N'}, false, "n"},
        {{'n'}, false, "n"},       {{'Q'}, false, "n"},
        {{'q'}, false, "n"},       {{'x', KEY_DOWN, 'n'}, false, "n"},
        {{'z', 'y'}, true, "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "keys " << c.keys.size() << " first " << *c.keys.begin());
        drive.write_file("MEMO.TXT", "x");
        auto table = table_of({entry_of("MEMO.TXT")});
        press(c.keys);
        delete_command(0, *table);
        EXPECT_EQ(drive.exists("MEMO.TXT"), !c.deleted);
        EXPECT_EQ(screen_text(50, 12, 1), c.answer);
        EXPECT_EQ(cell_attr(50, 12), color_attr(112));
        EXPECT_EQ(key_queue_count(), 0);
    }
}

TEST_F(DeleteTest, TheWindowNamesTheEntryPaddedToThirteen) {
    drive.write_file("README", "x");
    auto table = table_of({entry_of("README")});
    press({KEY_ESC});
    delete_command(0, *table);
    EXPECT_EQ(screen_text(25, 8, 31), "╭" + repeat("─", 29) + "╮");
    EXPECT_EQ(screen_text(25, 14, 31), "╰" + repeat("─", 29) + "╯");
    EXPECT_EQ(screen_text(26, 10, 27), "[README       ]を削除します");
    EXPECT_EQ(screen_text(26, 12, 25), "よろしいですか?(Yes/No) n");
    EXPECT_EQ(screen_text(26, 11, 29), repeat(" ", 29));
}

TEST_F(DeleteTest, TheParentEntryDrawsAndDeletesNothing) {
    drive.make_dir("SUB");
    drive.start_in("SUB");
    auto table = table_of({dot_entry(".."), dot_entry(".")});
    delete_command(0, *table);
    delete_command(1, *table);
    EXPECT_EQ(screen_row(8), repeat(" ", 80));
    EXPECT_TRUE(drive.exists("SUB"));
}

// The single entry that is a directory: its files go, its subdirectories are not entered, and
// it is removed when that leaves it empty.
TEST_F(DeleteTest, ADirectoryIsEmptiedOfItsFilesThenRemoved) {
    struct Case {
        std::vector<std::string> files, dirs;
        bool removed;
    } cases[] = {
        {{}, {}, true},
        {{"A.TXT", "B", "C.DAT"}, {}, true},
        {{"A.TXT", "B"}, {"SUB"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.size() * 10 + c.dirs.size());
        drive.make_dir("DIR");
        for (const std::string& f : c.files)
            drive.write_file("DIR/" + f, "x");
        for (const std::string& d : c.dirs) {
            drive.make_dir("DIR/" + d);
            drive.write_file("DIR/" + d + "/KEEP.TXT", "x");
        }
        auto table = table_of({entry_of("DIR")});
        press({KEY_ENTER});
        delete_command(0, *table);
        EXPECT_EQ(drive.exists("DIR"), !c.removed);
        for (const std::string& f : c.files)
            EXPECT_FALSE(drive.exists("DIR/" + f)) << f;
        for (const std::string& d : c.dirs)
            EXPECT_TRUE(drive.exists("DIR/" + d + "/KEEP.TXT")) << d;
    }
}

TEST_F(DeleteTest, AReadOnlyFileKeepsItsDirectory) {
    drive.make_dir("DIR");
    drive.write_file("DIR/A.TXT", "x");
    drive.write_file("DIR/LOCKED.TXT", "x");
    chmod(drive.host("DIR/LOCKED.TXT").c_str(), 0444);
    auto table = table_of({entry_of("DIR")});
    press({KEY_ENTER});
    delete_command(0, *table);
    EXPECT_EQ(host_names(drive.host("DIR")), std::vector<std::string>{"LOCKED.TXT"});
}

TEST_F(DeleteTest, MarkedEntriesGoAndTheRestStay) {
    drive.make_dir("SUB");
    drive.start_in("SUB");
    drive.write_file("SUB/A.TXT", "x");
    drive.write_file("SUB/B.TXT", "x");
    drive.write_file("SUB/KEEP.TXT", "x");
    drive.make_dir("SUB/EMPTY");
    drive.make_dir("SUB/FULL");
    drive.write_file("SUB/FULL/X.TXT", "x");
    auto table =
        table_of({dot_entry(".", 1), dot_entry("..", 1), entry_of("A.TXT", 1), entry_of("KEEP.TXT"),
                  entry_of("EMPTY", 1), entry_of("FULL", 1), entry_of("B.TXT", 1)});
    press({KEY_ENTER});
    delete_command(-1, *table);
    EXPECT_EQ(host_names(drive.host("SUB")), (std::vector<std::string>{"FULL", "KEEP.TXT"}));
    EXPECT_TRUE(drive.exists("SUB/FULL/X.TXT"));
    // The last progress line stays; the question and the answer are cleared.
    EXPECT_EQ(screen_text(26, 10, 27), "[B.TXT        ]を削除中    ");
    EXPECT_EQ(screen_text(26, 12, 28), repeat(" ", 28));
}

// A directory with a further attribute bit counts as a file, and delete-file refuses it.
TEST_F(DeleteTest, AMarkedDirectoryWithFurtherBitsStays) {
    drive.make_dir("HID");
    DirEntry hidden = entry_of("HID", 1);
    hidden.attribute = 0x12;
    auto table = table_of({hidden});
    press({KEY_ENTER});
    delete_command(-1, *table);
    EXPECT_TRUE(drive.exists("HID"));
}

TEST_F(DeleteTest, TheMarkedFormAsksWithItsOwnMessage) {
    drive.write_file("A.TXT", "x");
    auto table = table_of({entry_of("A.TXT", 1)});
    press({'n'});
    delete_command(-1, *table);
    EXPECT_EQ(screen_text(26, 10, 26), "マークファイルを削除します");
    EXPECT_TRUE(drive.exists("A.TXT"));
}

// A link to a directory of files, deleted from the list in either form: the link goes, every
// file behind it stays.
TEST_F(DeleteTest, ALinkToADirectoryGoesAloneInBothForms) {
    for (int16_t index : {0, -1}) {
        SCOPED_TRACE(index);
        drive.make_dir("REAL");
        drive.write_file("REAL/A.TXT", "a");
        drive.write_file("REAL/B.TXT", "b");
        drive.make_dir("REAL/SUB");
        ASSERT_EQ(symlink("REAL", drive.host("LINK").c_str()), 0);
        auto table = table_of({entry_of("LINK", 1)});
        press({KEY_ENTER});
        delete_command(index, *table);
        EXPECT_FALSE(drive.exists("LINK"));
        EXPECT_EQ(host_names(drive.host("REAL")),
                  (std::vector<std::string>{"A.TXT", "B.TXT", "SUB"}));
    }
}
} // namespace
