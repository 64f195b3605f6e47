// make_path and the K, L and R commands against real temporary drives, keys scripted as the
// user types them.
#include "commands/change_dir.h"
#include "commands/make_dir.h"
#include "commands/rename.h"
#include "console/message.h"
#include "core/entry_table.h"
#include "dialogs/key_script.h"
#include "platform/dos/dos.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"
#include "support/table_support.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace {
using Listing = std::vector<std::string>;

// A line typed into a fresh field and accepted.
Keys line(const std::string& utf8) {
    return typed(sjis(utf8)) + Keys{KEY_ENTER};
}

// Every entry below `root`, as relative host paths, directories with a trailing slash.
Listing tree(const std::string& root) {
    Listing out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(e.path(), root).string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct MakeCase {
    const char* what;
    Listing before; // directories made beforehand
    Keys keys;
    Listing after;
};

TEST(MakeDirCommand, MakesEveryMissingDirectoryOnThePath) {
    const MakeCase cases[] = {
        {"a plain name", {}, line("NEW"), {"NEW/"}},
        {"a nested path", {}, line("A\\B\\C"), {"A/", "A/B/", "A/B/C/"}},
        {"a path whose start exists", {"A"}, line("A\\B"), {"A/", "A/B/"}},
        {"a trailing backslash gets no second one", {}, line("D\\"), {"D/"}},
        {"a drive prefix and a root path", {}, line("A:\\X\\Y"), {"X/", "X/Y/"}},
        {"a Japanese name", {}, line("資料"), {"資料/"}},
        // 表, ソ and 十 end in the byte 0x5C, which is no backslash of its own.
        {"the name 表", {}, line("表"), {"表/"}},
        {"a path through ソ", {}, line("ソ\\十"), {"ソ/", "ソ/十/"}},
        // The second bytes [ ] | of ゼ ゾ ポ are no refused characters.
        {"ゼゾポ", {}, line("ゼゾポ"), {"ゼゾポ/"}},
        {"trailing spaces and dots are dropped", {}, line("NEW. .\\SUB  "), {"NEW/", "NEW/SUB/"}},
        {"a long name stays", {}, line("a long name"), {"a long name/"}},
        {"a drive prefix stays", {}, line("a:NEW"), {"NEW/"}},
        {"ESC", {}, typed("NEW") + Keys{KEY_ESC}, {}},
        {"an empty text", {}, {KEY_ENTER}, {}},
    };
    for (const MakeCase& c : cases) {
        TempDrive drive;
        for (const std::string& d : c.before)
            drive.make_dir(d);
        script(c.keys);
        make_dir_command();
        EXPECT_EQ(tree(drive.root()), c.after) << c.what;
        EXPECT_EQ(key_queue_count(), 0) << c.what;
        EXPECT_FALSE(message_up()) << c.what;
    }
}

// What MS-DOS refuses in a name is refused in every component, and said so; nothing is made.
TEST(MakeDirCommand, RefusesWhatMsDosRefuses) {
    const char* refused[] = {"A<B",   "A|B",      "A\"B",   "A+B",  "A,B", "A;B", "A=B",   "A[B]",
                             " LEAD", "OK\\ BAD", "OK\\X?", "AB:C", "A/B", "...", "A\\\\B"};
    for (const char* name : refused) {
        TempDrive drive;
        script(line(name));
        EXPECT_EQ(make_dir_command(), -1) << name;
        EXPECT_TRUE(tree(drive.root()).empty()) << name;
        EXPECT_EQ(message_row_text(),
                  std::string("作成できません: ") + name + " (名前に使えない文字があります)");
        dismiss_message();
    }
}

TEST(MakeDirCommand, AnExistingDirectoryIsSaidSo) {
    TempDrive drive;
    drive.make_dir("NEW");
    script(line("NEW"));
    EXPECT_EQ(make_dir_command(), -1);
    EXPECT_EQ(message_row_text(), "作成できません: NEW (同じ名前があります)");
    dismiss_message();
    script(typed("X") + Keys{KEY_ESC});
    EXPECT_EQ(make_dir_command(), 1);
    EXPECT_FALSE(message_up());
}

TEST(MakePath, MakesOnlyThePrefixesBeforeABackslash) {
    const std::pair<const char*, Listing> cases[] = {
        {"P\\Q", {"P/"}},
        {"\\R\\", {"R/"}},
        {"\\", {}},
        {"S", {}},
    };
    for (const auto& [path, after] : cases) {
        TempDrive drive;
        EXPECT_EQ(make_path(path), 0) << path;
        EXPECT_EQ(tree(drive.root()), after) << path;
    }
}

struct ChangeCase {
    const char* what;
    Keys keys;
    int drive;
    const char* dir;
};

TEST(ChangeDirCommand, ChangesDirectoryThenDrive) {
    const ChangeCase cases[] = {
        {"a lone drive letter", line("b"), 1, "B:\\"},
        {"a drive with a path", line("b:\\SUB"), 1, "B:\\SUB"},
        {"a path alone stays on the drive", line("SUB"), 0, "A:\\SUB"},
        {"a root path", line("\\SUB\\DEEP"), 0, "A:\\SUB\\DEEP"},
        {"a digit is no drive", line("1:"), 0, "A:\\"},
        {"a drive that does not exist", line("Q:"), 0, "A:\\"},
        {"a lone letter of a drive that does not exist", line("q"), 0, "A:\\"},
        {"a path that does not exist", line("NONE"), 0, "A:\\"},
        {"ESC", typed("b") + Keys{KEY_ESC}, 0, "A:\\"},
        {"an empty text", {KEY_ENTER}, 0, "A:\\"},
    };
    for (const ChangeCase& c : cases) {
        TempDrive drive;
        drive.make_dir("SUB");
        drive.make_dir("SUB/DEEP");
        std::filesystem::create_directory(drive.add_drive('B') + "/SUB");
        script(c.keys);
        change_dir_command();
        char dir[80] = "";
        EXPECT_EQ(dos_current_dir(dir, sizeof dir), 0) << c.what;
        EXPECT_EQ(dos_current_drive(), c.drive) << c.what;
        EXPECT_STREQ(dir, c.dir) << c.what;
    }
}

// One byte is a drive only when it is a letter: a backslash is the root, "." stays, ".." goes
// up.
TEST(ChangeDirCommand, OneByteIsADriveOnlyWhenALetter) {
    const std::pair<const char*, const char*> cases[] = {
        {"\\", "A:\\"}, {".", "A:\\SUB\\DEEP"}, {"..", "A:\\SUB"}};
    for (const auto& [text, dir] : cases) {
        TempDrive drive;
        drive.make_dir("SUB");
        drive.make_dir("SUB/DEEP");
        drive.start_in("SUB/DEEP");
        script(line(text));
        EXPECT_EQ(change_dir_command(), 0) << text;
        char now[80] = "";
        EXPECT_EQ(dos_current_dir(now, sizeof now), 0);
        EXPECT_STREQ(now, dir) << text;
        EXPECT_FALSE(message_up()) << text;
    }
}

TEST(ChangeDirCommand, ADriveNotReadyOrAMissingPathIsSaidSo) {
    TempDrive drive;
    script(line("q"));
    EXPECT_EQ(change_dir_command(), -1);
    EXPECT_EQ(message_row_text(), "ドライブ Q: の準備ができていません");
    script(line("NONE"));
    EXPECT_EQ(change_dir_command(), -1);
    EXPECT_EQ(message_row_text(), "変更できません: NONE (パスが見つかりません)");
    dismiss_message();
}

// A path as long as a DOS path may be is taken whole and leads where it names; one that would
// make the current directory longer than that is refused with its reason.
TEST(ChangeDirCommand, ALongPathGoesWhereItSaysOrSaysWhyNot) {
    TempDrive drive;
    std::string host, dos = "A:";
    for (const char* sub : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC", "DDDDDDDD", "EEEEEEEE", "FFFFFFFF",
                            "GGGGGGGG", "HHHHHHHH"}) {
        host += std::string(host.empty() ? "" : "/") + sub;
        dos += std::string("\\") + sub;
        drive.make_dir(host);
    }
    ASSERT_EQ(dos.size(), 74u);
    script(line(dos));
    EXPECT_EQ(change_dir_command(), 0);
    char now[80] = "";
    EXPECT_EQ(dos_current_dir(now, sizeof now), 0);
    EXPECT_EQ(std::string(now), dos);
    EXPECT_FALSE(message_up());

    drive.make_dir(host + "/IIIIIIII");
    script(line("IIIIIIII"));
    EXPECT_EQ(change_dir_command(), -1);
    EXPECT_EQ(message_row_text(), "変更できません: IIIIIIII (パスが長すぎます)");
    EXPECT_EQ(dos_current_dir(now, sizeof now), 0);
    EXPECT_EQ(std::string(now), dos);
    dismiss_message();
}

TEST(ChangeDirCommand, DriveAndPathSetThatDrivesDirectory) {
    TempDrive drive;
    std::filesystem::create_directory(drive.add_drive('B') + "/SUB");
    script(line("b:\\SUB") + line("a"));
    change_dir_command();
    change_dir_command();
    char dir[80] = "";
    dos_current_dir(dir, sizeof dir);
    EXPECT_STREQ(dir, "A:\\");
    ASSERT_EQ(dos_select_drive(1), 0);
    dos_current_dir(dir, sizeof dir);
    EXPECT_STREQ(dir, "B:\\SUB");
}

// The list as a scan of the drive below would fill it, each entry with the identity of its
// host entry where there is one.
EntryTable table;

void fill_table(const TempDrive& drive) {
    release_entries(table);
    struct Row {
        const char* name;
        const char* ext;
        int16_t attribute;
    };
    const Row rows[] = {
        {".", "", 0x10},         {"..", "", 0x10},  {"OLD", ".TXT", 0x20},
        {"TAKEN", ".TXT", 0x20}, {"DIR", "", 0x10}, {"HIDDEN", "", 0x12},
    };
    for (const Row& r : rows) {
        DirEntry e{};
        std::strcpy(e.name, r.name);
        std::strcpy(e.ext, r.ext);
        e.attribute = static_cast<uint8_t>(r.attribute);
        std::string host = drive.host(std::string(r.name) + r.ext);
        if (drive.exists(std::string(r.name) + r.ext))
            give_identity(e, host);
        ASSERT_EQ(add_entry(table, e, nullptr), 0);
    }
}

struct RenameCase {
    const char* what;
    Keys keys;
    Listing after; // the drive holds DIR/, HIDDEN/ and these files
};

TEST(RenameCommand, RenamesTheFileUnderTheCursor) {
    const Keys clear = times(KEY_LEFT, 7);
    const RenameCase cases[] = {
        {"a new name", clear + line("NEW.TXT"), {"NEW.TXT", "TAKEN.TXT"}},
        {"edited in place",
         times(KEY_ESC_LEFT, 4) + times(KEY_LEFT, 3) + line("MEMO"),
         {"MEMO.TXT", "TAKEN.TXT"}},
        {"delete at the cursor",
         times(KEY_ESC_LEFT, 7) + Keys{KEY_ESC_DEL} + line("G"),
         {"GLD.TXT", "TAKEN.TXT"}},
        {"a Japanese name", clear + line("新.TXT"), {"TAKEN.TXT", "新.TXT"}},
        {"only the case changes", clear + line("old.txt"), {"TAKEN.TXT", "old.txt"}},
        {"the name accepted unchanged", {KEY_ENTER}, {"OLD.TXT", "TAKEN.TXT"}},
        {"onto an existing name", clear + line("TAKEN.TXT"), {"OLD.TXT", "TAKEN.TXT"}},
        {"a name MS-DOS refuses", clear + line("A+B.TXT"), {"OLD.TXT", "TAKEN.TXT"}},
        {"trailing spaces and dots dropped", clear + line("NEW.TXT. "), {"NEW.TXT", "TAKEN.TXT"}},
        {"onto an existing name in other letters",
         clear + line("taken.txt"),
         {"OLD.TXT", "TAKEN.TXT"}},
        {"a name beginning with a dot", clear + line(".HIDE"), {"OLD.TXT", "TAKEN.TXT"}},
        {"an empty text", clear + Keys{KEY_ENTER}, {"OLD.TXT", "TAKEN.TXT"}},
        {"ESC", clear + typed("NEW") + Keys{KEY_ESC}, {"OLD.TXT", "TAKEN.TXT"}},
    };
    for (const RenameCase& c : cases) {
        TempDrive drive;
        drive.write_file("OLD.TXT", "old");
        drive.write_file("TAKEN.TXT", "taken");
        drive.make_dir("DIR");
        drive.make_dir("HIDDEN");
        fill_table(drive);
        script(c.keys);
        rename_command(2, table);
        Listing want = {"DIR/", "HIDDEN/"};
        want.insert(want.end(), c.after.begin(), c.after.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(tree(drive.root()), want) << c.what;
        EXPECT_EQ(drive.read_file("TAKEN.TXT"), "taken") << c.what;
        EXPECT_EQ(key_queue_count(), 0) << c.what;
    }
}

// Nothing is asked for "." and "..", empty slots and directories, whatever their other
// attribute bits; only a directory gets a word on the message row.
TEST(RenameCommand, RefusesBeforeAskingAnything) {
    TempDrive drive;
    drive.make_dir("DIR");
    drive.make_dir("HIDDEN");
    fill_table(drive);
    const std::tuple<const char*, int, const char*> cases[] = {
        {"the current directory", 0, nullptr},
        {"the parent directory", 1, nullptr},
        {"a plain directory", 4, "改名できません: DIR (ディレクトリです)"},
        {"a hidden directory", 5, "改名できません: HIDDEN (ディレクトリです)"},
        {"an empty slot", 6, nullptr},
        {"past the table", 2048, nullptr},
    };
    for (const auto& [what, index, message] : cases) {
        for (int i = 0; i < VRAM_CELLS; ++i)
            vram_store_code(i, 'x');
        script({'z'});
        rename_command(index, table);
        EXPECT_EQ(key_queue_count(), 1) << what; // no field read a key
        for (int y = 0; y < 24; ++y)
            EXPECT_EQ(screen_row(y), std::string(80, 'x')) << what << ", row " << y;
        EXPECT_EQ(message_up(), message != nullptr) << what;
        if (message) {
            EXPECT_EQ(message_row_text(), message) << what;
        }
        dismiss_message();
    }
    EXPECT_EQ(tree(drive.root()), (Listing{"DIR/", "HIDDEN/"}));
}

TEST(RenameCommand, ATakenOrRefusedNameIsSaidSo) {
    TempDrive drive;
    drive.write_file("OLD.TXT", "old");
    drive.write_file("TAKEN.TXT", "taken");
    fill_table(drive);
    script(times(KEY_LEFT, 7) + line("TAKEN.TXT"));
    EXPECT_EQ(rename_command(2, table), -1);
    EXPECT_EQ(message_row_text(), "改名できません: OLD.TXT (同じ名前があります)");
    script(times(KEY_LEFT, 7) + line("A[1].TXT"));
    EXPECT_EQ(rename_command(2, table), -1);
    EXPECT_EQ(message_row_text(), "改名できません: OLD.TXT (名前に使えない文字があります)");
    dismiss_message();
}
} // namespace

namespace {
// A current directory whose path text takes 70 bytes: A:\ and 67 bytes of names.
const char DEEP[] = "DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/DIR45678/ABCD";

void enter_deep(TempDrive& drive) {
    std::filesystem::create_directories(drive.host(DEEP));
    std::string dos = std::string("A:\\") + DEEP;
    std::replace(dos.begin(), dos.end(), '/', '\\');
    ASSERT_EQ(dos.size(), 70u);
    ASSERT_EQ(dos_change_dir(dos.c_str()), 0);
}

// What K and R would make must be named by a path of 79 bytes at most, current directory and
// all: a longer one is refused before anything is made.
TEST(MakeDirCommand, APathLongerThanAPathTextIsRefusedBeforeAnythingIsMade) {
    TempDrive drive;
    enter_deep(drive);
    script(line("NEW45\\SUB45")); // 70 + 1 + 11 bytes
    EXPECT_EQ(make_dir_command(), -1);
    EXPECT_EQ(message_row_text(), "作成できません: NEW45\\SUB45 (パスが長すぎます)");
    EXPECT_FALSE(drive.exists(std::string(DEEP) + "/NEW45"));
    dismiss_message();
    script(line("NEW45\\SU")); // 79 bytes
    EXPECT_EQ(make_dir_command(), 0);
    EXPECT_TRUE(drive.exists(std::string(DEEP) + "/NEW45/SU"));
}

TEST(RenameCommand, ANameLongerThanAPathTextAllowsIsRefused) {
    TempDrive drive;
    enter_deep(drive);
    drive.write_file(std::string(DEEP) + "/F.TXT", "f");
    release_entries(table);
    DirEntry e{};
    std::strcpy(e.name, "F");
    std::strcpy(e.ext, ".TXT");
    e.attribute = 0x20;
    give_identity(e, drive.host(std::string(DEEP) + "/F.TXT"));
    ASSERT_EQ(add_entry(table, e, nullptr), 0);
    script(times(KEY_LEFT, 5) + line("ABCDEFGH.TXT")); // 70 + 1 + 12 bytes
    EXPECT_EQ(rename_command(0, table), -1);
    EXPECT_EQ(message_row_text(), "改名できません: F.TXT (パスが長すぎます)");
    EXPECT_TRUE(drive.exists(std::string(DEEP) + "/F.TXT"));
    dismiss_message();
    script(times(KEY_LEFT, 5) + line("ABCD.TXT")); // 79 bytes
    EXPECT_EQ(rename_command(0, table), 0);
    EXPECT_TRUE(drive.exists(std::string(DEEP) + "/ABCD.TXT"));
}
} // namespace
