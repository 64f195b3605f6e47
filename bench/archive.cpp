// Benchmark of archives as drives, each against the real tool doing the same work in the same
// run, in a temporary directory; jd's side is one bench_jd_driver process, both spawned and
// timed from the spawn to the end, the rounds raced as bench/timing.h says:
//
// - the first screen of a ZIP of 10,000 members made by bsdtar: the drive opened from the
//   file, its root scanned into the entry table and the first page drawn, against
//   `bsdtar -tf` listing the archive;
// - copying every member of an LZH out into an empty directory (the drive opened, every file
//   marked, copy_marked), against `lha x` (lhasa): a 100 MB archive of stored (-lh0-) members
//   of random data, and an LZH of 81 -lh7- members (real ones, 100 MB of text unpacked).
//
//     bench_archive [rounds] [directory]     (defaults: 5, /tmp)
#include "support/lzh_writer.h"
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr int ZIP_MEMBERS = 10000;
constexpr int STORED_MEMBERS = 80;
constexpr size_t STORED_BYTES = 1310720; // 80 x 1.25 MiB = 100 MiB
constexpr int LH7_MEMBERS = 81;          // 81 x 1,241,658 bytes unpacked

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The ZIP of 10,000 small text files of a few directories' worth of names, by bsdtar.
void make_zip() {
    shell("mkdir -p zipsrc");
    for (int i = 0; i < ZIP_MEMBERS; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "zipsrc/FILE%04d.TXT", i);
        write_file(name, std::string(100 + i % 1900, static_cast<char>('a' + i % 26)));
    }
    shell("bsdtar -a -cf BIG.ZIP -C zipsrc . && rm -rf zipsrc");
}

// 80 stored members of random data. The names are in lower case, which lhasa keeps as they
// are, so that both copies can be compared name for name.
void make_stored_lzh() {
    shell("head -c " + std::to_string(STORED_BYTES * STORED_MEMBERS) +
          " /dev/urandom > RANDOM.BIN");
    std::string random = read_file("RANDOM.BIN");
    std::vector<LzhMember> members(STORED_MEMBERS);
    for (int i = 0; i < STORED_MEMBERS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "r%03d.bin", i);
        members[i].path = name;
        members[i].data = random.substr(static_cast<size_t>(i) * STORED_BYTES, STORED_BYTES);
    }
    write_file("STORED.LZH", make_lzh(members, 0));
    shell("rm RANDOM.BIN");
}

// The one -lh7- member of a real archive (LHA for Unix), repeated under new names: the name
// of 8 bytes at offset 22 of its level 1 header, and the header's checksum, changed.
void make_lh7_lzh(const std::string& source_dir) {
    std::string one = read_file(source_dir + "/tests/data/lzh/lha_unix114i/lh7_long.lzh");
    if (one.size() < 40 || one.compare(22, 8, "long.txt") != 0) {
        std::fprintf(stderr, "unexpected lh7_long.lzh\n");
        std::exit(1);
    }
    one.pop_back(); // the end mark
    std::string out;
    const size_t header = static_cast<uint8_t>(one[0]);
    for (int i = 0; i < LH7_MEMBERS; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "l%03d.txt", i);
        std::string m = one;
        m.replace(22, 8, name);
        uint8_t sum = 0;
        for (size_t k = 2; k < header + 2; ++k)
            sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(m[k]));
        m[1] = static_cast<char>(sum);
        out += m;
    }
    write_file("LH7.LZH", out + std::string(1, '\0'));
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string base = argc > 2 ? argv[2] : "/tmp";
    std::string templ = base + "/jdbench.XXXXXX";
    char source_dir[4096];
    if (!getcwd(source_dir, sizeof source_dir) || !mkdtemp(templ.data()) ||
        chdir(templ.c_str()) != 0)
        return 1;
    const std::string dir = templ;
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    make_zip();
    make_stored_lzh();
    make_lh7_lzh(source_dir);

    std::vector<Way> list = {
        {"jd", {{driver_path(), "first-screen", "A:\\BIG.ZIP"}, dir, ""}, {}, {}},
        {"bsdtar -tf", {{"bsdtar", "-tf", "BIG.ZIP"}, dir, ""}, {}, {}},
    };
    race(list, rounds);
    report("archive: first screen of a 10,000-member ZIP", list, "ms");
    const char* what[] = {"archive: copy out a 100 MB LZH of 80 stored members",
                          "archive: copy out an LZH of 81 -lh7- members, 100 MB unpacked"};
    int k = 0;
    for (const char* file : {"STORED.LZH", "LH7.LZH"}) {
        std::vector<Way> copy = {
            {"jd",
             {{driver_path(), "copy-all", std::string("A:\\") + file, "A:\\OUT\\"}, dir, ""},
             [] { shell("rm -rf OUT && mkdir OUT"); },
             {}},
            {"lha x",
             {{"lha", "xq", std::string("../") + file}, dir + "/LHA", ""},
             [] { shell("rm -rf LHA && mkdir LHA"); },
             {}},
        };
        race(copy, rounds);
        report(what[k++], copy, "s");
        shell("diff -r OUT LHA > /dev/null || { echo 'copies differ' >&2; exit 1; }");
    }
    if (chdir("/") == 0)
        shell("rm -rf '" + dir + "'");
    return 0;
}
