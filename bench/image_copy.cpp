// Benchmark of the disk-image drives against mtools doing the same work in the same run, on a
// PC-98 2HD floppy image and on a 40 MB FAT16 hard-disk image (HDI, PC-98 partition table)
// holding 1,000 files: the root listed in full (what the first screen needs), 100 files of
// 10 KB copied in and out, and one file of 1 MB copied in and out. jd's side is one
// bench_jd_driver process (the image opened as drive B:, then find first / next, or copy_one of
// each file as the C command does), mtools' one mdir or mcopy (one process for all files);
// both spawned and timed from the spawn to the end (bench/timing.h), the image restored before
// each run. jd's copies into the image sync each step (data, FAT, entry: fdatasync), mcopy's
// sync nothing, so the copies in measure that cost too.
//
//     bench_image_copy [rounds]      (default 5)
#include "timing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr int SMALL_FILES = 100;
constexpr int SMALL_BYTES = 10 * 1024;
constexpr int BIG_BYTES = 1024 * 1024;
constexpr int HD_FILES = 1000;
constexpr uint32_t SECTOR = 512, HEADS = 8, SECTORS = 17, CYLINDER = SECTOR * HEADS * SECTORS;
constexpr uint32_t HDI_HEADER = 4096;

std::string dir;

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// The FAT16 volume behind an HDI header and a PC-98 partition table from cylinder 1.
void make_hdi(const std::string& volume, const std::string& image) {
    std::ifstream in(volume, std::ios::binary);
    std::string v((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t cylinders = static_cast<uint32_t>((v.size() + CYLINDER - 1) / CYLINDER);
    v.resize(static_cast<size_t>(cylinders) * CYLINDER, '\0');
    std::string disk(CYLINDER, '\0');
    disk[SECTOR] = static_cast<char>(0xA0);
    disk[SECTOR + 1] = static_cast<char>(0xA1);
    disk[SECTOR + 10] = 1;
    disk[SECTOR + 12] = SECTORS - 1;
    disk[SECTOR + 13] = HEADS - 1;
    disk[SECTOR + 14] = static_cast<char>(cylinders & 0xFF);
    disk[SECTOR + 15] = static_cast<char>(cylinders >> 8);
    std::string header(HDI_HEADER, '\0');
    put32(header, 8, HDI_HEADER);
    put32(header, 12, (cylinders + 1) * CYLINDER);
    put32(header, 16, SECTOR);
    put32(header, 20, SECTORS);
    put32(header, 24, HEADS);
    put32(header, 28, cylinders + 1);
    std::ofstream out(image, std::ios::binary);
    out << header << disk << v;
}

// An image, and its states before the runs: the root full of files, empty but for the IN
// directory, holding the 100 small files in SMALLS, holding the 1 MB file BIGS.DAT.
enum State { LISTED, EMPTY, SMALLS, BIGS, STATES };

struct Disk {
    const char* name;
    std::string image;         // the image file
    std::string state[STATES]; // copies of it in each state
    std::string mtools;        // the mtools image argument
};

std::string name_of(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", i);
    return name;
}

void restore(const Disk& d, State s) {
    // Only the files go, so that the directories above keep their listings.
    shell("cp '" + d.state[s] + "' '" + d.image + "' && find '" + dir + "/out' -type f -delete");
}

std::vector<std::string> names(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back(name_of(i));
    return out;
}

// bench_jd_driver's copy of `files` from `from` into `to`.
Command jd_copy(const char* from, const char* to, const std::vector<std::string>& files) {
    Command c{{driver_path(), "copy", from, to}, dir, ""};
    c.argv.insert(c.argv.end(), files.begin(), files.end());
    return c;
}

void measure(const Disk& d, int rounds) {
    struct Case {
        const char* what;
        State state;
        Command jd;
        Command peer;
    };
    // The mtools image argument as one word, without the shell's quotes.
    std::string img = d.mtools;
    img.erase(std::remove(img.begin(), img.end(), '\''), img.end());
    const std::string out = dir + "/out/";
    std::vector<std::string> small_paths;
    for (const std::string& n : names(SMALL_FILES))
        small_paths.push_back(dir + "/small/" + n);
    Command small_in{{"mcopy", "-o", "-i", img}, dir, ""};
    small_in.argv.insert(small_in.argv.end(), small_paths.begin(), small_paths.end());
    small_in.argv.push_back("::IN/");
    const Case cases[] = {
        {"root listed",
         LISTED,
         {{driver_path(), "list", "B:\\*.*"}, dir, ""},
         {{"mdir", "-i", img, "::"}, dir, ""}},
        {"100 files of 10 KB in", EMPTY, jd_copy("A:\\SMALL\\", "B:\\IN\\", names(SMALL_FILES)),
         small_in},
        {"100 files of 10 KB out",
         SMALLS,
         jd_copy("B:\\SMALLS\\", "A:\\OUT\\", names(SMALL_FILES)),
         {{"mcopy", "-n", "-i", img, "::SMALLS/*", out}, dir, ""}},
        {"1 MB file in",
         EMPTY,
         jd_copy("A:\\", "B:\\IN\\", {"BIG.DAT"}),
         {{"mcopy", "-o", "-i", img, dir + "/BIG.DAT", "::IN/"}, dir, ""}},
        {"1 MB file out",
         BIGS,
         jd_copy("B:\\", "A:\\OUT\\", {"BIGS.DAT"}),
         {{"mcopy", "-n", "-i", img, "::BIGS.DAT", out}, dir, ""}},
    };
    setenv("JD_DRIVE_B", d.image.c_str(), 1);
    for (const Case& c : cases) {
        std::vector<Way> ways = {{"jd", c.jd, [&] { restore(d, c.state); }, {}},
                                 {"mtools", c.peer, [&] { restore(d, c.state); }, {}}};
        race(ways, rounds);
        report((std::string(d.name) + ": " + c.what).c_str(), ways, "ms");
    }
}

// Makes the states from the freshly formatted image; `many` is the directory of files that
// fill the root for the listing.
void make_states(Disk& d, const std::string& many) {
    const std::string blank = d.image + ".blank";
    shell("cp '" + d.image + "' '" + blank + "'");
    const char* suffix[STATES] = {".listed", ".empty", ".smalls", ".bigs"};
    for (int s = 0; s < STATES; ++s) {
        d.state[s] = d.image + suffix[s];
        shell("cp '" + blank + "' '" + d.image + "'");
        if (s == LISTED)
            shell("mcopy -i " + d.mtools + " '" + many + "/'* ::");
        if (s == EMPTY)
            shell("mmd -i " + d.mtools + " ::IN");
        if (s == SMALLS)
            shell("mmd -i " + d.mtools + " ::SMALLS && mcopy -i " + d.mtools + " '" + dir +
                  "/small/'* ::SMALLS/");
        if (s == BIGS)
            shell("mcopy -i " + d.mtools + " '" + dir + "/BIG.DAT' ::BIGS.DAT");
        shell("cp '" + d.image + "' '" + d.state[s] + "'");
    }
}
} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char templ[] = "/tmp/jdbench.XXXXXX";
    if (!mkdtemp(templ) || chdir(templ) != 0)
        return 1;
    dir = templ;
    setenv("JD_DRIVE_A", dir.c_str(), 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    shell("mkdir small many out && head -c " + std::to_string(BIG_BYTES) +
          " /dev/urandom > BIG.DAT");
    for (int i = 0; i < SMALL_FILES; ++i)
        shell("head -c " + std::to_string(SMALL_BYTES) + " /dev/urandom > small/" + name_of(i));
    shell("for i in $(seq 1 " + std::to_string(HD_FILES) +
          "); do printf 'file %s' $i > many/M$i.TXT; done");

    Disk floppy{"2HD floppy", dir + "/floppy.hdm", {}, ""};
    floppy.mtools = "'" + floppy.image + "'";
    shell("mkfs.fat -S 1024 -s 1 -f 2 -r 192 -M 0xFE -F 12 -g 2/8 -C '" + floppy.image +
          "' 1232 > /dev/null");
    make_states(floppy, dir + "/small");

    Disk hd{"40 MB HDI", dir + "/disk.hdi", {}, ""};
    shell("mkfs.fat -F 16 -r 1024 -C '" + dir + "/vol.img' 40960 > /dev/null");
    make_hdi(dir + "/vol.img", hd.image);
    hd.mtools = "'" + hd.image + "@@" + std::to_string(HDI_HEADER + CYLINDER) + "'";
    make_states(hd, dir + "/many");

    // A host directory changed less than two seconds ago is listed afresh at every search;
    // wait, so that the source files are found as in daily use.
    sleep(3);
    measure(floppy, rounds);
    measure(hd, rounds);
    if (chdir("/tmp") != 0)
        return 1;
    shell("rm -rf '" + dir + "'");
    return 0;
}
