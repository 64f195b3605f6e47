// Members of an archive drive read as they are decoded: only as far as they are read, ahead by
// decoding up to where a read begins, back by decoding again (kept in a temporary file where
// TMPDIR has room, from the start again where it has none), long decoding reported and stopped
// through the progress hook; and members named "x/.." and hard links as unpacking takes them.
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "support/dos_read.h"
#include "support/temp_drive.h"
#include "support/zip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// What the progress hook was told, and when it stops the work.
struct Reports {
    uint64_t most = 0;   // the furthest place of the decoder reported
    int calls = 0;       // reports of work under way
    int ended = 0;       // reports that the work ended
    int stop_after = -1; // the report after which the hook asks to stop; -1 never
} reports;

bool note_progress(uint64_t done, uint64_t goal) {
    if (goal == 0) {
        ++reports.ended;
        return false;
    }
    reports.most = done > reports.most ? done : reports.most;
    return ++reports.calls == reports.stop_after;
}

// Bytes that differ from place to place, so that a read from the wrong place shows.
std::string numbered(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 65536) & 0xFF);
    return s;
}

// One entry of a ustar archive: a file of `data`, or a hard link to `link`.
std::string tar_entry(const std::string& name, const std::string& data,
                      const std::string& link = "") {
    std::string h(512, '\0');
    auto put = [&h](size_t at, const std::string& field) { h.replace(at, field.size(), field); };
    char octal[16];
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    std::snprintf(octal, sizeof octal, "%011o", static_cast<unsigned>(data.size()));
    put(124, octal);
    put(136, "14000000000");
    put(148, "        ");
    h[156] = link.empty() ? '0' : '1';
    put(157, link);
    put(257, std::string("ustar\0"
                         "00",
                         8));
    unsigned sum = 0;
    for (unsigned char c : h)
        sum += c;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    put(148, std::string(octal) + '\0' + ' ');
    std::string body = data;
    body.resize((data.size() + 511) / 512 * 512, '\0');
    return h + body;
}

class ArchiveStreamTest : public ::testing::Test {
protected:
    TempDrive drive;
    std::string data = numbered(3u << 20);
    std::string member; // the member's MS-DOS path

    void SetUp() override {
        reports = {};
        dos_set_progress_hook(note_progress);
        dos_set_progress_delay_ms(0);
    }
    void TearDown() override {
        dos_set_progress_hook(nullptr);
        dos_set_progress_delay_ms(-1);
        unsetenv("TMPDIR");
    }
    int run(const std::string& command) {
        std::string line = "cd '" + drive.root() + "' && " + command;
        return std::system(line.c_str());
    }
    // BIG.DAT in a tar.gz, opened as a drive.
    void open_tgz() {
        ZipMember z;
        z.name = "BIG.DAT";
        z.data = data;
        drive.write_file("big.zip", make_zip({z}));
        ASSERT_EQ(run("bsdtar -czf BIG.TGZ @big.zip"), 0);
        char why[80] = "";
        const int d = dos_open_drive("A:\\BIG.TGZ", why, sizeof why);
        ASSERT_GE(d, 0) << why;
        member = std::string(1, static_cast<char>('A' + d)) + ":\\BIG.DAT";
    }
    // `n` bytes from `at`, read within one piece of work.
    std::string read_at(DosStream* s, uint64_t at, size_t n) {
        std::string out(n, '\0');
        dos_work_begin();
        EXPECT_EQ(dos_fseek(s, static_cast<long>(at), SEEK_SET), 0);
        out.resize(dos_fread(out.data(), n, s));
        dos_work_end();
        return out;
    }
};

// The size costs no decoding, a read at the start decodes no further than it reads, a read far
// ahead decodes up to there, and reads back and ahead again give the member's own bytes:
// kept in a temporary file where TMPDIR has room, decoded again from the start where it has
// none (TMPDIR missing).
TEST_F(ArchiveStreamTest, ReadsDecodeAsFarAsTheyReadAndGoBackEitherWay) {
    open_tgz();
    for (bool with_room : {true, false}) {
        SCOPED_TRACE(with_room ? "TMPDIR with room" : "no TMPDIR");
        if (!with_room)
            setenv("TMPDIR", drive.host("missing").c_str(), 1);
        DosStream* s = dos_fopen(member.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        reports = {};
        ASSERT_EQ(dos_fseek(s, 0, SEEK_END), 0);
        EXPECT_EQ(dos_ftell(s), static_cast<long>(data.size()));
        EXPECT_EQ(read_at(s, 0, 4096), data.substr(0, 4096));
        EXPECT_LE(reports.most, 65536u) << "decoded no further than the block read";
        const uint64_t far = data.size() - 10000;
        EXPECT_TRUE(read_at(s, far, 20000) == data.substr(far)) << "the end, short";
        EXPECT_EQ(reports.most, data.size());
        EXPECT_EQ(reports.ended, 2) << "each piece of work reported its end";
        for (uint64_t at : {uint64_t{100}, uint64_t{2u << 20}, uint64_t{70000}, far})
            EXPECT_TRUE(read_at(s, at, 5000) == data.substr(at, 5000)) << at;
        EXPECT_FALSE(dos_ferror(s));
        dos_fclose(s);
        EXPECT_TRUE(read_dos(member) == data) << "read whole from the start";
    }
}

// The hook asks to stop: the read ends short without failing, the DOS error says it was
// stopped, and the next read goes on and gives the right bytes.
TEST_F(ArchiveStreamTest, StoppedDecodingEndsTheReadShortAndReadsOnAfterwards) {
    open_tgz();
    DosStream* s = dos_fopen(member.c_str(), "rb");
    ASSERT_NE(s, nullptr);
    reports = {};
    reports.stop_after = 3;
    const uint64_t far = data.size() - 4096;
    EXPECT_TRUE(read_at(s, far, 4096).empty());
    EXPECT_TRUE(dos_fstopped(s));
    EXPECT_FALSE(dos_ferror(s));
    EXPECT_EQ(dos_last_error(), DOS_ERR_STOPPED);
    EXPECT_LT(reports.most, far);
    reports.stop_after = -1;
    EXPECT_TRUE(read_at(s, far, 4096) == data.substr(far));
    EXPECT_FALSE(dos_fstopped(s));
    EXPECT_TRUE(read_at(s, 10, 10) == data.substr(10, 10));
    dos_fclose(s);
}

// Listing a compressed tar decodes it all: opening it as a drive is one piece of work, which
// the user may stop; it then opens nothing and says why.
TEST_F(ArchiveStreamTest, ListingACompressedTarCanBeStopped) {
    ZipMember z;
    z.name = "BIG.DAT";
    z.data = data;
    drive.write_file("big.zip", make_zip({z}));
    ASSERT_EQ(run("bsdtar -czf BIG.TGZ @big.zip"), 0);
    reports.stop_after = 1;
    char why[80] = "";
    EXPECT_EQ(dos_open_drive("A:\\BIG.TGZ", why, sizeof why), -2);
    EXPECT_EQ(dos_last_error(), DOS_ERR_STOPPED);
    EXPECT_EQ(reports.ended, 1);
    reports = {};
    EXPECT_GE(dos_open_drive("A:\\BIG.TGZ", why, sizeof why), 0) << why;
}

// Outside a piece of work nothing is reported, however far a read decodes.
TEST_F(ArchiveStreamTest, NothingIsReportedOutsideAPieceOfWork) {
    open_tgz();
    reports = {}; // opening the drive was a piece of work of its own
    EXPECT_TRUE(read_dos(member) == data);
    EXPECT_EQ(reports.calls, 0);
    EXPECT_EQ(reports.ended, 0);
}

// A member stored as "x/.." is the file "__" in x, as unpacking names it, and a tar hard link
// reads the data its target had when the link came, as bsdtar extracts it: a link to its own
// path keeps the earlier member's data, a link to a path replaced later keeps the data of then,
// and a link to a member that comes later cannot be read.
TEST_F(ArchiveStreamTest, DotDotMembersAndHardLinksReadAsUnpackingTakesThem) {
    ZipMember dotdot;
    dotdot.name = "X/..";
    dotdot.data = "dot dot";
    ZipMember inside;
    inside.name = "X/IN.TXT";
    inside.data = "in";
    drive.write_file("DOTS.ZIP", make_zip({inside, dotdot}));
    char why[80] = "";
    const int z = dos_open_drive("A:\\DOTS.ZIP", why, sizeof why);
    ASSERT_GE(z, 0) << why;
    const std::string zroot = std::string(1, static_cast<char>('A' + z)) + ":\\";
    EXPECT_EQ(read_dos(zroot + "X\\__"), "dot dot");
    EXPECT_EQ(read_dos(zroot + "X\\IN.TXT"), "in");

    // A.TXT, then SELF.TXT twice (the second a link to itself), LATE.TXT a link to A.TXT,
    // A.TXT again with other data, and EARLY.TXT a link to B.TXT, which comes after it.
    drive.write_file("LINKS.TAR", tar_entry("A.TXT", "one") + tar_entry("SELF.TXT", "self") +
                                      tar_entry("SELF.TXT", "", "SELF.TXT") +
                                      tar_entry("LATE.TXT", "", "A.TXT") +
                                      tar_entry("A.TXT", "two") +
                                      tar_entry("EARLY.TXT", "", "B.TXT") +
                                      tar_entry("B.TXT", "bee") + std::string(1024, '\0'));
    ASSERT_EQ(run("mkdir out && bsdtar -xf LINKS.TAR -C out 2>/dev/null; true"), 0);
    const int t = dos_open_drive("A:\\LINKS.TAR", why, sizeof why);
    ASSERT_GE(t, 0) << why;
    const std::string troot = std::string(1, static_cast<char>('A' + t)) + ":\\";
    for (const char* name : {"SELF.TXT", "LATE.TXT", "A.TXT", "B.TXT"})
        EXPECT_EQ(read_dos(troot + name), drive.read_file(std::string("out/") + name)) << name;
    EXPECT_EQ(read_dos(troot + "SELF.TXT"), "self");
    EXPECT_EQ(read_dos(troot + "LATE.TXT"), "one");
    EXPECT_EQ(read_dos(troot + "EARLY.TXT"), "<cannot open>");
    EXPECT_EQ(dos_last_error(), DOS_ERR_NOT_REGULAR);
}
} // namespace
