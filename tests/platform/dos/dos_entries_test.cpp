// Delete, make and remove directory, rename and the same-file test on a real temporary drive.
#include "platform/dos/dos.h"
#include "support/temp_drive.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// a.txt, b.txt, a read-only ro.txt, sub/ holding in.txt, an empty dir empty/, links to a
// file and to a directory, and a FIFO without its owner's write bit (a system file, not a
// read-only one).
void fill(TempDrive& drive) {
    drive.write_file("a.txt", "A");
    drive.write_file("b.txt", "B");
    drive.write_file("ro.txt", "R");
    chmod(drive.host("ro.txt").c_str(), 0444);
    drive.make_dir("sub");
    drive.write_file("sub/in.txt", "I");
    drive.make_dir("empty");
    ASSERT_EQ(symlink("a.txt", drive.host("la.txt").c_str()), 0);
    ASSERT_EQ(symlink("sub", drive.host("lsub").c_str()), 0);
    ASSERT_EQ(mkfifo(drive.host("fifo").c_str(), 0444), 0);
}

struct EntryCase {
    const char* what;
    int (*service)(const char*);
    const char* path;
    int result;
    std::vector<std::string> present; // host paths that must exist afterwards
    std::vector<std::string> absent;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.what;
}

class OneEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(OneEntry, ChangesOnlyWhatItMay) {
    TempDrive drive;
    fill(drive);
    const EntryCase& c = GetParam();
    EXPECT_EQ(c.service(c.path), c.result);
    for (const auto& p : c.present)
        EXPECT_TRUE(drive.exists(p)) << p;
    for (const auto& p : c.absent)
        EXPECT_FALSE(drive.exists(p)) << p;
    EXPECT_EQ(drive.read_file("a.txt"), "A");
}

const EntryCase entry_cases[] = {
    {"delete_file", dos_delete, "b.txt", 0, {"a.txt"}, {"b.txt"}},
    {"delete_read_only", dos_delete, "ro.txt", -1, {"ro.txt"}, {}},
    {"delete_directory", dos_delete, "empty", -1, {"empty"}, {}},
    {"delete_link_to_file", dos_delete, "la.txt", 0, {"a.txt"}, {"la.txt"}},
    {"delete_link_to_directory", dos_delete, "lsub", 0, {"sub/in.txt"}, {"lsub"}},
    {"delete_fifo_without_write_bit", dos_delete, "fifo", 0, {"a.txt"}, {"fifo"}},
    {"delete_wildcard", dos_delete, "*.txt", -1, {"b.txt", "ro.txt"}, {}},
    {"delete_missing", dos_delete, "none.txt", -1, {}, {}},
    {"rmdir_empty", dos_remove_dir, "empty", 0, {"sub"}, {"empty"}},
    {"rmdir_not_empty", dos_remove_dir, "sub", -1, {"sub/in.txt"}, {}},
    {"rmdir_link_to_directory", dos_remove_dir, "lsub", 0, {"sub/in.txt"}, {"lsub"}},
    {"rmdir_file", dos_remove_dir, "b.txt", -1, {"b.txt"}, {}},
    {"rmdir_link_to_file", dos_remove_dir, "la.txt", -1, {"la.txt"}, {}},
    {"rmdir_root", dos_remove_dir, "A:\\", -1, {"sub"}, {}},
    {"mkdir_new", dos_make_dir, "new", 0, {"new"}, {}},
    {"mkdir_existing", dos_make_dir, "sub", -1, {"sub/in.txt"}, {}},
    {"mkdir_under_missing", dos_make_dir, "none\\new", -1, {}, {"none"}},
};

INSTANTIATE_TEST_SUITE_P(Services, OneEntry, ::testing::ValuesIn(entry_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(RemoveDir, RefusesTheCurrentDirectory) {
    TempDrive drive;
    fill(drive);
    ASSERT_EQ(dos_change_dir("empty"), 0);
    EXPECT_EQ(dos_remove_dir("A:\\empty"), -1);
    EXPECT_TRUE(drive.exists("empty"));
}

struct RenameCase {
    const char* what;
    const char* old_path;
    const char* new_path;
    int result;
    std::vector<std::string> present; // exact host names afterwards
    std::vector<std::string> absent;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.what;
}

class Rename : public ::testing::TestWithParam<RenameCase> {};

// The directory lists an entry of exactly this spelling (case included).
bool listed(const std::string& root, const std::string& rel) {
    size_t slash = rel.rfind('/');
    std::string dir = slash == std::string::npos ? root : root + "/" + rel.substr(0, slash);
    std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    bool found = false;
    while (d && !found) {
        const dirent* e = readdir(d);
        if (!e)
            break;
        found = name == e->d_name;
    }
    if (d)
        closedir(d);
    return found;
}

TEST_P(Rename, NeverReplacesAnEntry) {
    TempDrive drive;
    fill(drive);
    drive.add_drive('B');
    const RenameCase& c = GetParam();
    EXPECT_EQ(dos_rename(c.old_path, c.new_path), c.result);
    for (const auto& p : c.present)
        EXPECT_TRUE(listed(drive.root(), p)) << p;
    for (const auto& p : c.absent)
        EXPECT_FALSE(listed(drive.root(), p)) << p;
    EXPECT_EQ(drive.read_file("b.txt"), "B");
}

const RenameCase rename_cases[] = {
    {"new_name", "a.txt", "c.txt", 0, {"c.txt"}, {"a.txt"}},
    {"onto_a_file", "a.txt", "b.txt", -1, {"a.txt", "b.txt"}, {}},
    {"onto_a_directory", "a.txt", "empty", -1, {"a.txt", "empty"}, {}},
    {"directory_onto_a_directory", "empty", "sub", -1, {"empty", "sub/in.txt"}, {}},
    {"into_a_directory", "a.txt", "sub\\a.txt", 0, {"sub/a.txt"}, {"a.txt"}},
    {"across_drives", "a.txt", "B:\\a.txt", -1, {"a.txt"}, {}},
    {"case_only", "a.txt", "A.TXT", 0, {"A.TXT"}, {"a.txt"}},
    {"case_only_directory", "sub", "SUB", 0, {"SUB/in.txt"}, {"sub"}},
    {"same_spelling", "a.txt", "a.txt", 0, {"a.txt"}, {}},
    {"missing", "none.txt", "c.txt", -1, {}, {"c.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Services, Rename, ::testing::ValuesIn(rename_cases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Rename, CaseTwinIsAnotherEntry) {
    TempDrive drive;
    drive.write_file("x.txt", "x");
    drive.write_file("X.TXT", "X");
    // Both texts name the twin that keeps its spelling: the rename changes nothing, and
    // never merges the twins.
    dos_rename("x.txt", "X.TXT");
    dos_rename("X.TXT", "x.txt");
    EXPECT_EQ(drive.read_file("x.txt"), "x");
    EXPECT_EQ(drive.read_file("X.TXT"), "X");
}

struct SameCase {
    const char* what;
    const char* a;
    const char* b;
    int result;
};

void PrintTo(const SameCase& c, std::ostream* os) {
    *os << c.what;
}

class SameFile : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameFile, ByDeviceAndInode) {
    TempDrive drive;
    fill(drive);
    ASSERT_EQ(link(drive.host("a.txt").c_str(), drive.host("sub/hard.txt").c_str()), 0);
    const SameCase& c = GetParam();
    EXPECT_EQ(dos_same_file(c.a, c.b), c.result);
}

const SameCase same_cases[] = {
    {"itself", "a.txt", "A:\\a.txt", 1},        {"through_dot_dot", "a.txt", "sub\\..\\a.txt", 1},
    {"hard_link", "a.txt", "sub\\hard.txt", 1}, {"symbolic_link", "a.txt", "la.txt", 1},
    {"other_file", "a.txt", "b.txt", 0},        {"second_missing", "a.txt", "none.txt", 0},
    {"first_missing", "none.txt", "a.txt", -1},
};

INSTANTIATE_TEST_SUITE_P(Services, SameFile, ::testing::ValuesIn(same_cases),
                         [](const auto& info) { return std::string(info.param.what); });
} // namespace
