// The archive reader: real LZH archives against the listings of their reference tool,
// Shift-JIS names in written LZH and ZIP archives, the formats of libarchive made by the real
// tools (bsdtar, xorriso), and damaged and hostile archives.
#include "platform/dos/archive/archive.h"
#include "platform/dos/archive/archive_kind.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "support/archive_member.h"
#include "support/cab_writer.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "support/zip_writer.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
std::string data_path(const std::string& rel) {
    return std::string(JD_TEST_DATA) + "/" + rel;
}

std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An archive file opened and listed; the result and reason of archive_open kept.
struct Opened {
    Archive* a = nullptr;
    int result = -1;
    char why[ARCHIVE_WHY_BYTES] = "";
    explicit Opened(const std::string& path) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        result = archive_open(fd, &a, why);
        close(fd);
    }
    ~Opened() {
        archive_close(a);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    const ArchiveNode& node(int n) const {
        return archive_node(a, n);
    }
};

// The node of a path of shown names ("subdir/hello.txt"), letters compared without case as
// the reference listings lower-case them; -1 when there is none.
int node_at(const Archive* a, const std::string& path) {
    int node = 0;
    std::stringstream ss(path);
    std::string comp;
    while (std::getline(ss, comp, '/')) {
        if (comp.empty())
            continue;
        int found = -1;
        for (int c : archive_node(a, node).children)
            if (strcasecmp(archive_node(a, c).name.c_str(), comp.c_str()) == 0)
                found = c;
        if (found < 0)
            return -1;
        node = found;
    }
    return node;
}

std::string extracted(Archive* a, int node) {
    return member_bytes(a, node);
}

std::string error_of(int code) {
    return member_error(code);
}

// One row of a reference listing (`lha v`).
struct RefRow {
    std::string perms, name, link;
    uint64_t size;
    unsigned crc;
    std::string month, day, year_or_time;
};

std::vector<RefRow> reference_rows(const std::string& listing) {
    std::vector<RefRow> rows;
    std::stringstream ss(read_host(listing));
    std::string line;
    int rules = 0;
    while (std::getline(ss, line)) {
        if (line.rfind("----------", 0) == 0) {
            ++rules;
            continue;
        }
        if (rules != 1)
            continue;
        std::stringstream ls(line);
        RefRow r;
        std::string ids, packed, ratio, method, crc, arrow;
        ls >> r.perms >> ids >> packed >> r.size >> ratio >> method >> crc >> r.month >> r.day >>
            r.year_or_time;
        r.crc = static_cast<unsigned>(std::stoul(crc, nullptr, 16));
        std::getline(ls, r.name);
        r.name.erase(0, r.name.find_first_not_of(' '));
        size_t to = r.name.find(" -> ");
        if (to != std::string::npos) {
            r.link = r.name.substr(to + 4);
            r.name.resize(to);
        }
        rows.push_back(r);
    }
    return rows;
}

const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The packed date as the reference tool prints it: "Jan  1  2010" style parts.
void expect_same_date(const RefRow& r, const ArchiveNode& n, const std::string& where) {
    int month = n.date >> 5 & 0x0F;
    int day = n.date & 0x1F;
    ASSERT_GE(month, 1) << where;
    EXPECT_EQ(r.month, MONTHS[month - 1]) << where;
    EXPECT_EQ(std::stoi(r.day), day) << where;
    if (r.year_or_time.find(':') == std::string::npos) {
        EXPECT_EQ(std::stoi(r.year_or_time), 1980 + (n.date >> 9)) << where;
    } else {
        char hm[8];
        std::snprintf(hm, sizeof hm, "%02d:%02d", n.time >> 11, n.time >> 5 & 0x3F);
        EXPECT_EQ(r.year_or_time, hm) << where;
    }
}

int count_files(const Archive* a) {
    int files = 0;
    for (int i = 0; i < archive_node_count(a); ++i)
        if (archive_node(a, i).attribute != DOS_ATTR_DIRECTORY)
            ++files;
    return files;
}

// The time zone set for one scope.
struct TimeZone {
    explicit TimeZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZone() {
        unsetenv("TZ");
        tzset();
    }
};

class ArchiveTest : public ::testing::Test {
protected:
    TempDrive drive;
    std::string put(const std::string& name, const std::string& bytes) {
        drive.write_file(name, bytes);
        return drive.host(name);
    }
    // Runs a shell command in the drive's root; its exit status.
    int run(const std::string& command) {
        std::string line = "cd '" + drive.root() + "' && LANG=C.UTF-8 " + command;
        return std::system(line.c_str());
    }
};

// Real archives of five LHA programs: every row of the reference listing is a node with the
// size, the date and (read back through the decoder) the CRC the listing gives, and there is
// no file the listing lacks.
TEST_F(ArchiveTest, ReferenceArchivesListAndReadAsTheirListingsSay) {
    TimeZone utc("UTC"); // the zone the listings were printed in
    const char* const archives[] = {
        "lha213/lh0.lzh",
        "lha213/lh5.lzh",
        "lha213/subdir.lzh",
        "lha255e/lh5.lzh",
        "lha255e/subdir.lzh",
        "lharc113/lh1.lzh",
        "lharc113/subdir.lzh",
        "lha_unix114i/h0_lh5.lzh",
        "lha_unix114i/h1_lh6.lzh",
        "lha_unix114i/h2_lh7.lzh",
        "lha_unix114i/h2_subdir.lzh",
        "lha_unix114i/h1_symlink3.lzh",
        "lha_unix114i/lh7_long.lzh",
        "explzh_723/h0_lh7.lzh",
        "explzh_723/h1_subdir.lzh",
        "explzh_723/h2_lh6.lzh",
        "explzh_723/h2_subdir.lzh",
    };
    for (const char* rel : archives) {
        std::string path = data_path(std::string("lzh/") + rel);
        Opened o(path);
        ASSERT_EQ(o.result, 0) << rel << ": " << o.why;
        int files = 0;
        for (const RefRow& r : reference_rows(path + "-v.txt")) {
            std::string where = std::string(rel) + " " + r.name;
            int n = node_at(o.a, r.name);
            ASSERT_GE(n, 0) << where;
            const ArchiveNode& node = o.node(n);
            if (r.perms[0] == 'd' || r.name.back() == '/') {
                EXPECT_EQ(node.attribute, DOS_ATTR_DIRECTORY) << where;
                continue;
            }
            ++files;
            expect_same_date(r, node, where);
            if (!r.link.empty()) {
                EXPECT_EQ(node.attribute, DOS_ATTR_SYSTEM) << where;
                EXPECT_EQ(extracted(o.a, n).rfind("ERROR", 0), 0u) << where;
                continue;
            }
            EXPECT_EQ(node.size, r.size) << where;
            std::string bytes = extracted(o.a, n);
            EXPECT_EQ(bytes.size(), r.size) << where << bytes.substr(0, 80);
            EXPECT_EQ(lzh_crc16(bytes), r.crc) << where;
        }
        EXPECT_EQ(count_files(o.a), files) << rel;
    }
}

// The archive its own README calls broken (empty names in level 0 headers) is refused with a
// reason, not listed as empty.
TEST_F(ArchiveTest, BrokenReferenceArchiveIsRefusedWithAReason) {
    Opened o(data_path("lzh/lha_unix114i/h0_subdir.lzh"));
    EXPECT_EQ(o.result, -2);
    EXPECT_NE(o.why[0], '\0');
}

// MS-DOS LHA keeps names as Shift-JIS with '\' between directories; a second byte 0x5C of a
// character (表 is 0x95 0x5C) is part of the name, never a separator.
TEST_F(ArchiveTest, ShiftJisNamesOfLevel0AreTheStoredBytes) {
    std::vector<LzhMember> ms(4);
    ms[0].path = sjis("表\\表示.TXT");
    ms[0].data = "hyouji";
    ms[1].path = sjis("日本語のながいなまえ.TXT");
    ms[1].data = "long";
    ms[2].path = "\xE6\x97\xA5\xE6\x9C\xAC.txt"; // UTF-8: taken as UTF-8
    ms[2].data = "utf8";
    ms[3].path = "\x85\x40X.TXT"; // neither UTF-8 nor code page 932
    ms[3].data = "none";
    Opened o(put("sjis0.lzh", make_lzh(ms, 0)));
    ASSERT_EQ(o.result, 0) << o.why;

    int dir = node_at(o.a, "表");
    ASSERT_GE(dir, 0);
    EXPECT_EQ(o.node(dir).attribute, DOS_ATTR_DIRECTORY);
    EXPECT_STREQ(o.node(dir).dos, sjis("表").c_str());
    int file = node_at(o.a, "表/表示.TXT");
    ASSERT_GE(file, 0);
    EXPECT_STREQ(o.node(file).dos, sjis("表示.TXT").c_str());
    EXPECT_TRUE(o.node(file).own_spelling);
    EXPECT_EQ(extracted(o.a, file), "hyouji");

    int longer = node_at(o.a, "日本語のながいなまえ.TXT");
    ASSERT_GE(longer, 0);
    EXPECT_FALSE(o.node(longer).own_spelling);
    EXPECT_NE(std::string(o.node(longer).dos).find('~'), std::string::npos);
    EXPECT_EQ(std::string(o.node(longer).dos).rfind(sjis("日"), 0), 0u) << o.node(longer).dos;

    int utf8 = node_at(o.a, "日本.txt");
    ASSERT_GE(utf8, 0);
    EXPECT_STREQ(o.node(utf8).dos, sjis("日本.txt").c_str());

    int none = node_at(o.a, "?@X.TXT");
    ASSERT_GE(none, 0) << "bytes of no reading show as '?'";
    EXPECT_FALSE(o.node(none).own_spelling);
    EXPECT_TRUE(is_valid_dos_name(o.node(none).dos, std::strlen(o.node(none).dos)));
    EXPECT_EQ(extracted(o.a, none), "none");
}

// Level 2 keeps directories in an extended header of their own; a directory entry, the
// directories only implied by a deeper path, and the Unix time of the header.
TEST_F(ArchiveTest, Level2DirectoriesAndTimes) {
    std::vector<LzhMember> ms(3);
    ms[0].path = sjis("文書");
    ms[0].directory = true;
    ms[0].unix_time = 946728000; // 2000-01-01 12:00 UTC
    ms[1].path = sjis("文書/表示.TXT");
    ms[1].data = "in doc";
    ms[2].path = "A/B/C.TXT";
    ms[2].data = "deep";
    Opened o(put("l2.lzh", make_lzh(ms, 2)));
    ASSERT_EQ(o.result, 0) << o.why;
    int doc = node_at(o.a, "文書");
    ASSERT_GE(doc, 0);
    EXPECT_EQ(o.node(doc).member, 0);
    uint16_t t, d;
    pack_dos_time(946728000, &t, &d);
    EXPECT_EQ(o.node(doc).date, d);
    EXPECT_EQ(o.node(doc).time, t);
    int file = node_at(o.a, "文書/表示.TXT");
    ASSERT_GE(file, 0);
    pack_dos_time(1262347200, &t, &d);
    EXPECT_EQ(o.node(file).date, d);
    EXPECT_EQ(extracted(o.a, file), "in doc");
    int a = node_at(o.a, "A"), b = node_at(o.a, "A/B");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(o.node(a).attribute, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(o.node(a).member, -1);
    EXPECT_EQ(o.node(b).member, -1);
    EXPECT_EQ(extracted(o.a, node_at(o.a, "A/B/C.TXT")), "deep");
    // Directories come before files in every directory.
    EXPECT_EQ(o.node(0).children.size(), 2u);
    for (int c : o.node(0).children)
        EXPECT_EQ(o.node(c).attribute, DOS_ATTR_DIRECTORY);
}

// Level 0 and 1 dates are the DOS words as stored, even an odd value no host time gives back;
// the stored attribute bits are kept.
TEST_F(ArchiveTest, Level0DatesAndAttributesAsStored) {
    std::vector<LzhMember> ms(2);
    ms[0].path = "RO.TXT";
    ms[0].time = 0x7BCF; // 15:30:30
    ms[0].date = 0x2A5F; // 2001-02-31: no such day, kept as it is
    ms[0].attribute = 0x21;
    ms[1].path = "HIDDEN.SYS";
    ms[1].attribute = 0x26;
    Opened o(put("attr.lzh", make_lzh(ms, 0)));
    ASSERT_EQ(o.result, 0) << o.why;
    const ArchiveNode& ro = o.node(node_at(o.a, "RO.TXT"));
    EXPECT_EQ(ro.time, 0x7BCF);
    EXPECT_EQ(ro.date, 0x2A5F);
    EXPECT_EQ(ro.attribute, 0x21);
    EXPECT_EQ(o.node(node_at(o.a, "HIDDEN.SYS")).attribute, 0x26);
}

// A member whose data fail their CRC is never handed out; its neighbours still are.
TEST_F(ArchiveTest, CrcFailureIsAnErrorForThatMemberOnly) {
    for (int level : {0, 2}) {
        std::vector<LzhMember> ms(2);
        ms[0].path = "BAD.TXT";
        ms[0].data = "some data";
        ms[0].bad_crc = true;
        ms[1].path = "GOOD.TXT";
        ms[1].data = "good";
        Opened o(put("crc.lzh", make_lzh(ms, level)));
        ASSERT_EQ(o.result, 0) << o.why;
        std::string bad = extracted(o.a, node_at(o.a, "BAD.TXT"));
        EXPECT_EQ(bad, error_of(DOS_ERR_CRC)) << level;
        EXPECT_EQ(extracted(o.a, node_at(o.a, "GOOD.TXT")), "good");
    }
    ZipMember z;
    z.name = "BAD.TXT";
    z.data = std::string(5000, 'x');
    z.deflate = true;
    z.bad_crc = true;
    Opened o(put("crc.zip", make_zip({z})));
    ASSERT_EQ(o.result, 0) << o.why;
    std::string bad = extracted(o.a, node_at(o.a, "BAD.TXT"));
    EXPECT_EQ(bad, error_of(DOS_ERR_CRC));
}

// Read as it is decoded, a member whose CRC is wrong never gives its last bytes: whoever reads
// it gets a short file and an error, never the whole of wrong data; a good one reads whole.
TEST_F(ArchiveTest, StreamedMembersWithholdTheEndOfWrongData) {
    std::vector<LzhMember> ms(2);
    ms[0].path = "BAD.TXT";
    ms[0].data = std::string(200000, 'b');
    ms[0].bad_crc = true;
    ms[1].path = "GOOD.TXT";
    ms[1].data = std::string(200000, 'g');
    Opened o(put("s.lzh", make_lzh(ms, 0)));
    ASSERT_EQ(o.result, 0) << o.why;
    for (int i = 0; i < 2; ++i) {
        ArchiveStream* s = nullptr;
        dos_set_error(DOS_ERR_NONE);
        ASSERT_EQ(archive_stream_open(o.a, node_at(o.a, ms[i].path), &s), 0);
        std::string got;
        char buf[65536];
        long n;
        while ((n = archive_stream_read(s, buf, sizeof buf)) > 0)
            got.append(buf, static_cast<size_t>(n));
        archive_stream_close(s);
        if (i == 0) {
            EXPECT_EQ(n, -1);
            EXPECT_LT(got.size(), ms[0].data.size());
            EXPECT_EQ(dos_last_error(), DOS_ERR_CRC);
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(got, ms[1].data);
        }
    }
}

// Decoding stops once a member gives more than its stated size.
TEST_F(ArchiveTest, DataPastTheStatedSizeAreRefused) {
    ZipMember z;
    z.name = "BOMB.TXT";
    z.data = std::string(1 << 20, '\0');
    z.deflate = true;
    z.stated_size = 1000;
    Opened o(put("bomb.zip", make_zip({z})));
    ASSERT_EQ(o.result, 0) << o.why;
    int n = node_at(o.a, "BOMB.TXT");
    EXPECT_EQ(o.node(n).size, 1000u);
    EXPECT_EQ(extracted(o.a, n), error_of(DOS_ERR_DAMAGED)) << "more than its stated size";

    LzhMember m;
    m.path = "BOMB.TXT";
    m.data = std::string(5000, 'y');
    m.stated_size = 10;
    Opened l(put("bomb.lzh", make_lzh({m}, 0)));
    ASSERT_EQ(l.result, 0) << l.why;
    // liblhasa stops a stored member at its stated size, whose CRC then fails.
    EXPECT_EQ(extracted(l.a, node_at(l.a, "BOMB.TXT")), error_of(DOS_ERR_CRC));
}

// Members read as they are decoded need no temporary directory, whatever their size, and read
// side by side: two streams of one archive, each of its own member, take turns.
TEST_F(ArchiveTest, MembersStreamSideBySideWithoutATemporaryDirectory) {
    std::vector<ZipMember> zs(2);
    zs[0].name = "A.TXT";
    zs[0].data = std::string(3 << 20, 'a');
    zs[1].name = "B.TXT";
    zs[1].data = std::string(3 << 20, 'b');
    for (ZipMember& z : zs)
        z.deflate = true;
    put("ab.zip", make_zip(zs));
    ASSERT_EQ(run("bsdtar -czf ab.tgz @ab.zip"), 0);
    setenv("TMPDIR", drive.host("missing").c_str(), 1);
    for (const char* file : {"ab.zip", "ab.tgz"}) {
        Opened o(drive.host(file));
        ASSERT_EQ(o.result, 0) << o.why;
        ArchiveStream* s[2] = {};
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(archive_stream_open(o.a, node_at(o.a, zs[i].name), &s[i]), 0) << file << i;
        std::string got[2];
        char buf[100000];
        for (bool more = true; more;) {
            more = false;
            for (int i = 0; i < 2; ++i) {
                long n = archive_stream_read(s[i], buf, sizeof buf);
                ASSERT_GE(n, 0) << file << i;
                got[i].append(buf, static_cast<size_t>(n));
                more = more || n > 0;
            }
        }
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(got[i] == zs[i].data) << file << i << ": " << got[i].size() << " bytes";
            archive_stream_close(s[i]);
        }
    }
    unsetenv("TMPDIR");
}

// Every prefix of an archive either opens with members that read back right or not at all,
// and is never a crash or a hang; an archive cut inside a member is refused with a reason.
TEST_F(ArchiveTest, TruncatedArchivesNeverCrash) {
    std::vector<LzhMember> ms(2);
    ms[0].path = "FIRST.TXT";
    ms[0].data = std::string(300, 'f');
    ms[1].path = "DIR/SECOND.TXT";
    ms[1].data = std::string(200, 's');
    for (int level : {0, 2}) {
        std::string whole = make_lzh(ms, level);
        for (size_t len = 1; len < whole.size(); ++len) {
            Opened o(put("cut.lzh", whole.substr(0, len)));
            if (o.result == -2) {
                EXPECT_NE(o.why[0], '\0');
            }
            if (o.result != 0)
                continue;
            int first = node_at(o.a, "FIRST.TXT"), second = node_at(o.a, "DIR/SECOND.TXT");
            EXPECT_EQ(extracted(o.a, first), ms[0].data) << level << " cut at " << len;
            if (second >= 0) {
                EXPECT_EQ(extracted(o.a, second), ms[1].data) << level << " cut at " << len;
            }
        }
        Opened cut(put("cut.lzh", whole.substr(0, whole.size() - 50)));
        EXPECT_EQ(cut.result, -2) << level;
        Opened no_end(put("whole.lzh", whole.substr(0, whole.size() - 1)));
        EXPECT_EQ(no_end.result, 0) << "the end mark may be missing: " << no_end.why;
    }
    ZipMember z;
    z.name = "Z.TXT";
    z.data = std::string(3000, 'z');
    z.deflate = true;
    std::string zip = make_zip({z, z});
    for (size_t len = 1; len < zip.size(); len += 7) {
        Opened o(put("cut.zip", zip.substr(0, len)));
        for (int i = 0; o.result == 0 && i < archive_node_count(o.a); ++i) {
            if (o.node(i).attribute == DOS_ATTR_DIRECTORY)
                continue;
            std::string got = extracted(o.a, i);
            EXPECT_TRUE(got == z.data || got.rfind("ERROR", 0) == 0) << len;
        }
    }
}

// Names that climb out, start at the top, hold control bytes or escape sequences stay inside
// the tree and show nothing raw.
TEST_F(ArchiveTest, HostileNamesStayInsideAndShowNothingRaw) {
    const char* const names[] = {
        "../../etc/passwd",
        "/abs/root.txt",
        "a/../../b.txt",
        "..\\..\\win.txt",
        "\x1B[2J\x1B]0;title\x07.txt",
        "bell\x07name",
        "dir/././/x.txt",
        "..",
        "./",
        "C:\\x.txt",
        "\xE2\x80\xAE"
        "txt.exe",
        "nul\x01byte",
    };
    std::vector<LzhMember> ms;
    std::vector<ZipMember> zs;
    for (const char* n : names) {
        LzhMember m;
        m.path = n;
        m.data = n;
        // A file of no name at all ("./" is a directory and an empty name) is a broken header
        // to liblhasa, which makes the whole archive damaged.
        if (std::strcmp(n, "./") != 0)
            ms.push_back(m);
        ZipMember z;
        z.name = n;
        z.data = n;
        zs.push_back(z);
    }
    for (const std::string& path : {put("h.lzh", make_lzh(ms, 2)), put("h.zip", make_zip(zs))}) {
        Opened o(path);
        ASSERT_EQ(o.result, 0) << path << o.why;
        for (int i = 1; i < archive_node_count(o.a); ++i) {
            const ArchiveNode& n = o.node(i);
            EXPECT_NE(n.stored, "..");
            EXPECT_NE(n.stored, ".");
            EXPECT_FALSE(n.stored.empty());
            EXPECT_EQ(n.stored.find('/'), std::string::npos) << n.stored;
            EXPECT_EQ(n.stored.find('\\'), std::string::npos) << n.stored;
            for (unsigned char c : n.name)
                EXPECT_TRUE(c >= 0x20 && c != 0x7F) << path << " shows byte " << int(c);
            EXPECT_EQ(n.name.find("\xE2\x80\xAE"), std::string::npos);
            EXPECT_TRUE(is_valid_dos_name(n.dos, std::strlen(n.dos))) << n.dos;
        }
        EXPECT_GE(node_at(o.a, "etc/passwd"), 0);
        EXPECT_GE(node_at(o.a, "abs/root.txt"), 0);
        EXPECT_GE(node_at(o.a, "b.txt"), 0);
        EXPECT_GE(node_at(o.a, "win.txt"), 0);
        EXPECT_GE(node_at(o.a, "dir/x.txt"), 0);
    }
}

// ZIP names: without the UTF-8 flag the stored Shift-JIS bytes (as MS-DOS and Japanese Windows
// wrote them), with it UTF-8; the same names either way, in any locale of the program.
TEST_F(ArchiveTest, ZipNamesByteForByteWithTheUtf8FlagHonoured) {
    std::vector<ZipMember> cp932(2), utf8(2);
    cp932[0].name = sjis("文書/表示.TXT");
    cp932[1].name = sjis("日本語のながいなまえ.TXT");
    utf8[0].name = "文書/表示.TXT";
    utf8[1].name = "日本語のながいなまえ.TXT";
    for (int i = 0; i < 2; ++i) {
        cp932[i].data = utf8[i].data = "member " + std::to_string(i);
        utf8[i].utf8_flag = true;
    }
    std::string a = put("cp932.zip", make_zip(cp932));
    std::string b = put("utf8.zip", make_zip(utf8));
    for (const char* locale : {"C", "C.UTF-8"}) {
        std::setlocale(LC_ALL, locale);
        for (const std::string& path : {a, b}) {
            Opened o(path);
            ASSERT_EQ(o.result, 0) << o.why;
            int doc = node_at(o.a, "文書");
            ASSERT_GE(doc, 0) << path << " in " << locale;
            EXPECT_EQ(o.node(doc).member, -1) << "implied by the path";
            int file = node_at(o.a, "文書/表示.TXT");
            ASSERT_GE(file, 0) << path << " in " << locale;
            EXPECT_STREQ(o.node(file).dos, sjis("表示.TXT").c_str());
            EXPECT_EQ(extracted(o.a, file), "member 0");
            EXPECT_GE(node_at(o.a, "日本語のながいなまえ.TXT"), 0) << path;
        }
    }
    std::setlocale(LC_ALL, "C");
}

// The formats of libarchive, made by the real tools from one tree: every file is listed by its
// name and reads back byte for byte.
TEST_F(ArchiveTest, FormatsMadeByTheRealToolsReadBack) {
    drive.make_dir("src");
    drive.make_dir("src/文書");
    drive.write_file("src/文書/表示.TXT", "hyouji\r\n");
    drive.write_file("src/README.TXT", std::string(70000, 'r'));
    const time_t stamp = 730902896; // 1993-02-28 12:34:56 UTC
    struct timespec times[2] = {{stamp, 0}, {stamp, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, drive.host("src/文書/表示.TXT").c_str(), times, 0), 0);
    uint16_t want_time, want_date;
    pack_dos_time(stamp, &want_time, &want_date);
    struct Case {
        const char* file;
        const char* command;
    };
    const Case cases[] = {
        {"t.zip", "bsdtar -a -cf t.zip -C src ."},
        {"t932.zip", "bsdtar --options hdrcharset=CP932 -a -cf t932.zip -C src ."},
        {"t.tar", "bsdtar -cf t.tar -C src ."},
        {"t.tgz", "bsdtar -czf t.tgz -C src ."},
        {"t.tbz", "bsdtar -cjf t.tbz -C src ."},
        {"t.txz", "bsdtar -cJf t.txz -C src ."},
        {"t.tzst", "bsdtar --zstd -cf t.tzst -C src ."},
        {"t.7z", "bsdtar --format 7zip -cf t.7z -C src ."},
        {"t.iso", "xorriso -as mkisofs -quiet -J -R -o t.iso src >/dev/null 2>&1"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(c.command), 0) << c.command;
        int fd = open(drive.host(c.file).c_str(), O_RDONLY);
        EXPECT_EQ(archive_recognise(fd), 1) << c.file;
        close(fd);
        Opened o(drive.host(c.file));
        ASSERT_EQ(o.result, 0) << c.file << ": " << o.why;
        int text = node_at(o.a, "文書/表示.TXT");
        EXPECT_EQ(extracted(o.a, text), "hyouji\r\n") << c.file;
        EXPECT_EQ(o.node(text).date, want_date) << c.file;
        EXPECT_EQ(o.node(text).time, want_time) << c.file;
        EXPECT_EQ(extracted(o.a, node_at(o.a, "README.TXT")), std::string(70000, 'r')) << c.file;
        EXPECT_STREQ(o.node(node_at(o.a, "文書")).dos, sjis("文書").c_str()) << c.file;
    }
}

// The files a tool extracted into `dir`, by their paths below it.
void files_below(const std::string& dir, const std::string& rel,
                 std::vector<std::pair<std::string, std::string>>* out) {
    DIR* d = opendir((dir + "/" + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = rel.empty() ? name : rel + "/" + name;
        if (e->d_type == DT_DIR)
            files_below(dir, path, out);
        else if (e->d_type == DT_REG)
            out->push_back({path, read_host(dir + "/" + path)});
    }
    closedir(d);
}

// RAR archives of Japanese Windows (Shift-JIS names, one with a second byte 0x5C) and of RAR 5
// (names beyond U+FFFF, a hard link, symbolic links): every file bsdtar extracts is a node of
// that name with the same bytes; links are entries that cannot be read.
TEST_F(ArchiveTest, RarArchivesReadAsBsdtarExtractsThem) {
    for (const char* rel : {"rar/rar4_sjis_names.rar", "rar/rar5_unicode_links.rar"}) {
        std::string out = drive.host("out");
        ASSERT_EQ(run("rm -rf out && mkdir out && bsdtar -xf '" + data_path(rel) + "' -C out"), 0);
        std::vector<std::pair<std::string, std::string>> files;
        files_below(out, "", &files);
        ASSERT_FALSE(files.empty()) << rel;
        Opened o(data_path(rel));
        ASSERT_EQ(o.result, 0) << rel << ": " << o.why;
        for (const auto& [path, bytes] : files)
            EXPECT_EQ(extracted(o.a, node_at(o.a, path)), bytes) << rel << " " << path;
    }
    Opened r4(data_path("rar/rar4_sjis_names.rar"));
    EXPECT_STREQ(r4.node(node_at(r4.a, "表だよ")).dos, sjis("表だよ").c_str());
    Opened r5(data_path("rar/rar5_unicode_links.rar"));
    int link = node_at(r5.a, "𝓈𝓎𝓂𝓁𝒾𝓃𝓀.txt");
    ASSERT_GE(link, 0);
    EXPECT_EQ(r5.node(link).attribute, DOS_ATTR_SYSTEM);
    EXPECT_EQ(extracted(r5.a, node_at(r5.a, "𝒽𝒶𝓇𝒹𝓁𝒾𝓃𝓀.txt")),
              extracted(r5.a, node_at(r5.a, "𝒻𝒾𝓁𝑒.txt")))
        << "a hard link reads its target's data";
}

// CAB names are in the code page of the machine that made them unless flagged as UTF-8.
TEST_F(ArchiveTest, CabNamesAsStoredOrFlagged) {
    std::vector<CabMember> ms(3);
    ms[0].name = sjis("文書\\表示.TXT");
    ms[0].data = "hyouji";
    ms[0].date = 0x1A5C;
    ms[1].name = "日本語.txt";
    ms[1].utf8_name = true;
    ms[1].data = std::string(70000, 'n');
    ms[2].name = "README.TXT";
    Opened o(put("t.cab", make_cab(ms)));
    ASSERT_EQ(o.result, 0) << o.why;
    int file = node_at(o.a, "文書/表示.TXT");
    ASSERT_GE(file, 0);
    EXPECT_STREQ(o.node(file).dos, sjis("表示.TXT").c_str());
    EXPECT_EQ(o.node(file).date, 0x1A5C);
    EXPECT_EQ(extracted(o.a, file), "hyouji");
    EXPECT_EQ(extracted(o.a, node_at(o.a, "日本語.txt")), ms[1].data);
    EXPECT_EQ(extracted(o.a, node_at(o.a, "README.TXT")), "");
}

// Members are read in any order, each again as often as asked.
TEST_F(ArchiveTest, MembersReadInAnyOrder) {
    std::vector<ZipMember> zs(3);
    for (int i = 0; i < 3; ++i) {
        zs[i].name = "F" + std::to_string(i) + ".TXT";
        zs[i].data = std::string(1000 + i, static_cast<char>('a' + i));
        zs[i].deflate = true;
    }
    put("z.zip", make_zip(zs));
    ASSERT_EQ(run("bsdtar -czf z.tgz @z.zip"), 0);
    for (const char* file : {"z.zip", "z.tgz"}) {
        Opened o(drive.host(file));
        ASSERT_EQ(o.result, 0) << o.why;
        for (int i : {2, 0, 1, 1, 2, 0})
            EXPECT_EQ(extracted(o.a, node_at(o.a, zs[i].name)), zs[i].data) << file << i;
    }
}

// Recognised by signature alone: empty, short, unknown files and compressed files that hold
// no tar are not archives, whatever their names.
TEST_F(ArchiveTest, RecognitionBySignatureOnly) {
    std::string gz = put("plain.txt", "just text\n");
    ASSERT_EQ(run("gzip -k plain.txt && cp plain.txt.gz notatar.tgz"), 0);
    struct Case {
        const char* name;
        std::string bytes;
        int expect;
    };
    const Case cases[] = {
        {"empty.lzh", "", 0},
        {"short.zip", "PK", 0},
        {"text.zip", "hello world, not an archive", 0},
        {"empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), 1},
        {"lzh.bin", make_lzh({LzhMember{}}, 0), 1},
    };
    for (const Case& c : cases) {
        int fd = open(put(c.name, c.bytes).c_str(), O_RDONLY);
        EXPECT_EQ(archive_recognise(fd), c.expect) << c.name;
        Archive* a = nullptr;
        char why[ARCHIVE_WHY_BYTES];
        int r = archive_open(fd, &a, why);
        EXPECT_EQ(r == -1, c.expect == 0) << c.name << " " << r;
        archive_close(a);
        close(fd);
    }
    int fd = open(drive.host("notatar.tgz").c_str(), O_RDONLY);
    EXPECT_EQ(archive_recognise(fd), 0);
    close(fd);
}

bool mapped(const char* library) {
    return read_host("/proc/self/maps").find(std::string("/") + library) != std::string::npos;
}

// The decoding libraries are opened by the first listing of their format, not before. Where
// one is missing its archives are refused with its name, and a compressed stream, which it
// alone could look into, is no archive.
TEST_F(ArchiveTest, LibrariesOpenedByTheFirstListingOfTheirFormat) {
    if (mapped("libarchive.so") || mapped("liblhasa.so"))
        GTEST_SKIP() << "an earlier test of this process opened them";
    put("a.lzh", make_lzh({LzhMember{.path = "A.TXT", .data = "a"}}, 0));
    put("a.zip", make_zip({ZipMember{.name = "A.TXT", .data = "a"}}));
    ASSERT_EQ(run("tar -czf a.tgz a.zip"), 0);
    ASSERT_EQ(run("mkdir empty"), 0);
    archive_libraries_from_for_test(drive.host("empty").c_str());
    const std::pair<const char*, const char*> refused[] = {
        {"a.lzh", "liblhasa.so.0 cannot be loaded"},
        {"a.zip", "libarchive.so.13 cannot be loaded"},
    };
    for (const auto& [file, why] : refused) {
        Opened o(drive.host(file));
        EXPECT_EQ(o.result, -4) << file;
        EXPECT_STREQ(o.why, why);
    }
    int fd = open(drive.host("a.tgz").c_str(), O_RDONLY);
    EXPECT_EQ(archive_recognise(fd), 0);
    archive_libraries_from_for_test("");
    EXPECT_FALSE(mapped("libarchive.so") || mapped("liblhasa.so"));
    EXPECT_EQ(archive_recognise(fd), 1);
    close(fd);
    EXPECT_TRUE(mapped("libarchive.so"));
    EXPECT_FALSE(mapped("liblhasa.so"));
    EXPECT_EQ(Opened(drive.host("a.lzh")).result, 0);
    EXPECT_TRUE(mapped("liblhasa.so"));
}
} // namespace
