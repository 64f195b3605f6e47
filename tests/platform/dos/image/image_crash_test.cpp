// Every crash point of the commands that write an image, proven. Each command runs through the
// services as the commands of jd call them, while every write the image layer makes (and each
// sync between its steps) is recorded; then, for every prefix of those writes, and for each
// write of more than one sector also with only its first sector landed, the image is built as
// a crash at that moment would leave it and checked: fsck.fat finds no chains that cross and no
// entry that leads into a free cluster (lost clusters are allowed), every file is as it was
// before the command or as the command leaves it (a file replaced is wholly old or wholly
// new, one deleted is whole or gone), and the D88 container's own tables are untouched. For
// FAT12 and FAT16, each as a raw image and inside a D88 image.
#include "commands/make_dir.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/image/fat_volume.h"
#include "platform/dos/image/image_disk.h"
#include "platform/dos/stream.h"
#include "support/fat_image.h"
#include "support/temp_drive.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
namespace fs = std::filesystem;

// One write the image layer made, as the disk offset and bytes; or a sync between steps.
struct Event {
    uint64_t offset;
    std::string bytes;
    bool sync;
};
std::vector<Event>* recording = nullptr;

void record(uint64_t offset, const void* data, size_t n) {
    if (!data)
        recording->push_back({0, "", true});
    else
        recording->push_back({offset, std::string(static_cast<const char*>(data), n), false});
}

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 17 + i / 263);
    return s;
}

// What fsck.fat must never find at a crash point: chains that cross, entries that lead into a
// free cluster or outside the volume, chains that loop or hold less than the size says.
const char* const FORBIDDEN[] = {
    "share clusters", "Contains a",   "Bad start cluster",         "Start cluster beyond",
    "Circular",       "File size is", "Duplicate directory entry",
};

// A volume's files and directories: path -> bytes ("/" for a directory).
using Tree = std::map<std::string, std::string>;

struct Layout {
    const char* name;
    int fat_bits;
    bool d88;
};

class CrashPoints : public ::testing::TestWithParam<Layout> {
public:
    void SetUp() override {
        const Layout& l = GetParam();
        volume = drive.host("vol.img");
        if (l.fat_bits == 12) {
            make_2hd_floppy(volume); // 1,024-byte sectors and clusters
            sectors_per_track = 8;
        } else {
            const std::string sector = l.d88 ? "1024" : "512";
            run_tool("mkfs.fat -F 16 -s 1 -S " + sector + " -C " + shell_quote(volume) +
                     (l.d88 ? " 5120" : " 4096"));
            sectors_per_track = 32;
        }
        cluster = fat_layout(volume).cluster_bytes;
        fill_volume();
        image = drive.host(l.d88 ? "disk.d88" : "disk.img");
        if (l.d88)
            write_bytes(image, d88_wrap(read_bytes(volume), sectors_per_track, cluster));
        else
            write_bytes(image, read_bytes(volume));
        drive.make_dir("src");
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
        ASSERT_EQ(dos_drive_read_only(1), 0);
    }

    void TearDown() override {
        fat_watch_writes(nullptr);
        unsetenv("JD_DRIVE_B");
    }

    void put(const std::string& dos_path, const std::string& bytes) {
        drive.write_file("in.bin", bytes);
        mcopy_in(volume, drive.host("in.bin"), dos_path);
    }

    // The volume before the commands: files to replace, keep, delete, rename and move, a
    // tree to delete, and a directory whose one cluster is full.
    void fill_volume() {
        put("A.TXT", pattern(3000, 'a'));
        put("KEEP.TXT", pattern(5000, 'k'));
        put("DEL.TXT", pattern(2500, 'd'));
        put("REN.TXT", pattern(1500, 'r'));
        put("MOV.TXT", pattern(1200, 'm'));
        mmd(volume, "SUB");
        put("SUB/INNER.TXT", pattern(700, 'i'));
        mmd(volume, "TREE");
        put("TREE/T1.TXT", pattern(2100, 't'));
        mmd(volume, "TREE/DEEP");
        put("TREE/DEEP/T2.TXT", pattern(900, 'u'));
        mmd(volume, "FULL");
        for (uint32_t i = 0; i + 2 < cluster / 32; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "FULL/F%02u.TXT", i);
            put(name, std::string(1, static_cast<char>('0' + i % 10)));
        }
    }

    // The raw volume of an image file (the file itself, or the disk inside the D88 image).
    std::string raw_of(const std::string& file) {
        if (!GetParam().d88)
            return file;
        const int fd = open(file.c_str(), O_RDONLY);
        DiskMap map;
        char why[DRIVE_WHY_BYTES];
        std::string disk;
        if (fd >= 0 &&
            read_disk_map(fd, fs::file_size(file), 0, fat_volume_plausible, &map, why) == 0) {
            disk.assign(map.size, '\0');
            if (disk_read(map, 0, disk.data(), disk.size()) != 0)
                disk.clear();
        }
        close(fd);
        const std::string raw = drive.host("state.raw");
        write_bytes(raw, disk);
        return raw;
    }

    Tree tree_of(const std::string& raw) {
        const fs::path out = drive.host("tree");
        fs::remove_all(out);
        fs::create_directory(out);
        int status = 0;
        const std::string said = run_tool("mcopy -s -n -b -m -i " + shell_quote(raw) + " '::*' " +
                                              shell_quote(out.string() + "/"),
                                          &status);
        EXPECT_EQ(status, 0) << said;
        Tree t;
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            const std::string rel = fs::relative(e.path(), out).string();
            t[rel] = e.is_directory() ? "/" : read_bytes(e.path().string());
        }
        return t;
    }

    std::string fsck_faults(const std::string& raw) {
        const std::string said = run_tool("fsck.fat -n " + shell_quote(raw));
        std::string faults;
        for (const char* f : FORBIDDEN)
            if (said.find(f) != std::string::npos)
                faults += said;
        return faults.empty() ? "" : said;
    }

    // The D88 container's own bytes: its header and every sector's header.
    std::string container_tables(const std::string& file) {
        if (!GetParam().d88)
            return "";
        const std::string bytes = read_bytes(file);
        std::string tables = bytes.substr(0, 0x2B0);
        const size_t per = 16 + cluster;
        for (size_t at = 0x2B0; at + per <= bytes.size(); at += per)
            tables += bytes.substr(at, 16);
        return tables;
    }

    // Every path is as before or as after the command; `moved` names a file renamed from
    // `first` to `second` that must be at one of them, unless `may_vanish` (a move into
    // another directory, whose moment between the two entries leaves lost clusters).
    struct Move {
        std::string from, to;
        bool may_vanish;
    };
    bool check_state(const std::string& command, size_t point, const std::string& file,
                     const Tree& before, const Tree& after, const std::optional<Move>& moved,
                     const std::string& tables, int* vanished) {
        const std::string raw = raw_of(file);
        const std::string faults = fsck_faults(raw);
        EXPECT_EQ(faults, "") << command << ", crash point " << point;
        EXPECT_EQ(container_tables(file), tables) << command << ", crash point " << point;
        const Tree now = tree_of(raw);
        std::map<std::string, int> paths;
        for (const Tree* t : {&before, &after, &now})
            for (const auto& [p, bytes] : *t)
                paths[p] = 1;
        bool ok = faults.empty();
        for (const auto& [p, unused] : paths) {
            auto get = [&](const Tree& t) {
                auto it = t.find(p);
                return it == t.end() ? std::optional<std::string>() : it->second;
            };
            const auto s = get(now);
            if (s != get(before) && s != get(after)) {
                ADD_FAILURE() << command << ", crash point " << point << ": " << p
                              << (s ? " holds other bytes" : " is missing");
                ok = false;
            }
        }
        if (moved && !now.count(moved->from) && !now.count(moved->to)) {
            ++*vanished;
            if (!moved->may_vanish) {
                ADD_FAILURE() << command << ", crash point " << point << ": " << moved->from
                              << " is at neither name";
                ok = false;
            }
        }
        return ok;
    }

    // Runs `command`, then proves each of its crash points. Returns the number of points.
    int prove(const std::string& name, const std::function<void()>& command,
              const std::optional<Move>& moved = std::nullopt) {
        const std::string before_file = read_bytes(image);
        const std::string tables = container_tables(image);
        const Tree before = tree_of(raw_of(image));
        std::vector<Event> events;
        recording = &events;
        fat_watch_writes(record);
        command();
        fat_watch_writes(nullptr);
        const Tree after = tree_of(raw_of(image));

        // The image as each crash would leave it, built write by write on a copy.
        const std::string crash = drive.host(GetParam().d88 ? "crash.d88" : "crash.img");
        write_bytes(crash, before_file);
        const int fd = open(crash.c_str(), O_RDWR);
        DiskMap map;
        char why[DRIVE_WHY_BYTES];
        EXPECT_EQ(read_disk_map(fd, before_file.size(), 0, fat_volume_plausible, &map, why), 0)
            << why;
        const uint64_t sector = map.sector_bytes ? map.sector_bytes : 512;
        int points = 0, writes = 0, syncs = 0, vanished = 0;
        bool ok = check_state(name, points++, crash, before, after, moved, tables, &vanished);
        for (const Event& e : events) {
            if (e.sync) {
                ++syncs;
                continue;
            }
            ++writes;
            const uint64_t first = std::min<uint64_t>(e.bytes.size(), sector - e.offset % sector);
            if (first < e.bytes.size() && ok) {
                EXPECT_EQ(disk_write(map, e.offset, e.bytes.data(), first), 0);
                ok = check_state(name, points++, crash, before, after, moved, tables, &vanished);
            }
            EXPECT_EQ(disk_write(map, e.offset, e.bytes.data(), e.bytes.size()), 0);
            if (ok)
                ok = check_state(name, points++, crash, before, after, moved, tables, &vanished);
        }
        close(fd);
        EXPECT_TRUE(read_bytes(crash) == read_bytes(image)) << name
                                                            << ": the writes recorded "
                                                               "are not all the command made";
        std::cout << "crash points: " << GetParam().name << ", " << name << ": " << points << " ("
                  << writes << " writes, " << syncs << " syncs"
                  << (vanished ? ", " + std::to_string(vanished) + " with the moved file lost" : "")
                  << ")\n";
        return points;
    }

    // The copy command's way for one file from A:\SRC\ into `dest`.
    CopyResult copy_in(const std::string& name, const std::string& bytes, const std::string& dest) {
        drive.write_file("src/" + name, bytes);
        CopyPolicy policy = COPY_OVERWRITE;
        return copy_one("A:\\SRC\\", dest.c_str(), name.c_str(), policy);
    }

    TempDrive drive;
    std::string volume, image;
    uint32_t cluster = 0, sectors_per_track = 0;
};

TEST_P(CrashPoints, EveryCommandThatWritesTheImage) {
    int total = 0;
    total += prove("copy over a file",
                   [&] { EXPECT_EQ(copy_in("A.TXT", pattern(4000, 'A'), "B:\\"), COPY_DONE); });
    total += prove("copy of several files into a new directory", [&] {
        EXPECT_EQ(make_path("B:\\NEWDIR\\"), 0);
        EXPECT_EQ(copy_in("N1.TXT", pattern(100, '1'), "B:\\NEWDIR\\"), COPY_DONE);
        EXPECT_EQ(copy_in("N2.TXT", pattern(2 * cluster + 5, '2'), "B:\\NEWDIR\\"), COPY_DONE);
        EXPECT_EQ(copy_in("N3.TXT", pattern(5000, '3'), "B:\\NEWDIR\\"), COPY_DONE);
    });
    total += prove("copy into a full directory, which grows", [&] {
        EXPECT_EQ(copy_in("G.TXT", pattern(1800, 'g'), "B:\\FULL\\"), COPY_DONE);
    });
    total += prove("delete a file", [] { EXPECT_EQ(dos_delete("B:\\DEL.TXT"), 0); });
    total += prove("delete a tree", [] {
        DosText failed = "";
        EXPECT_EQ(dos_delete_tree(
                      "B:\\TREE", [](const char*, void*) {}, nullptr, failed),
                  0);
    });
    total += prove(
        "rename", [] { EXPECT_EQ(dos_rename("B:\\REN.TXT", "B:\\RENAMED.TXT"), 0); },
        Move{"REN.TXT", "RENAMED.TXT", false});
    total += prove(
        "move into another directory",
        [] { EXPECT_EQ(dos_rename("B:\\MOV.TXT", "B:\\SUB\\MOV.TXT"), 0); },
        Move{"MOV.TXT", "SUB/MOV.TXT", true});
    total += prove("make a directory", [] { EXPECT_EQ(dos_make_dir("B:\\MADE"), 0); });

    // Filled up to a block and a little more, then a copy of two blocks: the first block's
    // data are written before the second finds no room.
    constexpr uint64_t BLOCK = 65500;
    DosDiskFree free{};
    ASSERT_EQ(dos_disk_free(2, &free), 0);
    const uint64_t left = static_cast<uint64_t>(free.avail_clusters) * cluster;
    const uint64_t keep = BLOCK + 4 * cluster;
    ASSERT_GT(left, keep + cluster);
    ASSERT_EQ(copy_in("FILL.BIN", pattern(left - keep, 'f'), "B:\\"), COPY_DONE);
    total += prove("a copy that runs out of space", [&] {
        EXPECT_EQ(copy_in("BIG.BIN", pattern(2 * BLOCK, 'b'), "B:\\"), COPY_FAILED);
    });
    std::cout << "crash points: " << GetParam().name << ", every command: " << total << "\n";
    EXPECT_EQ(fsck_problems(fsck_image(raw_of(image))), "");
}

// The steps of a copy, as the regions of the volume their writes go to, each step synced
// before the next: the data, then the FAT (both copies), then the entry with the source's time.
TEST_P(CrashPoints, EachStepOfACopyReachesTheDiskBeforeTheNext) {
    const FatLayout f = fat_layout(volume);
    std::vector<Event> events;
    recording = &events;
    fat_watch_writes(record);
    EXPECT_EQ(copy_in("NEW.TXT", pattern(20 * cluster, 'n'), "B:\\"), COPY_DONE);
    fat_watch_writes(nullptr);
    std::string steps;
    for (const Event& e : events) {
        const char region = e.sync                     ? '|'
                            : e.offset < f.root_offset ? 'F'
                            : e.offset < f.data_offset ? 'E'
                                                       : 'D';
        if (steps.empty() || steps.back() != region || region == '|')
            steps += region;
    }
    EXPECT_EQ(steps, "D|F|E|");
}

INSTANTIATE_TEST_SUITE_P(Images, CrashPoints,
                         ::testing::Values(Layout{"raw FAT12", 12, false},
                                           Layout{"raw FAT16", 16, false},
                                           Layout{"D88 FAT12", 12, true},
                                           Layout{"D88 FAT16", 16, true}),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                             return std::string(p.param.d88 ? "D88_" : "Raw_") + "FAT" +
                                    std::to_string(p.param.fat_bits);
                         });
} // namespace
