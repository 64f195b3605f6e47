// The copy command: the destination as typed, the directories it makes, the files it copies
// under one policy, and the page and bar of each file as it goes.
#include "commands/copy.h"
#include "console/message.h"
#include "support/dos_listing.h"
#include "support/fileops_fixture.h"
#include "support/screen_text.h"
#include "support/table_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {
class CopyCommandTest : public FileopsTest {
protected:
    CopyCommandTest() {
        drive.write_file("A.TXT", "a");
        drive.write_file("B.TXT", "b");
        drive.make_dir("DIR");
        drive.write_file("DIR/IN.TXT", "x");
    }

    TablePtr marked_table() {
        return table_of({entry_of("A.TXT", 1), entry_of("DIR"), entry_of("B.TXT", 1)});
    }
};

TEST_F(CopyCommandTest, AnswersThatDoNothing) {
    {
        auto table = marked_table();
        type_line("");
        copy_command(-1, *table);
    }
    auto table = marked_table();
    press({'X', KEY_ESC});
    copy_command(-1, *table);
    EXPECT_EQ(host_names(drive.root()), (std::vector<std::string>{"A.TXT", "B.TXT", "DIR"}));
    EXPECT_EQ(screen_text(12, 10, 38), "複写先ドライブ・パス名を入力して下さい");
}

TEST_F(CopyCommandTest, MarkedFilesGoToTheDestinationItMakes) {
    auto table = marked_table();
    type_line("NEW\\SUB");
    copy_command(-1, *table);
    EXPECT_EQ(host_names(drive.host("NEW/SUB")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
    EXPECT_EQ(drive.read_file("NEW/SUB/B.TXT"), "b");
}

// A destination longer than the field's 56 cells is made and copied into as typed, never cut
// short.
TEST_F(CopyCommandTest, ALongDestinationIsTakenWhole) {
    std::string dest = "A:", host;
    for (int i = 1; i <= 7; ++i) {
        const std::string sub = "TARGETD" + std::to_string(i);
        dest += "\\" + sub;
        host += (host.empty() ? "" : "/") + sub;
    }
    ASSERT_EQ(dest.size(), 65u);
    auto table = table_of({entry_of("A.TXT")});
    type_line(dest);
    copy_command(0, *table);
    EXPECT_EQ(drive.read_file(host + "/A.TXT"), "a");
    EXPECT_FALSE(message_up());
}

// A marked directory goes with everything in it.
TEST_F(CopyCommandTest, AMarkedDirectoryGoesWithItsTree) {
    auto table = table_of({entry_of("A.TXT"), entry_of("DIR", 1)});
    type_line("NEW");
    copy_command(-1, *table);
    EXPECT_EQ(host_names(drive.host("NEW")), std::vector<std::string>{"DIR"});
    EXPECT_EQ(drive.read_file("NEW/DIR/IN.TXT"), "x");
    EXPECT_EQ(table->entries[1].mark, 0);
    EXPECT_FALSE(message_up());
}

TEST_F(CopyCommandTest, ADriveAloneIsThatDrivesCurrentDirectory) {
    std::string b = drive.add_drive('B');
    auto table = marked_table();
    type_line("B:");
    copy_command(-1, *table);
    EXPECT_EQ(host_names(b), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(CopyCommandTest, TheParentDirectory) {
    drive.start_in("DIR");
    auto table = table_of({entry_of("IN.TXT")});
    type_line("..");
    copy_command(0, *table);
    EXPECT_EQ(drive.read_file("IN.TXT"), "x");
}

// "." and every other form of the current directory: each source would be its own target, so
// the command is refused before anything is written, and says so.
TEST_F(CopyCommandTest, TheCurrentDirectoryInAnyFormIsRefused) {
    drive.make_dir("CUR");
    drive.make_dir("CUR/SUB");
    drive.write_file("CUR/F.TXT", "f");
    drive.write_file("CUR/SUB/G.TXT", "g");
    for (const char* answer : {".", ".\\", "..\\CUR", "A:\\CUR\\"}) {
        SCOPED_TRACE(answer);
        drive.start_in("CUR");
        auto table = table_of({entry_of("SUB", 1), entry_of("F.TXT", 1)});
        type_line(answer);
        copy_command(-1, *table);
        EXPECT_EQ(message_row_text(), "複写できません: SUB (複写元と同じファイルです)");
        dismiss_message();
        EXPECT_EQ(host_names(drive.host("CUR")), (std::vector<std::string>{"F.TXT", "SUB"}));
        EXPECT_EQ(host_names(drive.host("CUR/SUB")), std::vector<std::string>{"G.TXT"});
        EXPECT_EQ(table->entries[0].mark, 1);
    }
}

TEST_F(CopyCommandTest, TheCursorsEntryIsCopiedAndItsBarLit) {
    auto table = marked_table();
    type_line("OUT");
    copy_command(2, *table);
    EXPECT_EQ(host_names(drive.host("OUT")), std::vector<std::string>{"B.TXT"});
    EXPECT_EQ(screen_text(2, 8, 12), "B       .TXT");
    EXPECT_EQ(cell_attr(2, 8), color_attr(96));
    EXPECT_EQ(cell_attr(38, 8), color_attr(96));
    EXPECT_EQ(cell_attr(39, 8), color_attr(23));
    EXPECT_EQ(cell_attr(2, 6), color_attr(23));
}

// One answer holds for the rest of the batch: O overwrites every later target, N copies
// nothing more, ESC skips only the file it was asked for.
TEST_F(CopyCommandTest, TheOverwriteAnswerHoldsForTheBatch) {
    struct Case {
        std::initializer_list<KeyCode> answers;
        const char* a;
        const char* b;
    } cases[] = {
        {{'O', KEY_ENTER}, "a", "b"},
        {{'N', KEY_ENTER}, "old", "old"},
        {{KEY_ESC, 'O', KEY_ENTER}, "old", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        drive.make_dir("OUT");
        drive.write_file("OUT/A.TXT", "old");
        drive.write_file("OUT/B.TXT", "old");
        auto table = marked_table();
        type_line("OUT");
        press(c.answers);
        copy_command(-1, *table);
        EXPECT_EQ(drive.read_file("OUT/A.TXT"), c.a);
        EXPECT_EQ(drive.read_file("OUT/B.TXT"), c.b);
        EXPECT_EQ(key_queue_count(), 0);
    }
}

// Going on after the overwrite dialog, the batch draws its page again: no trace of the dialog
// stays, and the file left behind shows without its mark and its bar.
TEST_F(CopyCommandTest, ThePageIsWholeAgainAfterTheDialog) {
    drive.make_dir("OUT");
    drive.write_file("OUT/A.TXT", "old");
    auto table = marked_table();
    press({'O', KEY_ENTER});
    copy_marked(*table, "OUT\\");
    EXPECT_EQ(drive.read_file("OUT/B.TXT"), "b");
    EXPECT_EQ(screen_text(25, 10, 31), std::string(31, ' '));
    EXPECT_EQ(screen_text(25, 16, 31), std::string(31, ' '));
    EXPECT_EQ(screen_text(0, 6, 14), "  A       .TXT");
    EXPECT_EQ(cell_attr(2, 6), color_attr(23));
    EXPECT_EQ(screen_text(0, 8, 14), " *B       .TXT");
    EXPECT_EQ(cell_attr(2, 8), color_attr(96));
}

// Inside a tree too: the answer holds for the rest of it, and the page is drawn again after
// the dialog.
TEST_F(CopyCommandTest, InsideATreeTheAnswerHoldsAndThePageIsWholeAgain) {
    drive.make_dir("DIR/SUB");
    drive.write_file("DIR/SUB/DEEP.TXT", "deep");
    drive.make_dir("OUT");
    drive.make_dir("OUT/DIR");
    drive.make_dir("OUT/DIR/SUB");
    drive.write_file("OUT/DIR/IN.TXT", "old");
    drive.write_file("OUT/DIR/SUB/DEEP.TXT", "old");
    auto table = marked_table();
    type_line("OUT");
    press({'O', KEY_ENTER});
    copy_command(1, *table);
    EXPECT_EQ(drive.read_file("OUT/DIR/IN.TXT"), "x");
    EXPECT_EQ(drive.read_file("OUT/DIR/SUB/DEEP.TXT"), "deep");
    EXPECT_EQ(key_queue_count(), 0);
    EXPECT_EQ(screen_text(25, 10, 31), std::string(31, ' '));
    EXPECT_EQ(cell_attr(2, 7), color_attr(96));
}

TEST_F(CopyCommandTest, MarkedFilesOverSeveralPagesShowEachPage) {
    auto table = table_of({});
    for (int i = 0; i < 40; ++i) {
        std::string name = "F" + std::to_string(i) + ".TXT";
        drive.write_file(name, name);
        ASSERT_EQ(add_entry(*table, entry_of(name.c_str(), i == 3 || i == 39 ? 1 : 0), nullptr), 0);
    }
    drive.make_dir("OUT");
    copy_marked(*table, "OUT\\");
    EXPECT_EQ(host_names(drive.host("OUT")), (std::vector<std::string>{"F3.TXT", "F39.TXT"}));
    // The last file is on the second page, left column, row 5.
    EXPECT_EQ(screen_text(2, 11, 12), "F39     .TXT");
    EXPECT_EQ(cell_attr(2, 11), color_attr(96));
    EXPECT_EQ(screen_text(2, 6, 12), "F34     .TXT");
}

// N in the dialog keeps every existing target and still copies the files that are new there.
TEST_F(CopyCommandTest, NoKeepsTheExistingTargetsAndCopiesTheRest) {
    drive.make_dir("OUT");
    drive.write_file("OUT/A.TXT", "old");
    auto table = marked_table();
    type_line("OUT");
    press({'N', KEY_ENTER});
    copy_command(-1, *table);
    EXPECT_EQ(drive.read_file("OUT/A.TXT"), "old");
    EXPECT_EQ(drive.read_file("OUT/B.TXT"), "b");
    EXPECT_FALSE(message_up());
    EXPECT_EQ(table->entries[0].mark, 0) << "a kept target is no failure";
}

// Copies keep the host names that the DOS names stand for, and an entry that already has the
// host name is the target of the overwrite rules.
TEST_F(CopyCommandTest, RealNamesAreKept) {
    const std::string hosts[] = {"name with spaces.txt", "漢字ファイル名がとても長い名前.txt"};
    drive.make_dir("SRC");
    drive.make_dir("OUT");
    for (const std::string& h : hosts)
        drive.write_file("SRC/" + h, "data of " + h);
    drive.write_file("OUT/" + hosts[0], "old");
    drive.start_in("SRC");
    std::vector<std::string> names = dos_listed_names("*.*");
    ASSERT_EQ(names.size(), 4u);
    auto table = table_of({entry_of(names[2].c_str(), 1), entry_of(names[3].c_str(), 1)});
    type_line("\\OUT");
    press({'O', KEY_ENTER});
    copy_command(-1, *table);
    EXPECT_EQ(host_names(drive.host("OUT")), (std::vector<std::string>{hosts[0], hosts[1]}));
    for (const std::string& h : hosts)
        EXPECT_EQ(drive.read_file("OUT/" + h), "data of " + h);
}

// A destination made under a long name is where the files go, and one that ends in a kanji
// whose second byte is 0x5C gets its own backslash.
TEST_F(CopyCommandTest, LongAndKanjiDestinationsAreUsed) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\DATA\\longdestname", "DATA/longdestname"},
        {sjis("OUT\\表"), "OUT/表"},
        {sjis("ソ十"), "ソ十"},
    };
    for (const auto& [answer, host] : cases) {
        SCOPED_TRACE(host);
        auto table = marked_table();
        type_line(answer);
        copy_command(-1, *table);
        EXPECT_EQ(host_names(drive.host(host)), (std::vector<std::string>{"A.TXT", "B.TXT"}));
        EXPECT_FALSE(message_up());
    }
}

// "." and ".." are never copied: the cursor's one draws nothing and reads no key, a marked one
// is passed over without its bar.
TEST_F(CopyCommandTest, TheDotEntriesAreNeverOffered) {
    drive.make_dir("SUB");
    drive.start_in("SUB");
    drive.write_file("SUB/F.TXT", "f");
    DirEntry dot{};
    dot.attribute = 0x20; // even one without the directory bit
    std::strcpy(dot.name, ".");
    DirEntry dotdot = dot;
    std::strcpy(dotdot.name, "..");
    auto table = table_of({dot, dotdot, entry_of("F.TXT")});
    copy_command(0, *table);
    copy_command(1, *table);
    EXPECT_EQ(screen_row(10), repeat(" ", 80));
    table->entries[0].mark = table->entries[1].mark = table->entries[2].mark = 1;
    drive.make_dir("SUB/OUT");
    copy_marked(*table, "OUT\\");
    EXPECT_EQ(host_names(drive.host("SUB/OUT")), std::vector<std::string>{"F.TXT"});
    EXPECT_EQ(cell_attr(2, 6), color_attr(23));
    EXPECT_EQ(cell_attr(2, 7), color_attr(23));
    EXPECT_FALSE(message_up());
}

// A failure says which file and why; in a batch the counts and the first failure show, and the
// files that failed stay marked while the others are unmarked.
TEST_F(CopyCommandTest, FailuresAreSaidAndTheirMarksStay) {
    drive.make_dir("OUT");
    drive.write_file("OUT/B.TXT", "old");
    chmod(drive.host("OUT/B.TXT").c_str(), 0444);
    auto table = marked_table();
    type_line("OUT"); // no dialog: a read-only target cannot be replaced, so none is asked
    copy_command(-1, *table);
    EXPECT_EQ(message_row_text(), "1 個複写, 1 個失敗: B.TXT (読み出し専用)");
    EXPECT_EQ(cell_attr(0, 24), color_attr(32));
    EXPECT_EQ(table->entries[0].mark, 0);
    EXPECT_EQ(table->entries[2].mark, 1);
    dismiss_message();

    type_line("OUT");
    copy_command(2, *table);
    EXPECT_EQ(message_row_text(), "複写できません: B.TXT (読み出し専用)");
    // A file where a directory of the tree is to be made: that subtree fails, named.
    drive.write_file("OUT/DIR", "a file");
    type_line("OUT");
    copy_command(1, *table);
    EXPECT_EQ(message_row_text(), "複写できません: DIR (同じ名前があります)");
    EXPECT_EQ(drive.read_file("OUT/DIR"), "a file");
    dismiss_message();
}

// A destination that leaves no room in an 80-byte path for a 12-character name: nothing is
// copied. 67 bytes are still taken.
TEST_F(CopyCommandTest, ADestinationLongerThan67BytesCopiesNothing) {
    std::string dir = "ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\";
    std::string host = "ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/ABCDEFGH/";
    ASSERT_EQ(dir.size(), 63u);
    std::string made;
    for (char c : host) {
        made += c;
        if (c == '/')
            drive.make_dir(made);
    }
    drive.make_dir(host + "ABC");
    drive.make_dir(host + "ABCD");
    auto table = marked_table();
    copy_marked(*table, (dir + "ABCD\\").c_str());
    EXPECT_TRUE(host_names(drive.host(host + "ABCD")).empty());
    copy_marked(*table, (dir + "ABC\\").c_str());
    EXPECT_EQ(host_names(drive.host(host + "ABC")), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}
} // namespace

namespace {
// The whole path of what the copy makes counts, the current directory's included: when a
// file would not fit under the destination, the destination is not made either.
TEST_F(CopyCommandTest, ATargetLongerThanAPathTextMakesNothing) {
    const std::string deep = "DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/ABCD";
    std::filesystem::create_directories(drive.host(deep));
    drive.write_file(deep + "/F.TXT", "f");
    std::string dos = "A:\\" + deep;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    ASSERT_EQ(dos.size(), 70u);
    ASSERT_EQ(dos_change_dir(dos.c_str()), 0);
    auto table = table_of({entry_of("F.TXT", 1)});
    type_line("SUB1"); // A:\...\ABCD\SUB1\F.TXT: 81 bytes
    copy_command(-1, *table);
    EXPECT_EQ(message_row_text(), "複写できません: F.TXT (パスが長すぎます)");
    EXPECT_FALSE(drive.exists(deep + "/SUB1"));
    dismiss_message();
    type_line("S1"); // 79 bytes
    copy_command(-1, *table);
    EXPECT_EQ(drive.read_file(deep + "/S1/F.TXT"), "f");
}
} // namespace
