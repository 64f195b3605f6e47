// The LZH writer: the -lh5- coder over inputs at its edges, and the headers of every level with
// Shift-JIS, kana and long names, directories, attributes and times. Each archive is listed and
// extracted by the real tools (lhasa's `lha t` and `lha x`, bsdtar) and read back by the archive
// reader, and what they give is compared byte for byte with what went in.
#include "platform/codepage.h"
#include "platform/dos/archive/archive.h"
#include "platform/dos/archive/lzh_encode.h"
#include "platform/dos/archive/lzh_write.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string read_host(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng() & 0xFF);
    return s;
}

// Bytes in which no three in a row occur twice, so that the coder finds no match and sends a
// literal for each: each byte follows from the three before it by a step that can be undone,
// so a triple would come back only once the whole cycle had gone round.
std::string distinct_triples(size_t n) {
    std::string s = "\x01\x02\x03";
    while (s.size() < n) {
        const auto a = static_cast<uint8_t>(s[s.size() - 3]);
        const auto b = static_cast<uint8_t>(s[s.size() - 2]);
        const auto c = static_cast<uint8_t>(s[s.size() - 1]);
        s += static_cast<char>(a ^ static_cast<uint8_t>(b * 167 + (c ^ (c >> 3)) * 13 + 89));
    }
    s.resize(n);
    return s;
}

bool triples_distinct(const std::string& s) {
    std::vector<bool> seen(1u << 24);
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        const uint32_t t = static_cast<uint8_t>(s[i]) << 16 | static_cast<uint8_t>(s[i + 1]) << 8 |
                           static_cast<uint8_t>(s[i + 2]);
        if (seen[t])
            return false;
        seen[t] = true;
    }
    return true;
}

std::string text_sample() {
    return read_host(std::string(JD_TEST_DATA) + "/sjis/aozora_1684_kakinotane.txt");
}

// A few megabytes of real text that stay text: the sample again and again, with a byte changed
// here and there so that no copy repeats the one before it whole.
std::string few_megabytes() {
    const std::string text = text_sample();
    std::string out;
    for (int copy = 0; out.size() < (3u << 20); ++copy) {
        std::string t = text;
        for (size_t i = static_cast<size_t>(copy) * 97; i < t.size(); i += 4093)
            t[i] = static_cast<char>('A' + copy % 26);
        out += t;
    }
    return out;
}

// One member to write: its DOS path, the host's name of it, its data.
struct Member {
    std::string dos;
    std::string real;
    std::string data;
    uint8_t attribute = DOS_ATTR_ARCHIVE;
    LzhMethod method = LzhMethod::lh5;
};

LzhEntry entry_of(const Member& m, int level) {
    LzhEntry e;
    e.dos_path = m.dos.c_str();
    e.real_path = m.real.empty() ? nullptr : m.real.c_str();
    e.level = level;
    e.attribute = m.attribute;
    e.time = 0x6000; // 12:00:00 on 2010-01-01
    e.date = 0x3C21;
    e.method = m.method;
    return e;
}

// Writes the members as a new archive at `path`.
void write_archive(const std::string& path, const std::vector<Member>& ms, int level) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    LzhWriter* w = lzh_writer_new(fd);
    ASSERT_NE(w, nullptr);
    for (const Member& m : ms)
        EXPECT_EQ(lzh_write_member(w, entry_of(m, level), m.data.data(), m.data.size()), 0)
            << m.dos << " at level " << level;
    EXPECT_EQ(lzh_writer_finish(w), 0);
    lzh_writer_free(w);
    close(fd);
}

// Bytes with ASCII letters in lower case: how the paths lhasa extracts are compared, since it
// lower-cases some MS-DOS names and not others.
std::string folded(std::string s) {
    for (char& c : s)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return s;
}

// The path a DOS path ('\' between components, taken by whole characters) is extracted to.
std::string host_path_of(const std::string& dos) {
    std::string out;
    for (size_t i = 0; i < dos.size(); ++i) {
        const auto b = static_cast<uint8_t>(dos[i]);
        if (is_dos_lead_byte(b) && i + 1 < dos.size())
            out += dos.substr(i++, 2);
        else
            out += b == '\\' ? '/' : dos[i];
    }
    return out;
}

// What a tool extracted below `dir`: each file's bytes, and "<dir>" for each directory, by the
// path below `dir`, folded.
void extracted_below(const std::string& dir, const std::string& rel,
                     std::map<std::string, std::string>* out) {
    DIR* d = opendir((dir + "/" + rel).c_str());
    if (!d)
        return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = rel.empty() ? name : rel + "/" + name;
        if (e->d_type == DT_DIR) {
            (*out)[folded(path)] = "<dir>";
            extracted_below(dir, path, out);
        } else {
            (*out)[folded(path)] = read_host(dir + "/" + path);
        }
    }
    closedir(d);
}

// An archive file opened and listed.
struct Opened {
    Archive* a = nullptr;
    int result = -1;
    char why[ARCHIVE_WHY_BYTES] = "";
    explicit Opened(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        result = archive_open(fd, &a, why);
        close(fd);
    }
    ~Opened() {
        archive_close(a);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
};

// The node of a DOS path, by the stored bytes of its components; -1 when there is none.
int node_of(const Archive* a, const std::string& dos) {
    int node = 0;
    size_t from = 0;
    while (from <= dos.size()) {
        size_t to = from;
        while (to < dos.size() && dos[to] != '\\')
            to += is_dos_lead_byte(static_cast<uint8_t>(dos[to])) ? 2 : 1;
        const std::string comp = dos.substr(from, to - from);
        int found = -1;
        for (int c : archive_node(a, node).children)
            if (archive_node(a, c).stored == comp)
                found = c;
        if (found < 0)
            return -1;
        node = found;
        from = to + 1;
    }
    return node;
}

std::string extracted(Archive* a, int node) {
    int fd = -1;
    if (archive_extract(a, node, &fd) != 0)
        return "ERROR " + std::to_string(dos_last_error());
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

class LzhWriteTest : public ::testing::Test {
protected:
    TempDrive drive;
    // Runs a shell command in the drive's root; its exit status.
    int run(const std::string& command) {
        const std::string line = "cd '" + drive.root() + "' && LANG=C.UTF-8 " + command;
        return std::system(line.c_str());
    }
    // What a command printed.
    std::string output_of(const std::string& command) {
        const std::string out = drive.host("output.txt");
        run(command + " > '" + out + "'");
        return read_host(out);
    }
    // Every member read back four ways: by the archive reader, tested by `lha t`, extracted by
    // `lha x` and by `bsdtar -x` (the command `bsdtar` given), under the name `real_of` gives.
    // lhasa splits level 0 names at every byte 0x5C, the second bytes of 表 and ソ too: with
    // `level_0`, names that hold one are not asked of it.
    template <typename RealName>
    void expect_read_back(const std::string& name, const std::vector<Member>& ms, RealName real_of,
                          const std::string& bsdtar = "bsdtar", bool level_0 = false) {
        run("rm -rf lx bx");
        auto lhasa_reads = [level_0](const Member& m) {
            return !level_0 || host_path_of(m.dos).find('\\') == std::string::npos;
        };
        bool all = true;
        for (const Member& m : ms)
            all = all && lhasa_reads(m);
        ASSERT_EQ(run("lha t " + name + " > /dev/null"), 0) << name;
        const int lhasa = run("mkdir lx bx && cd lx && lha xq ../" + name + " 2>/dev/null");
        if (all) {
            ASSERT_EQ(lhasa, 0) << name;
        }
        ASSERT_EQ(run("cd bx && " + bsdtar + " -xf ../" + name), 0) << name;
        std::map<std::string, std::string> by_lhasa, by_bsdtar;
        extracted_below(drive.host("lx"), "", &by_lhasa);
        extracted_below(drive.host("bx"), "", &by_bsdtar);
        Opened o(drive.host(name));
        ASSERT_EQ(o.result, 0) << o.why;
        for (const Member& m : ms) {
            const std::string where = name + " " + m.dos;
            const int node = node_of(o.a, m.dos);
            ASSERT_GE(node, 0) << where;
            const bool dir = m.attribute & DOS_ATTR_DIRECTORY;
            if (dir) {
                EXPECT_EQ(archive_node(o.a, node).attribute, DOS_ATTR_DIRECTORY) << where;
                EXPECT_GE(archive_node(o.a, node).member, 0) << where << ": listed";
            } else {
                EXPECT_TRUE(extracted(o.a, node) == m.data) << where << ": the reader's";
            }
            const std::string want = dir ? "<dir>" : m.data;
            if (lhasa_reads(m)) {
                EXPECT_TRUE(by_lhasa[folded(host_path_of(m.dos))] == want) << where << ": lhasa's";
            }
            EXPECT_TRUE(by_bsdtar[folded(real_of(m))] == want) << where << ": bsdtar's";
        }
        run("rm -rf lx bx");
    }
};

// The coder's edges, each coded -lh5- whatever it gives, at every header level.
TEST_F(LzhWriteTest, CodedDataAtTheEdgesReadBackByEveryReader) {
    const std::string far = random_bytes(8192, 1);
    const std::string too_far = random_bytes(8193, 2);
    const std::string literals = distinct_triples(2 * LZH_BLOCK_CODES + 5);
    ASSERT_TRUE(triples_distinct(literals));
    std::string all_bytes;
    for (int b = 0; b < 256; ++b)
        all_bytes += static_cast<char>(b);
    struct Case {
        const char* what;
        std::string data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"a run far longer than the window", std::string(20000, 'a')},
        {"two bytes over and over",
         [] {
             std::string s;
             for (int i = 0; i < 12000; ++i)
                 s += "ab";
             return s;
         }()},
        {"each byte once (every length alike)", all_bytes},
        {"a longest match and two bytes more", std::string(259, 'z')},
        {"incompressible", random_bytes(100000, 3)},
        {"one full block of literals", literals.substr(0, LZH_BLOCK_CODES)},
        {"a full block and one code", literals.substr(0, LZH_BLOCK_CODES + 1)},
        {"two blocks and a few codes", literals},
        {"a repeat from the window's far end", far + far + far},
        {"a repeat just beyond it", too_far + too_far},
        {"a real text", text_sample()},
        {"a few megabytes", few_megabytes()},
    };
    std::vector<Member> ms;
    for (const Case& c : cases) {
        char name[16];
        std::snprintf(name, sizeof name, "CASE%02zu.BIN", ms.size());
        ms.push_back({name, "", c.data});
    }
    for (int level = 0; level <= 2; ++level) {
        const std::string name = "edge" + std::to_string(level) + ".lzh";
        write_archive(drive.host(name), ms, level);
        expect_read_back(name, ms, [](const Member& m) { return m.dos; });
    }
}

// Names of every kind at every level: second bytes 0x5C (表 0x95 0x5C, ソ 0x83 0x5C) in
// directories and files, full- and half-width kana, directory entries, long DOS names, and the
// host's long names beside the DOS aliases. lhasa extracts the DOS names, bsdtar the host's
// names (read from the UTF-16 headers at levels 1 and 2; at level 0, with only Shift-JIS to
// go by, told that names are code page 932).
TEST_F(LzhWriteTest, NamesOfEveryKindAtEveryLevel) {
    const std::string long_dos = sjis("表示") + std::string(100, 'N') + sjis("ソ"); // 106 bytes
    const std::vector<Member> ms = {
        {sjis("表"), "", "", DOS_ATTR_DIRECTORY},
        {sjis("表\\表示.TXT"), "", "hyouji\r\n"},
        {sjis("ソフト\\ｿﾌﾄ.DOC"), "", "sofuto", DOS_ATTR_ARCHIVE, LzhMethod::automatic},
        {sjis("かな\\カナ.TXT"), "", std::string(3000, 'k')},
        {"NAGAIN~1\\HYOUJI~1.TXT", "長い名前のフォルダ/表示するファイルの長い名前.txt", "long"},
        {sjis("表\\") + long_dos + "\\" + long_dos, "", "deep"},
    };
    // The name bsdtar extracts: the host's where the UTF-16 headers give it, else the DOS
    // name read as code page 932.
    auto real_name = [](int level) {
        return [level](const Member& m) {
            if (!m.real.empty() && level > 0)
                return m.real;
            char buf[1024];
            const int n = cp932_to_utf8(m.dos.data(), m.dos.size(), buf, sizeof buf);
            std::string path(buf, static_cast<size_t>(n < 0 ? 0 : n));
            for (char& c : path)
                c = c == '\\' ? '/' : c;
            return path;
        };
    };
    for (int level = 0; level <= 2; ++level) {
        const std::string name = "names" + std::to_string(level) + ".lzh";
        SCOPED_TRACE(name);
        write_archive(drive.host(name), ms, level);
        // At level 0 bsdtar has only the Shift-JIS names to go by, and reads them when told.
        const std::string bsdtar = level == 0 ? "bsdtar --options hdrcharset=CP932" : "bsdtar";
        expect_read_back(name, ms, real_name(level), bsdtar, level == 0);
        const std::string listed = output_of(bsdtar + " -tf " + name);
        EXPECT_NE(listed.find(level == 0 ? "NAGAIN~1/HYOUJI~1.TXT\n"
                                         : "長い名前のフォルダ/表示するファイルの長い名前.txt\n"),
                  std::string::npos)
            << listed;
        EXPECT_NE(listed.find("表/\n"), std::string::npos) << listed;
    }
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
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;
};

// Levels 0 and 1 keep the local DOS time as it is; level 2 the moment it names, in UTC. So
// bsdtar, extracting in another zone than the archive was written in, gives the files of
// level 2 the moment they were written at, and those of levels 0 and 1 the same wall-clock
// time in its own zone. The attributes come back from every level.
TEST_F(LzhWriteTest, TimesAndAttributesAsEachLevelKeepsThem) {
    const time_t written = 730870496; // 1993-02-28 12:34:56 in Japan, 03:34:56 UTC
    const time_t same_clock = written + 9 * 3600;
    const uint16_t date = (1993 - 1980) << 9 | 2 << 5 | 28;
    const uint16_t time = 12 << 11 | 34 << 5 | 56 / 2;
    const uint8_t attributes[] = {DOS_ATTR_ARCHIVE, DOS_ATTR_ARCHIVE | DOS_ATTR_READONLY,
                                  DOS_ATTR_ARCHIVE | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM};
    for (int level = 0; level <= 2; ++level) {
        const std::string name = "times" + std::to_string(level) + ".lzh";
        SCOPED_TRACE(name);
        {
            TimeZone japan("JST-9");
            const int fd = open(drive.host(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            LzhWriter* w = lzh_writer_new(fd);
            ASSERT_NE(w, nullptr);
            for (uint8_t attribute : attributes) {
                const std::string dos = "ATTR" + std::to_string(attribute) + ".TXT";
                LzhEntry e;
                e.dos_path = dos.c_str();
                e.level = level;
                e.attribute = attribute;
                e.time = time;
                e.date = date;
                ASSERT_EQ(lzh_write_member(w, e, "text\n", 5), 0);
            }
            ASSERT_EQ(lzh_writer_finish(w), 0);
            lzh_writer_free(w);
            close(fd);
            Opened o(drive.host(name));
            ASSERT_EQ(o.result, 0) << o.why;
            for (uint8_t attribute : attributes) {
                const int node = node_of(o.a, "ATTR" + std::to_string(attribute) + ".TXT");
                ASSERT_GE(node, 0);
                EXPECT_EQ(archive_node(o.a, node).attribute, attribute);
                EXPECT_EQ(archive_node(o.a, node).time, time);
                EXPECT_EQ(archive_node(o.a, node).date, date);
            }
        }
        TimeZone utc("UTC");
        ASSERT_EQ(run("rm -rf bx && mkdir bx && cd bx && bsdtar -xf ../" + name), 0);
        struct stat st;
        ASSERT_EQ(stat(drive.host("bx/ATTR32.TXT").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, level == 2 ? written : same_clock);
    }
}

// Automatically each member is coded or stored, whichever is smaller (lhasa lists the method):
// text is coded, random bytes and an empty file are stored. From a stream, data that turn out
// not to shrink are read again from the start and stored.
TEST_F(LzhWriteTest, DataThatDoNotShrinkAreStored) {
    const std::string text = text_sample();
    const std::string noise = random_bytes(300000, 4);
    drive.write_file("TEXT.TXT", text);
    drive.write_file("NOISE.BIN", noise);
    struct Case {
        std::string dos, data;
        bool from_stream;
        const char* method;
    };
    const std::vector<Case> cases = {
        {"TEXT.TXT", text, false, "-lh5-"},          {"NOISE.BIN", noise, false, "-lh0-"},
        {"EMPTY.TXT", "", false, "-lh0-"},           {"STREAM\\TEXT.TXT", text, true, "-lh5-"},
        {"STREAM\\NOISE.BIN", noise, true, "-lh0-"},
    };
    const int fd = open(drive.host("auto.lzh").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    LzhWriter* w = lzh_writer_new(fd);
    ASSERT_NE(w, nullptr);
    std::vector<Member> ms;
    for (const Case& c : cases) {
        LzhEntry e;
        e.dos_path = c.dos.c_str();
        if (c.from_stream) {
            DosStream* in = dos_fopen(c.dos.substr(7).c_str(), "rb");
            ASSERT_NE(in, nullptr);
            EXPECT_EQ(lzh_write_stream(w, e, in), 0) << c.dos;
            dos_fclose(in);
        } else {
            EXPECT_EQ(lzh_write_member(w, e, c.data.data(), c.data.size()), 0) << c.dos;
        }
        ms.push_back({c.dos, "", c.data});
    }
    ASSERT_EQ(lzh_writer_finish(w), 0);
    lzh_writer_free(w);
    close(fd);
    const std::string listing = output_of("lha v auto.lzh");
    for (const Case& c : cases) {
        const std::string row = std::string(c.method) + " .* " + folded(host_path_of(c.dos));
        EXPECT_EQ(run("grep -q -e '" + row + "$' output.txt"), 0) << row << "\n" << listing;
    }
    expect_read_back("auto.lzh", ms, [](const Member& m) { return host_path_of(m.dos); });
}

// The longest names each level holds, and paths no header holds, refused with the reason
// while the archive goes on: a level 0 header holds a path of 221 bytes (what every reader
// takes); a level 1 header a file name of any length (beyond 230 bytes in its extended
// header); level 2 likewise.
TEST_F(LzhWriteTest, LongestNamesAndRefusedPaths) {
    std::string path221 = "";
    while (path221.size() < 212)
        path221 += "DIRECTRY\\";
    path221 += std::string(221 - path221.size(), 'F');
    ASSERT_EQ(path221.size(), 221u);
    const std::string name240(240, 'L');
    struct Case {
        int level;
        std::string dos, real;
        bool taken;
    };
    const std::vector<Case> cases = {
        {0, path221, "", true},
        {0, path221 + "F", "", false},
        {0, name240, "", false},
        {1, name240, "", true},
        {1, "DIR\\" + name240, "", true},
        {2, name240, "", true},
        {2, std::string(LZH_PATH_BYTES + 1, 'P'), "", false},
        {2, "", "", false},
        {2, "\\ROOT.TXT", "", false},
        {2, "DIR\\", "", false},
        {2, "A\\\\B", "", false},
        {2, "A\\..\\B", "", false},
        {2, ".", "", false},
        {2, "CUT\x95", "", false},
        {2, "SEP\xFFX", "", false},
        {2, "CTRL\x01", "", false},
        {2, "TWO\\PARTS", "one", false},
        {2, "NOT.UTF", "\xFF\xFE", false},
        {3, "LEVEL.3", "", false},
    };
    for (int level = 0; level <= 2; ++level) {
        const std::string name = "long" + std::to_string(level) + ".lzh";
        SCOPED_TRACE(name);
        const int fd = open(drive.host(name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        LzhWriter* w = lzh_writer_new(fd);
        ASSERT_NE(w, nullptr);
        std::vector<Member> ms;
        for (const Case& c : cases) {
            if (c.level != level && !(c.level == 3 && level == 2))
                continue;
            LzhEntry e;
            e.dos_path = c.dos.c_str();
            e.real_path = c.real.empty() ? nullptr : c.real.c_str();
            e.level = c.level;
            const std::string data = "data of " + c.dos;
            dos_set_error(DOS_ERR_NONE);
            EXPECT_EQ(lzh_write_member(w, e, data.data(), data.size()), c.taken ? 0 : -1) << c.dos;
            if (c.taken)
                ms.push_back({c.dos, "", data});
            else
                EXPECT_EQ(dos_last_error(), DOS_ERR_BAD_NAME) << c.dos;
        }
        ASSERT_EQ(lzh_writer_finish(w), 0);
        lzh_writer_free(w);
        close(fd);
        expect_read_back(name, ms, [](const Member& m) { return host_path_of(m.dos); });
    }
}

// A write that fails leaves the writer failing for good (the archive is the caller's to
// discard); a writer that cannot have its memory is not made.
TEST_F(LzhWriteTest, FailuresAreFinal) {
    drive.write_file("ro.lzh", "");
    const int ro = open(drive.host("ro.lzh").c_str(), O_RDONLY);
    LzhWriter* w = lzh_writer_new(ro);
    ASSERT_NE(w, nullptr);
    LzhEntry e;
    e.dos_path = "A.TXT";
    EXPECT_EQ(lzh_write_member(w, e, "a", 1), -1);
    EXPECT_EQ(lzh_write_member(w, e, "a", 1), -1);
    EXPECT_EQ(lzh_writer_finish(w), -1);
    lzh_writer_free(w);
    close(ro);

    // The file may not grow past 64 KiB: the coded data of a larger member fail on the way.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = {65536, old.rlim_max};
    const std::string noise = random_bytes(200000, 5);
    const int fd = open(drive.host("big.lzh").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    w = lzh_writer_new(fd);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    dos_set_error(DOS_ERR_NONE);
    EXPECT_EQ(lzh_write_member(w, e, noise.data(), noise.size()), -1);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(dos_last_error(), DOS_ERR_TOO_LARGE);
    EXPECT_EQ(lzh_write_member(w, e, "a", 1), -1);
    EXPECT_EQ(lzh_writer_finish(w), -1);
    lzh_writer_free(w);
    close(fd);

    for (int allowed : {0, 1}) {
        mem_fail_after(allowed);
        EXPECT_EQ(lzh_writer_new(fd), nullptr) << allowed;
        mem_fail_after(-1);
    }
}
} // namespace
