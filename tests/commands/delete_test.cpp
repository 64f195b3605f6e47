// Delete: the confirmation and its keys, the single entry (a directory with its whole tree),
// the marked entries, what stays and says so, and links that must go without what lies behind
// them.
#include "commands/delete.h"
#include "console/colors.h"
#include "console/message.h"
#include "support/fileops_fixture.h"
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

// The single entry that is a directory goes with its whole tree, depth first, each entry shown
// as it goes; a link inside goes as a link and what it leads to stays.
TEST_F(DeleteTest, ADirectoryGoesWithItsWholeTree) {
    struct Case {
        std::vector<std::string> files, dirs;
    } cases[] = {
        {{}, {}},
        {{"A.TXT", "B", "C.DAT"}, {}},
        {{"A.TXT", "B"}, {"SUB", "SUB/DEEPER", "SUB/DEEPER/DEEPEST", "OTHER"}},
    };
    drive.make_dir("REAL");
    drive.write_file("REAL/KEPT.TXT", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.size() * 10 + c.dirs.size());
        drive.make_dir("DIR");
        for (const std::string& f : c.files)
            drive.write_file("DIR/" + f, "x");
        for (const std::string& d : c.dirs) {
            drive.make_dir("DIR/" + d);
            drive.write_file("DIR/" + d + "/IN.TXT", "x");
            ASSERT_EQ(
                symlink(drive.host("REAL").c_str(), drive.host("DIR/" + d + "/TOREAL").c_str()), 0);
        }
        auto table = table_of({entry_of("DIR")});
        press({'y'});
        delete_command(0, *table);
        EXPECT_FALSE(drive.exists("DIR"));
        EXPECT_EQ(drive.read_file("REAL/KEPT.TXT"), "kept");
        EXPECT_NE(screen_row(10).find("[DIR          ]を削除中    "), std::string::npos);
        EXPECT_FALSE(message_up());
    }
}

// The delete stops at the first entry that cannot go, leaves it and the rest, and says which.
TEST_F(DeleteTest, AReadOnlyFileStopsTheTreeAndIsNamed) {
    drive.make_dir("DIR");
    drive.write_file("DIR/A.TXT", "x");
    drive.make_dir("DIR/SUB");
    drive.write_file("DIR/SUB/B.TXT", "x");
    drive.write_file("DIR/SUB/LOCKED.TXT", "x");
    drive.write_file("DIR/SUB/Z.TXT", "x");
    chmod(drive.host("DIR/SUB/LOCKED.TXT").c_str(), 0444);
    drive.make_dir("DIR/TAIL");
    auto table = table_of({entry_of("DIR")});
    press({'Y'});
    delete_command(0, *table);
    EXPECT_EQ(host_names(drive.host("DIR")), (std::vector<std::string>{"SUB", "TAIL"}));
    EXPECT_EQ(host_names(drive.host("DIR/SUB")), (std::vector<std::string>{"LOCKED.TXT", "Z.TXT"}));
    EXPECT_TRUE(message_up());
    EXPECT_EQ(message_row_text(), "削除できません: DIR\\SUB\\LOCKED.TXT (読み出し専用)");
    EXPECT_EQ(cell_attr(0, 24), color_attr(COLOR_ERROR));
    dismiss_message();
}

// An entry deep in the tree is named by the end of its path, so that the reason still fits on
// the message row.
TEST_F(DeleteTest, ADeepEntryThatStaysIsNamedWithinTheRow) {
    std::string dir = "DIR";
    drive.make_dir(dir);
    for (const char* sub : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE"}) {
        dir += std::string("/") + sub;
        drive.make_dir(dir);
    }
    drive.write_file(dir + "/LOCKED.TXT", "x");
    chmod(drive.host(dir + "/LOCKED.TXT").c_str(), 0444);
    auto table = table_of({entry_of("DIR")});
    press({'Y'});
    delete_command(0, *table);
    EXPECT_TRUE(drive.exists(dir + "/LOCKED.TXT"));
    const std::string shown = message_row_text();
    EXPECT_EQ(
        shown,
        "削除できません: …\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\LOCKED.TXT (読み出し専用)");
    EXPECT_LE(sjis(shown).size(), 80u);
    dismiss_message();
}

// A directory that holds entries is counted before the question, which names what goes in a
// window widened to hold it and starts at "n": Enter keeps the tree, only Y deletes it.
TEST_F(DeleteTest, TheQuestionNamesWhatATreeHoldsAndEnterKeepsIt) {
    drive.make_dir("DIR");
    drive.make_dir("DIR/SUB");
    drive.write_file("DIR/A.TXT", std::string(1536, 'a'));
    drive.write_file("DIR/SUB/B.TXT", std::string(512, 'b'));
    auto table = table_of({entry_of("DIR")});
    press({KEY_ENTER});
    delete_command(0, *table);
    EXPECT_TRUE(drive.exists("DIR/SUB/B.TXT"));
    const std::string message = "[DIR          ]とその中の 3 個 (2.0 KiB)を削除します";
    EXPECT_EQ(screen_text(14, 10, 52), message);
    EXPECT_EQ(screen_text(13, 8, 1), "╭");
    EXPECT_EQ(screen_text(67, 8, 1), "╮");
    EXPECT_EQ(screen_text(14, 12, 25), "よろしいですか?(Yes/No) n");
    press({'Y'});
    delete_command(0, *table);
    EXPECT_FALSE(drive.exists("DIR"));
    EXPECT_FALSE(message_up());
}

// Marked directories go with their trees, as the one under the cursor does, after the same
// counted question; a failure does not stop the walk, and what stayed keeps its mark.
TEST_F(DeleteTest, MarkedEntriesGoAndTheRestStay) {
    drive.make_dir("SUB");
    drive.start_in("SUB");
    drive.write_file("SUB/A.TXT", "x");
    drive.write_file("SUB/B.TXT", "x");
    drive.write_file("SUB/KEEP.TXT", "x");
    drive.make_dir("SUB/EMPTY");
    drive.make_dir("SUB/FULL");
    drive.write_file("SUB/FULL/X.TXT", "x");
    drive.make_dir("SUB/STUCK");
    drive.write_file("SUB/STUCK/RO.TXT", "x");
    chmod(drive.host("SUB/STUCK/RO.TXT").c_str(), 0444);
    auto table = table_of({dot_entry(".", 1), dot_entry("..", 1), entry_of("A.TXT", 1),
                           entry_of("KEEP.TXT"), entry_of("EMPTY", 1), entry_of("FULL", 1),
                           entry_of("STUCK", 1), entry_of("B.TXT", 1)});
    press({KEY_ENTER});
    delete_command(-1, *table);
    EXPECT_EQ(screen_text(16, 10, 48), "マークした 5 個とその中の 2 個 (2 B)を削除します");
    EXPECT_TRUE(drive.exists("SUB/FULL/X.TXT"));
    press({'y'});
    delete_command(-1, *table);
    EXPECT_EQ(host_names(drive.host("SUB")), (std::vector<std::string>{"KEEP.TXT", "STUCK"}));
    EXPECT_TRUE(drive.exists("SUB/STUCK/RO.TXT"));
    // The last progress line stays; the question and the answer are cleared.
    EXPECT_EQ(screen_text(16, 10, 27), "[B.TXT        ]を削除中    ");
    EXPECT_EQ(screen_text(16, 12, 28), repeat(" ", 28));
    // What stayed keeps its mark, and the counts say so; "." and ".." were passed over.
    const int16_t marks[] = {1, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(table->entries[i].mark, marks[i]) << i;
    EXPECT_EQ(message_row_text(), "4 個削除, 1 個失敗: STUCK\\RO.TXT (読み出し専用)");
    dismiss_message();
}

// A marked delete never shows "." or "..", which it passes over.
TEST_F(DeleteTest, TheDotEntriesAreNeverShownAsDeleted) {
    drive.make_dir("SUB");
    drive.start_in("SUB");
    auto table = table_of({dot_entry(".", 1), dot_entry("..", 1)});
    press({KEY_ENTER});
    delete_command(-1, *table);
    EXPECT_EQ(screen_text(26, 10, 26), "マークファイルを削除します");
    EXPECT_TRUE(drive.exists("SUB"));
    EXPECT_FALSE(message_up());
}

// A directory with a further attribute bit is a directory: marked, it goes with its tree, as a
// plain one does.
TEST_F(DeleteTest, AMarkedDirectoryWithFurtherBitsIsRemovedAsAPlainOne) {
    drive.make_dir("HID");
    drive.make_dir("FULL");
    drive.write_file("FULL/A.TXT", "a");
    DirEntry hidden = entry_of("HID", 1);
    hidden.attribute = 0x12;
    DirEntry full = entry_of("FULL", 1);
    full.attribute = 0x13;
    auto table = table_of({full, hidden});
    press({'Y'});
    delete_command(-1, *table);
    EXPECT_FALSE(drive.exists("HID"));
    EXPECT_FALSE(drive.exists("FULL"));
    EXPECT_FALSE(message_up());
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
