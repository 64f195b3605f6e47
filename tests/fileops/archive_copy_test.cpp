// Copies out of an archive drive: the data and the stored date reach the target through the
// usual copy rules, a marked set lands whole, and a member that fails its CRC leaves nothing
// behind.
#include "commands/copy.h"
#include "console/message.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "support/dos_listing.h"
#include "support/fileops_fixture.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/zip_writer.h"

#include <algorithm>
#include <cstdlib>

namespace {
class ArchiveCopyTest : public FileopsTest {
protected:
    int archive = -1;
    std::string dir; // "C:\" of the archive drive

    void open_archive(const std::vector<LzhMember>& members) {
        drive.make_dir("DST");
        drive.write_file("ARC.LZH", make_lzh(members, 0));
        char why[80] = "";
        archive = dos_open_drive("A:\\ARC.LZH", why, sizeof why);
        ASSERT_GE(archive, 0) << why;
        dir = std::string(1, static_cast<char>('A' + archive)) + ":\\";
    }
};

LzhMember member(const std::string& path, const std::string& data, uint16_t date) {
    LzhMember m;
    m.path = path;
    m.data = data;
    m.time = 0x5A6B; // 11:19:22
    m.date = date;
    return m;
}

TEST_F(ArchiveCopyTest, OneFileWithItsStoredDate) {
    open_archive({member(sjis("表示.TXT"), "hyouji", 0x1A5C)});
    CopyPolicy policy = COPY_ASK;
    EXPECT_EQ(copy_one(dir.c_str(), "A:\\DST\\", sjis("表示.TXT").c_str(), policy), 0);
    EXPECT_EQ(drive.read_file("DST/表示.TXT"), "hyouji");
    FileInfo t{};
    ASSERT_EQ(get_file_info(("A:\\DST\\" + sjis("表示.TXT")).c_str(), t), 0);
    EXPECT_EQ(t.date, 0x1A5C);
    EXPECT_EQ(t.time, 0x5A6B);
}

// A member is decoded straight into the copy's own temporary file beside its target: a copy out
// of a tar.gz needs no room in TMPDIR, nor TMPDIR at all.
TEST_F(ArchiveCopyTest, AMemberIsDecodedIntoTheDestinationNotIntoTmpdir) {
    ZipMember z;
    z.name = "BIG.DAT";
    z.data = pattern_bytes(3u << 20, 6);
    drive.make_dir("DST");
    drive.write_file("big.zip", make_zip({z}));
    ASSERT_EQ(std::system(("cd '" + drive.root() + "' && bsdtar -czf BIG.TGZ @big.zip").c_str()),
              0);
    char why[80] = "";
    archive = dos_open_drive("A:\\BIG.TGZ", why, sizeof why);
    ASSERT_GE(archive, 0) << why;
    dir = std::string(1, static_cast<char>('A' + archive)) + ":\\";
    setenv("TMPDIR", drive.host("no-such-dir").c_str(), 1);
    CopyPolicy policy = COPY_ASK;
    const int copied = copy_one(dir.c_str(), "A:\\DST\\", "BIG.DAT", policy);
    unsetenv("TMPDIR");
    EXPECT_EQ(copied, 0) << dos_last_error();
    EXPECT_TRUE(drive.read_file("DST/BIG.DAT") == z.data);
    EXPECT_EQ(host_names(drive.host("DST")), std::vector<std::string>{"BIG.DAT"});
}

TEST_F(ArchiveCopyTest, AMarkedSetLandsWhole) {
    open_archive({member("A.TXT", pattern_bytes(70000, 1), 0x1A5C),
                  member("B.TXT", pattern_bytes(3, 2), 0x1A5D),
                  member("C.TXT", pattern_bytes(140000, 3), 0x1A5E)});
    ASSERT_EQ(dos_select_drive(archive), 0);
    auto table = table_of({entry_of("A.TXT", 1), entry_of("B.TXT", 0), entry_of("C.TXT", 1)});
    list_totals.mark_count = 2;
    copy_marked(*table, "A:\\DST\\");
    EXPECT_EQ(host_names(drive.host("DST")), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_EQ(drive.read_file("DST/A.TXT"), pattern_bytes(70000, 1));
    EXPECT_EQ(drive.read_file("DST/C.TXT"), pattern_bytes(140000, 3));
}

// A member whose name is no 8.3 name is copied out under its own name, not its alias; one whose
// stored bytes have no reading goes under its alias.
TEST_F(ArchiveCopyTest, NamesAsStoredReachTheHost) {
    open_archive({member(sjis("日本語のながいなまえ.TXT"), "long", 0x1A5C),
                  member("\x85\x40X.TXT", "none", 0x1A5C)});
    ASSERT_EQ(dos_select_drive(archive), 0);
    std::vector<ListedEntry> listed = dos_listing("*.*");
    ASSERT_EQ(listed.size(), 4u);
    auto table =
        table_of({entry_of(listed[2].name.c_str(), 1), entry_of(listed[3].name.c_str(), 1)});
    list_totals.mark_count = 2;
    copy_marked(*table, "A:\\DST\\");
    std::vector<std::string> names = host_names(drive.host("DST"));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), "日本語のながいなまえ.TXT"), names.end());
    EXPECT_EQ(drive.read_file("DST/日本語のながいなまえ.TXT"), "long");
}

// In a marked set, the member that fails its CRC is named on the message row with the reason,
// and the others are copied.
TEST_F(ArchiveCopyTest, TheMessageRowNamesTheMemberThatFailed) {
    LzhMember bad = member("BAD.TXT", pattern_bytes(5000, 5), 0x1A5C);
    bad.bad_crc = true;
    open_archive({bad, member("GOOD.TXT", "good", 0x1A5C)});
    ASSERT_EQ(dos_select_drive(archive), 0);
    auto table = table_of({entry_of("BAD.TXT", 1), entry_of("GOOD.TXT", 1)});
    list_totals.mark_count = 2;
    copy_marked(*table, "A:\\DST\\");
    EXPECT_EQ(host_names(drive.host("DST")), std::vector<std::string>{"GOOD.TXT"});
    EXPECT_TRUE(message_up());
    EXPECT_EQ(screen_text(0, 24, 80).rfind("1 個複写, 1 個失敗: BAD.TXT (CRC が合いません)", 0), 0u)
        << screen_text(0, 24, 80);
}

// The CRC is found wrong only once the whole member is decoded; the target is never made, and
// an older file of that name stays as it was.
TEST_F(ArchiveCopyTest, AMemberThatFailsItsCrcLeavesNothingBehind) {
    LzhMember bad = member("BAD.TXT", pattern_bytes(200000, 4), 0x1A5C);
    bad.bad_crc = true;
    open_archive({bad, member("OLD.TXT", "new", 0x1A5C)});
    CopyPolicy policy = COPY_OVERWRITE;
    EXPECT_EQ(copy_one(dir.c_str(), "A:\\DST\\", "BAD.TXT", policy), -1);
    EXPECT_TRUE(host_names(drive.host("DST")).empty());

    LzhMember worse = bad;
    worse.path = "OLD.TXT";
    drive.write_file("DST/OLD.TXT", "the old file");
    EXPECT_EQ(dos_close_drive(archive), 0);
    open_archive({worse});
    EXPECT_EQ(copy_one(dir.c_str(), "A:\\DST\\", "OLD.TXT", policy), -1);
    EXPECT_EQ(host_names(drive.host("DST")), std::vector<std::string>{"OLD.TXT"});
    EXPECT_EQ(drive.read_file("DST/OLD.TXT"), "the old file");
}
} // namespace
