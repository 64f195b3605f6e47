// Copies into LZH and ZIP drives, and deletes, renames and directories made there: each
// command's changes written once at its end as a new archive that the real tools (lhasa,
// unzip, bsdtar) list and extract as they should; members that did not change copied byte for
// byte as they were stored; the archives that stay read-only, each with its reason.
#include "fileops/transfer.h"
#include "platform/codepage.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "support/cab_writer.h"
#include "support/dos_listing.h"
#include "support/dos_read.h"
#include "support/fileops_fixture.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/zip_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace {
// What a command prints, run in `dir`; its exit status in `status`.
std::string run_in(const std::string& dir, const std::string& command, int* status = nullptr) {
    const std::string line = "cd '" + dir + "' && LANG=C.UTF-8 " + command + " 2>&1";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Every file a tool extracts from the archive (host path), by its path below the top.
std::map<std::string, std::string> extracted(const TempDrive& drive, const std::string& tool,
                                             const std::string& archive) {
    const std::string out = drive.host("OUT");
    std::string ignored = run_in(drive.root(), "rm -rf OUT && mkdir OUT");
    int status = -1;
    ignored = run_in(out, tool + " '" + drive.host(archive) + "'", &status);
    EXPECT_EQ(status, 0) << tool << ": " << ignored;
    std::map<std::string, std::string> files;
    const std::string list = run_in(out, "find . -type f | sort");
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find('\n', at);
        std::string path = list.substr(at + 2, end - at - 2);
        files[path] = drive.read_file("OUT/" + path);
        at = end + 1;
    }
    return files;
}

class ArchiveWriteTest : public FileopsTest {
protected:
    int archive = -1;
    std::string root; // "C:\" of the archive drive

    void open(const std::string& name, const std::string& bytes) {
        drive.write_file(name, bytes);
        open_again(name);
    }
    void open_again(const std::string& name) {
        char why[80] = "";
        archive = dos_open_drive(("A:\\" + name).c_str(), why, sizeof why);
        ASSERT_GE(archive, 0) << why;
        root = std::string(1, static_cast<char>('A' + archive)) + ":\\";
    }
    // Copies the host file `rel` (below A:\SRC) into the directory `dest` of the archive.
    CopyResult copy_in(const std::string& name, const std::string& dest = "") {
        CopyPolicy policy = COPY_OVERWRITE;
        return copy_one("A:\\SRC\\", (root + dest).c_str(), name.c_str(), policy);
    }
    int finish() {
        int failed = -1;
        return dos_finish_changes(nullptr, nullptr, &failed);
    }
};

std::string sample_lzh(int level) {
    std::vector<LzhMember> ms(3);
    ms[0].path = level == 0 ? sjis("文書\\表示.TXT") : sjis("文書/表示.TXT");
    ms[0].data = "hyouji\r\n";
    ms[1].path = "README.DOC";
    ms[1].data = std::string(50000, 'r');
    ms[2].path = "KEEP.TXT";
    ms[2].data = "kept as stored";
    return make_lzh(ms, level);
}

// One command's changes: two files copied in (one new, one over a member), one member deleted,
// one renamed and a directory made; nothing reaches the file before the end of the command,
// and then lhasa and bsdtar find exactly the new tree.
TEST_F(ArchiveWriteTest, LzhTakesACommandsChangesInOneRewrite) {
    drive.make_dir("SRC");
    drive.write_file("SRC/NEW.TXT", pattern_bytes(30000, 4));
    drive.write_file("SRC/README.DOC", "new readme");
    const std::string before = sample_lzh(0);
    open("SAMPLE.LZH", before);
    EXPECT_EQ(dos_drive_read_only(archive), 0);
    EXPECT_EQ(copy_in("NEW.TXT", sjis("文書\\")), COPY_DONE);
    EXPECT_EQ(copy_in("README.DOC"), COPY_DONE);
    EXPECT_EQ(dos_delete((root + sjis("文書\\表示.TXT")).c_str()), 0);
    EXPECT_EQ(dos_rename((root + "KEEP.TXT").c_str(), (root + "KEPT.TXT").c_str()), 0);
    EXPECT_EQ(dos_make_dir((root + "EMPTY").c_str()), 0);
    // The drive shows the changes at once; the file is untouched until the end.
    EXPECT_EQ(
        dos_listed_names((root + "*.*").c_str()),
        (std::vector<std::string>{".", "..", "EMPTY", sjis("文書"), "KEPT.TXT", "README.DOC"}));
    EXPECT_EQ(drive.read_file("SAMPLE.LZH"), before);
    EXPECT_EQ(finish(), 0);
    EXPECT_NE(drive.read_file("SAMPLE.LZH"), before);
    EXPECT_EQ(finish(), 0) << "nothing left pending";

    std::map<std::string, std::string> want = {
        {"KEPT.TXT", "kept as stored"},
        {"README.DOC", "new readme"},
        {"文書/NEW.TXT", pattern_bytes(30000, 4)},
    };
    int status = -1;
    const std::string test = run_in(drive.root(), "lha t SAMPLE.LZH", &status);
    EXPECT_EQ(status, 0) << test;
    EXPECT_EQ(extracted(drive, "bsdtar --options hdrcharset=CP932 -xf", "SAMPLE.LZH"), want);
    // lhasa takes the names of level 0 headers as bytes, in lower case.
    auto by_lha = extracted(drive, "lha xq", "SAMPLE.LZH");
    EXPECT_EQ(by_lha.size(), 3u);
    EXPECT_EQ(by_lha["kept.txt"], "kept as stored");
    EXPECT_EQ(by_lha["readme.doc"], "new readme");
    // The drive reads the new file: its members, its empty directory.
    EXPECT_EQ(read_dos(root + sjis("文書\\NEW.TXT")), pattern_bytes(30000, 4));
    EXPECT_EQ(read_dos(root + "KEPT.TXT"), "kept as stored");
    EXPECT_EQ(dos_listed_names((root + "EMPTY\\*.*").c_str()),
              (std::vector<std::string>{".", ".."}));
    // The next command's changes go into the archive as it is now.
    EXPECT_EQ(dos_delete((root + "KEPT.TXT").c_str()), 0);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(extracted(drive, "bsdtar --options hdrcharset=CP932 -xf", "SAMPLE.LZH").size(), 2u);
}

// The new file takes the old one's mode, the drive's progress is told from nothing to all of
// it, and an archive that another program replaced since it was opened is not written over:
// the changes go, and the drive holds what it held.
TEST_F(ArchiveWriteTest, ModeProgressAndAReplacedArchive) {
    drive.make_dir("SRC");
    drive.write_file("SRC/ADD.TXT", pattern_bytes(100000, 7));
    drive.write_file("MODE.LZH", sample_lzh(2));
    chmod(drive.host("MODE.LZH").c_str(), 0640);
    open_again("MODE.LZH");
    ASSERT_EQ(copy_in("ADD.TXT"), COPY_DONE);
    std::vector<std::pair<uint64_t, uint64_t>> told;
    auto note = [](int, uint64_t done, uint64_t total, void* context) {
        static_cast<std::vector<std::pair<uint64_t, uint64_t>>*>(context)->push_back({done, total});
    };
    int failed = -1;
    ASSERT_EQ(dos_finish_changes(note, &told, &failed), 0);
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().first, 0u);
    EXPECT_EQ(told.back().first, told.back().second);
    EXPECT_GT(told.back().second, 100000u / 2) << "the coded data counted";
    struct stat st;
    ASSERT_EQ(stat(drive.host("MODE.LZH").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string other = sample_lzh(0);
    drive.write_file("OTHER.LZH", other);
    ASSERT_EQ(rename(drive.host("OTHER.LZH").c_str(), drive.host("MODE.LZH").c_str()), 0);
    ASSERT_EQ(dos_delete((root + "ADD.TXT").c_str()), 0);
    EXPECT_EQ(dos_finish_changes(nullptr, nullptr, &failed), -1);
    EXPECT_EQ(failed, archive);
    EXPECT_EQ(dos_last_error(), DOS_ERR_CHANGED);
    EXPECT_EQ(drive.read_file("MODE.LZH"), other);
    EXPECT_EQ(read_dos(root + "ADD.TXT"), pattern_bytes(100000, 7)) << "the delete went";
}

// A file created by "wb" takes its place when it is closed, one replaced when it is committed,
// and one whose replacement is closed uncommitted does not.
TEST_F(ArchiveWriteTest, CreatedFilesAtTheCloseReplacementsAtTheCommit) {
    drive.write_file("SRC.TXT", "written through a stream");
    open("STREAMS.ZIP", make_zip({}));
    char buffer[64];
    for (const char* mode : {"wb", "replace", "dropped"}) {
        DosStream* in = dos_fopen("A:\\SRC.TXT", "rb");
        const std::string path = root + (mode[0] == 'w'   ? "WB.TXT"
                                         : mode[0] == 'r' ? "REPLACE.TXT"
                                                          : "DROPPED.TXT");
        DosStream* out =
            mode[0] == 'w' ? dos_fopen(path.c_str(), "wb") : dos_fopen_replace(path.c_str());
        ASSERT_NE(out, nullptr) << mode;
        while (dos_ftransfer(in, out, buffer, sizeof buffer) > 0) {
        }
        dos_fclose(in);
        if (mode[0] == 'r')
            EXPECT_EQ(dos_fcommit(out), 0);
        else
            EXPECT_EQ(dos_fclose(out), 0);
    }
    EXPECT_EQ(dos_listed_names((root + "*.*").c_str()),
              (std::vector<std::string>{".", "..", "REPLACE.TXT", "WB.TXT"}));
    ASSERT_EQ(finish(), 0);
    EXPECT_EQ(extracted(drive, "bsdtar -xf", "STREAMS.ZIP"),
              (std::map<std::string, std::string>{{"REPLACE.TXT", "written through a stream"},
                                                  {"WB.TXT", "written through a stream"}}));
}

// Members that did not change go into the new archive byte for byte, header and data.
TEST_F(ArchiveWriteTest, UnchangedMembersAreCopiedAsStored) {
    drive.make_dir("SRC");
    drive.write_file("SRC/ADD.TXT", "added");
    for (int level : {0, 2}) {
        const std::string before = sample_lzh(level);
        open("KEEP.LZH", before);
        ASSERT_EQ(copy_in("ADD.TXT"), COPY_DONE);
        ASSERT_EQ(finish(), 0);
        const std::string after = drive.read_file("KEEP.LZH");
        // Every member of the old archive but its end mark comes first, as it was.
        EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1))
            << "level " << level;
        EXPECT_EQ(dos_close_drive(archive), 0);
    }
    std::vector<ZipMember> zs(3);
    zs[0].name = "A.TXT";
    zs[0].data = std::string(20000, 'a');
    zs[0].deflate = true;
    zs[1].name = "DIR/";
    zs[2].name = "DIR/B.TXT";
    zs[2].data = "bee";
    const std::string zip = make_zip(zs);
    open("KEEP.ZIP", zip);
    ASSERT_EQ(copy_in("ADD.TXT"), COPY_DONE);
    ASSERT_EQ(finish(), 0);
    const std::string after = drive.read_file("KEEP.ZIP");
    const size_t central = zip.find("PK\x01\x02");
    EXPECT_EQ(after.substr(0, central), zip.substr(0, central));
    int status = -1;
    const std::string listing = run_in(drive.root(), "unzip -l KEEP.ZIP", &status);
    EXPECT_EQ(status, 0) << listing;
    EXPECT_NE(listing.find("ADD.TXT"), std::string::npos) << listing;
    EXPECT_NE(listing.find("DIR/B.TXT"), std::string::npos) << listing;
}

// ZIP names: an 8.3 name in code page 932 goes as its bytes without the UTF-8 flag, which
// MS-DOS tools read; a long name, or one code page 932 cannot spell, in UTF-8 with the flag.
TEST_F(ArchiveWriteTest, ZipNamesTakeTheUtf8FlagOnlyWhereTheyNeedIt) {
    drive.make_dir("SRC");
    const char* names[] = {"表示.TXT", "README.DOC", "長いなまえのファイル.txt", "Ünïcødé.txt"};
    for (const char* n : names)
        drive.write_file(std::string("SRC/") + n, n);
    open("NAMES.ZIP", make_zip({}));
    drive.start_in("SRC");
    open_again("NAMES.ZIP");
    for (const ListedEntry& e : dos_listing("A:\\SRC\\*.*")) {
        if (e.name != "." && e.name != "..") {
            ASSERT_EQ(copy_in(e.name), COPY_DONE) << e.name;
        }
    }
    ASSERT_EQ(finish(), 0);
    const std::string zip = drive.read_file("NAMES.ZIP");
    // Each central record: the flag and the name's bytes.
    std::map<std::string, bool> flags;
    for (size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
         at = zip.find("PK\x01\x02", at + 4)) {
        const auto* p = reinterpret_cast<const uint8_t*>(zip.data() + at);
        const size_t len = p[28] | p[29] << 8;
        flags[zip.substr(at + 46, len)] = (p[8] | p[9] << 8) & 0x0800;
    }
    EXPECT_EQ(flags, (std::map<std::string, bool>{{sjis("表示.TXT"), false},
                                                  {"README.DOC", false},
                                                  {"長いなまえのファイル.txt", true},
                                                  {"Ünïcødé.txt", true}}));
    auto files = extracted(drive, "bsdtar -xf", "NAMES.ZIP");
    EXPECT_EQ(files["長いなまえのファイル.txt"], "長いなまえのファイル.txt");
    EXPECT_EQ(files["Ünïcødé.txt"], "Ünïcødé.txt");
    EXPECT_EQ(files["README.DOC"], "README.DOC");
}

// The archives that stay read-only, each with its reason: another format, a member that cannot
// be copied as stored, a temporary copy, a file that may not be written.
TEST_F(ArchiveWriteTest, ReadOnlyArchivesSayWhy) {
    CabMember c;
    c.name = "A.TXT";
    c.data = "a";
    open("OTHER.CAB", make_cab({c}));
    EXPECT_EQ(dos_drive_read_only_reason(archive), DOS_ERR_ARCHIVE_FORMAT);
    EXPECT_EQ(dos_delete((root + "A.TXT").c_str()), -1);

    ZipMember secret;
    secret.name = "S.TXT";
    secret.data = "secret";
    std::string zip = make_zip({secret});
    zip[6] |= 0x01; // the local header says encrypted
    const size_t central = zip.find("PK\x01\x02");
    zip[central + 8] |= 0x01;
    open("SECRET.ZIP", zip);
    EXPECT_EQ(dos_drive_read_only_reason(archive), DOS_ERR_ENCRYPTED);

    LzhMember inner;
    inner.path = "INNER.LZH";
    inner.data = sample_lzh(2);
    open("OUTER.LZH", make_lzh({inner}, 2));
    ASSERT_EQ(dos_select_drive(archive), 0);
    char why[80] = "";
    const int copy = dos_open_drive("INNER.LZH", why, sizeof why);
    ASSERT_GE(copy, 0) << why;
    EXPECT_EQ(dos_drive_read_only_reason(copy), DOS_ERR_TEMP_COPY);

    drive.write_file("LOCKED.LZH", sample_lzh(2));
    chmod(drive.host("LOCKED.LZH").c_str(), 0444);
    open_again("LOCKED.LZH");
    EXPECT_EQ(dos_drive_read_only_reason(archive), DOS_ERR_WRITE_PROTECT);
}
} // namespace
