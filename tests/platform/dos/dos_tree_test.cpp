// The delete of a whole tree on a real temporary drive, and the reasons the entry services
// give when they fail.
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_tree.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
int note(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
    return 0;
}

// Files first, then each subdirectory once empty, then the top: every entry shown once, links
// removed as links.
TEST(DeleteTree, DepthFirstEveryEntryShownOnce) {
    TempDrive drive;
    drive.make_dir("TOP");
    drive.make_dir("TOP/SUB");
    drive.write_file("TOP/SUB/IN.TXT", "x");
    drive.write_file("TOP/A.TXT", "x");
    drive.make_dir("KEEP");
    drive.write_file("KEEP/K.TXT", "k");
    ASSERT_EQ(symlink(drive.host("KEEP").c_str(), drive.host("TOP/SUB/LINK").c_str()), 0);
    std::vector<std::string> shown;
    DosText failed;
    ASSERT_EQ(dos_delete_tree("TOP", note, &shown, failed), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"A.TXT", "IN.TXT", "LINK", "SUB", "TOP"}));
    EXPECT_FALSE(drive.exists("TOP"));
    EXPECT_EQ(drive.read_file("KEEP/K.TXT"), "k");
}

// The count before the question is what the delete takes: every entry below the top, a link as
// the link, and the bytes of the files, up to its limit; a stop from the progress leaves the
// rest in place.
TEST(DeleteTree, TheCountIsWhatTheDeleteTakesAndAStopLeavesTheRest) {
    TempDrive drive;
    drive.make_dir("TOP");
    drive.make_dir("TOP/SUB");
    drive.write_file("TOP/SUB/IN.TXT", "x");
    drive.write_file("TOP/A.TXT", "abc");
    drive.make_dir("KEEP");
    drive.write_file("KEEP/K.TXT", "kkkkkk");
    ASSERT_EQ(symlink(drive.host("KEEP").c_str(), drive.host("TOP/SUB/LINK").c_str()), 0);
    DosTreeCount count{};
    ASSERT_EQ(dos_count_tree("TOP", 1000, &count), 0);
    EXPECT_EQ(count.entries, 4u);
    EXPECT_EQ(count.bytes, 4u);
    EXPECT_FALSE(count.more);
    ASSERT_EQ(dos_count_tree("TOP", 2, &count), 0);
    EXPECT_EQ(count.entries, 2u);
    EXPECT_TRUE(count.more);
    ASSERT_EQ(dos_count_tree("TOP\\A.TXT", 1000, &count), 0);
    EXPECT_EQ(count.entries, 0u);

    int calls = 0;
    DosText failed;
    auto stop_at_second = [](const char*, void* c) { return ++*static_cast<int*>(c) == 2 ? 1 : 0; };
    EXPECT_EQ(dos_delete_tree("TOP", stop_at_second, &calls, failed), -2);
    EXPECT_FALSE(drive.exists("TOP/A.TXT"));
    EXPECT_TRUE(drive.exists("TOP/SUB/IN.TXT"));
}

// A drive's current directory inside the tree stops the delete there.
TEST(DeleteTree, StopsAtADrivesCurrentDirectory) {
    TempDrive drive;
    drive.make_dir("TOP");
    drive.make_dir("TOP/HERE");
    drive.write_file("TOP/A.TXT", "x");
    drive.start_in("TOP/HERE");
    std::vector<std::string> shown;
    DosText failed;
    EXPECT_EQ(dos_delete_tree("\\TOP", note, &shown, failed), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_CURRENT_DIR);
    EXPECT_STREQ(failed, "\\TOP\\HERE");
    EXPECT_TRUE(drive.exists("TOP/HERE"));
    EXPECT_FALSE(drive.exists("TOP/A.TXT"));
}

// A file or a link at the top goes alone; a missing one is named as missing.
TEST(DeleteTree, AFileOrALinkGoesAlone) {
    TempDrive drive;
    drive.write_file("F.TXT", "x");
    drive.make_dir("REAL");
    drive.write_file("REAL/IN.TXT", "x");
    ASSERT_EQ(symlink("REAL", drive.host("LINK").c_str()), 0);
    std::vector<std::string> shown;
    DosText failed;
    EXPECT_EQ(dos_delete_tree("F.TXT", note, &shown, failed), 0);
    EXPECT_EQ(dos_delete_tree("LINK", note, &shown, failed), 0);
    EXPECT_TRUE(drive.exists("REAL/IN.TXT"));
    EXPECT_EQ(dos_delete_tree("NONE", note, &shown, failed), -1);
    EXPECT_EQ(dos_last_error(), DOS_ERR_FILE_NOT_FOUND);
}

// Every entry service says why it failed.
TEST(EntryReasons, EachFailureHasItsCode) {
    TempDrive drive;
    drive.write_file("RO.TXT", "x");
    chmod(drive.host("RO.TXT").c_str(), 0444);
    drive.make_dir("FULL");
    drive.write_file("FULL/X.TXT", "x");
    drive.write_file("A.TXT", "x");
    struct Case {
        const char* what;
        int (*call)();
        int code;
    } cases[] = {
        {"delete read-only", [] { return dos_delete("RO.TXT"); }, DOS_ERR_READ_ONLY},
        {"delete missing", [] { return dos_delete("NONE.TXT"); }, DOS_ERR_FILE_NOT_FOUND},
        {"delete directory", [] { return dos_delete("FULL"); }, DOS_ERR_IS_DIRECTORY},
        {"remove not empty", [] { return dos_remove_dir("FULL"); }, DOS_ERR_NOT_EMPTY},
        {"remove a file", [] { return dos_remove_dir("A.TXT"); }, DOS_ERR_PATH_NOT_FOUND},
        {"make existing", [] { return dos_make_dir("FULL"); }, DOS_ERR_FILE_EXISTS},
        {"make in missing", [] { return dos_make_dir("NONE\\SUB"); }, DOS_ERR_PATH_NOT_FOUND},
        {"rename onto taken", [] { return dos_rename("A.TXT", "RO.TXT"); }, DOS_ERR_FILE_EXISTS},
        {"rename missing", [] { return dos_rename("NONE.TXT", "B.TXT"); }, DOS_ERR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        dos_set_error(DOS_ERR_NONE);
        EXPECT_EQ(c.call(), -1) << c.what;
        EXPECT_EQ(dos_last_error(), c.code) << c.what;
    }
}
} // namespace
