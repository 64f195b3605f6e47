// The copy command: the destination as typed, the directories it makes, the files it copies
// under one policy, and the page and bar of each file as it goes.
#include "fileops/copy_command.h"
#include "fileops/fileops_fixture.h"
#include "support/screen_text.h"

#include <string>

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
        return table_of({entry_of("A.TXT", 1), entry_of("DIR", 1), entry_of("B.TXT", 1)});
    }
};

TEST_F(CopyCommandTest, AnswersThatDoNothing) {
    for (const char* answer : {"", "."}) {
        SCOPED_TRACE(answer);
        auto table = marked_table();
        type_line(answer);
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

TEST_F(CopyCommandTest, MarksOnlyOnDirectoriesMakeThePathAndCopyNothing) {
    DirEntry hidden = entry_of("DIR", 1);
    hidden.attribute = 0x12; // counts as a file: shown, but nothing to copy
    auto table = table_of({entry_of("A.TXT"), entry_of("DIR", 1), hidden});
    type_line("NEW");
    copy_command(-1, *table);
    EXPECT_TRUE(drive.exists("NEW"));
    EXPECT_TRUE(host_names(drive.host("NEW")).empty());
    EXPECT_EQ(screen_text(2, 8, 12), "DIR         ");
    EXPECT_EQ(cell_attr(2, 8), color_attr(96));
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

// ".\" names the current directory: every file is its own target and stays as it was.
TEST_F(CopyCommandTest, TheCurrentDirectoryInAnotherFormTouchesNothing) {
    auto table = marked_table();
    type_line(".\\");
    copy_command(-1, *table);
    EXPECT_EQ(host_names(drive.root()), (std::vector<std::string>{"A.TXT", "B.TXT", "DIR"}));
    EXPECT_EQ(drive.read_file("A.TXT"), "a");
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
