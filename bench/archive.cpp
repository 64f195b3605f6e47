// Benchmark of archives as drives, each against the real tool doing the same work in the same
// run, interleaved round by round with the page cache warm, in a temporary directory:
//
// - the first screen of a ZIP of 10,000 members made by bsdtar: the drive opened from the
//   file, its root scanned into the entry table and the first page drawn, against
//   `bsdtar -tf` listing the archive;
// - copying every member of an LZH out into an empty directory (the drive opened, every file
//   marked, copy_marked), against `lha x` (lhasa): a 100 MB archive of stored (-lh0-) members
//   of random data, and an LZH of 81 -lh7- members (real ones, 100 MB of text unpacked).
//
// Prints the median and best time of each and the ratio of the medians.
//
//     bench_archive [rounds] [directory]     (defaults: 5, /tmp)
#include "commands/copy.h"
#include "core/entry_table.h"
#include "core/list_view.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"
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

void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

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

// Opens `file` of A:\ as a drive, at its root, scanned into `table`.
int open_scanned(const char* file, EntryTable& table) {
    char why[80];
    int drive = dos_open_drive(file, why, sizeof why);
    if (drive < 0 || dos_select_drive(drive) != 0 || dos_change_dir("\\") != 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", file, why);
        std::exit(1);
    }
    scan_directory("*.*", table);
    return drive;
}

void close_drive(int drive) {
    dos_close_drive(drive);
    dos_select_drive(0);
    dos_change_dir("A:\\");
}

void first_screen(EntryTable& table) {
    int drive = open_scanned("A:\\BIG.ZIP", table);
    draw_list(table, 0);
    close_drive(drive);
}

void copy_all(const char* file, EntryTable& table) {
    int drive = open_scanned(file, table);
    list_totals.mark_count = 0;
    for (int i = 0; holds_entry(table, i); ++i) {
        if (!is_directory(table.entries[i])) {
            table.entries[i].mark = 1;
            ++list_totals.mark_count;
        }
    }
    copy_marked(table, "A:\\OUT\\");
    close_drive(drive);
}

struct Pair {
    const char* what;
    std::vector<double> ours, tool;
};

// The report, and its row for the table of make bench (bench/table.py).
void report(const Pair& p, int rounds, const char* tool) {
    std::printf("ROW|%s|%.3f|%s|%.3f|s\n", p.what, median(p.ours), tool, median(p.tool));
    std::printf("%s\n", p.what);
    std::printf("  jd     median %.3f s, best %.3f s over %d rounds\n", median(p.ours),
                *std::min_element(p.ours.begin(), p.ours.end()), rounds);
    std::printf("  %-6s median %.3f s, best %.3f s\n", tool, median(p.tool),
                *std::min_element(p.tool.begin(), p.tool.end()));
    std::printf("  jd / %s = %.2f (median)\n", tool, median(p.ours) / median(p.tool));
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
    start_drives();
    make_zip();
    make_stored_lzh();
    make_lh7_lzh(source_dir);
    shell("cat BIG.ZIP STORED.LZH LH7.LZH > /dev/null");
    EntryTable* table = nullptr;
    if (alloc_entry_table(&table) != 0)
        return 1;

    Pair list{"archive: first screen of a 10,000-member ZIP", {}, {}};
    Pair stored{"archive: copy out a 100 MB LZH of 80 stored members", {}, {}};
    Pair lh7{"archive: copy out an LZH of 81 -lh7- members, 100 MB unpacked", {}, {}};
    for (int r = 0; r < rounds; ++r) {
        list.ours.push_back(seconds_of([&] { first_screen(*table); }));
        list.tool.push_back(seconds_of([] { shell("bsdtar -tf BIG.ZIP > /dev/null"); }));
        for (auto [pair, file] : {std::pair{&stored, "STORED.LZH"}, std::pair{&lh7, "LH7.LZH"}}) {
            shell("rm -rf OUT LHA && mkdir OUT LHA");
            std::string path = std::string("A:\\") + file;
            pair->ours.push_back(seconds_of([&] { copy_all(path.c_str(), *table); }));
            std::string lha = std::string("cd LHA && lha xq ../") + file;
            pair->tool.push_back(seconds_of([&] { shell(lha); }));
            shell("diff -r OUT LHA > /dev/null || { echo 'copies differ' >&2; exit 1; }");
        }
    }
    report(list, rounds, "bsdtar -tf");
    report(stored, rounds, "lha x");
    report(lh7, rounds, "lha x");
    free_entry_table(table);
    if (chdir("/") == 0)
        shell("rm -rf '" + dir + "'");
    return 0;
}
