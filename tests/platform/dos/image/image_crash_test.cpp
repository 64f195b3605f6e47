// Every crash point of the commands that write an image, proven, in every container. Each
// command runs through the services as the commands of jd call them, while every write the
// image layer makes to the file (and each sync between its steps) is recorded; then, for every
// prefix of those writes, and for each write of more than one sector also with only its first
// sector landed, the file is built as a crash at that moment would leave it and checked: the
// container's own tables are valid (D88 headers and sizes, NFD tables, the FDD map, the
// HDI/NHD/HDD headers, the VHD footer and its checksum), fsck.fat finds no chains that cross and
// no entry that leads into a free cluster (lost clusters are allowed), and every file is as it
// was before the command or as the command leaves it (a file replaced is wholly old or wholly
// new, one deleted is whole or gone). The volume is taken out of the container by the test
// support's readers of each format, not by jd. For FAT12 and FAT16 as raw images and inside
// D88, FAT12 floppies in NFD r0 and r1, FDD and FDI, FAT16 hard disks in HDI, NHD, HDD and
// fixed VHD. FDD's room for a filled sector is proven too: its data written and synced before
// its map entry points at them.
//
// Every command runs on the raw and D88 images and on FDD; the other containers run the first
// commands (a copy over a file, a delete, a directory made) unless JD_CRASH_EVERY=1 asks for
// every command on every container (`make crash`, which `make fuzz` runs too).
#include "commands/make_dir.h"
#include "fileops/transfer.h"
#include "fileops/tree_copy.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/image/image_disk.h"
#include "platform/dos/stream.h"
#include "support/container_images.h"
#include "support/fat_image.h"
#include "support/le_bytes.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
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

// One write the image layer made to the file: where in the file, the disk's byte it holds
// (NOT_ON_DISK for the container's own tables and room), the bytes; or a sync between steps.
struct Event {
    uint64_t file_offset;
    uint64_t disk_offset;
    std::string bytes;
    bool sync;
};
std::vector<Event>* recording = nullptr;

void record(uint64_t file_offset, uint64_t disk_offset, const void* data, size_t n) {
    if (!data)
        recording->push_back({0, NOT_ON_DISK, "", true});
    else
        recording->push_back(
            {file_offset, disk_offset, std::string(static_cast<const char*>(data), n), false});
}

std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 17 + i / 263);
    return s;
}

uint32_t get16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8;
}

uint32_t get32(const std::string& s, size_t at) {
    return get16(s, at) | get16(s, at + 2) << 16;
}

// What fsck.fat must never find at a crash point: chains that cross, entries that lead into a
// free cluster or outside the volume, chains that loop or hold less than the size says.
const char* const FORBIDDEN[] = {
    "share clusters", "Contains a",   "Bad start cluster",         "Start cluster beyond",
    "Circular",       "File size is", "Duplicate directory entry",
};

// A volume's files and directories: path -> bytes ("/" for a directory).
using Tree = std::map<std::string, std::string>;

enum class Box { raw, d88, nfd_r0, nfd_r1, fdd, fdi, hdi, nhd, hdd, vhd };

struct Layout {
    const char* name;
    int fat_bits;
    Box box;
    bool every_command; // in make test
};

bool hard_disk(Box b) {
    return b == Box::hdi || b == Box::nhd || b == Box::hdd || b == Box::vhd;
}

constexpr uint32_t HD_HEADS = 8, HD_SECTORS = 17, HD_CYLINDER = 512 * HD_HEADS * HD_SECTORS;
constexpr size_t NFD_R0_HEADER = 0x120 + 163 * 26 * 16 + 0x10;
constexpr size_t FDD_HEADER = 0xC3FC, FDD_MAP = 0xDC, FDD_ENTRIES = 160 * 26;

// Where the disk's data begin in a container that stores it whole after a header.
size_t header_bytes(Box b) {
    switch (b) {
    case Box::fdi:
    case Box::hdi:
        return 4096;
    case Box::nhd:
        return 0x200;
    case Box::hdd:
        return 0xDC;
    default:
        return 0;
    }
}

// The FDD map of `now` as the one of `before` may have become: every entry's ID as it was,
// a stored sector where it was, a filled one as it was or given room in what the file grew
// by; every stored sector inside the file, after the header, none sharing bytes with another;
// the header beside the map as it was. "" when so, else what is wrong.
std::string fdd_map_fault(const std::string& before, const std::string& now) {
    const size_t map_end = FDD_MAP + 12 * FDD_ENTRIES;
    if (now.size() < before.size() || now.compare(0, FDD_MAP, before, 0, FDD_MAP) != 0 ||
        now.compare(map_end, FDD_HEADER - map_end, before, map_end, FDD_HEADER - map_end) != 0)
        return "the header beside the map changed, or the file shrank";
    std::vector<std::pair<uint64_t, uint64_t>> stored;
    for (size_t i = 0; i < FDD_ENTRIES; ++i) {
        const size_t e = FDD_MAP + 12 * i;
        if (now.compare(e, 4, before, e, 4) != 0 || now.compare(e + 5, 3, before, e + 5, 3) != 0)
            return "entry " + std::to_string(i) + " changed its ID";
        if (static_cast<uint8_t>(now[e]) == 0xFF)
            continue;
        const bool was_filled = static_cast<uint8_t>(before[e + 4]) != 0xFF;
        const bool filled = static_cast<uint8_t>(now[e + 4]) != 0xFF;
        const uint64_t size = 128u << (now[e + 3] & 7), offset = get32(now, e + 8);
        if (filled) {
            if (now.compare(e, 12, before, e, 12) != 0)
                return "entry " + std::to_string(i) + " changed its fill byte";
            continue;
        }
        if (!was_filled && offset != get32(before, e + 8))
            return "entry " + std::to_string(i) + " moved a stored sector";
        if (was_filled && offset < before.size())
            return "entry " + std::to_string(i) + " was given room the file already used";
        if (offset < FDD_HEADER || offset + size > now.size())
            return "entry " + std::to_string(i) + " points outside the file";
        stored.push_back({offset, offset + size});
    }
    std::sort(stored.begin(), stored.end());
    for (size_t i = 1; i < stored.size(); ++i)
        if (stored[i].first < stored[i - 1].second)
            return "two stored sectors share bytes";
    return "";
}

class CrashPoints : public ::testing::TestWithParam<Layout> {
public:
    void SetUp() override {
        const Layout& l = GetParam();
        box = l.box;
        volume = drive.host("vol.img");
        if (l.fat_bits == 12) {
            make_2hd_floppy(volume); // 1,024-byte sectors and clusters
            sectors_per_track = 8;
        } else {
            const std::string sector = box == Box::d88 ? "1024" : "512";
            run_tool("mkfs.fat -F 16 -s 1 -S " + sector + " -C " + shell_quote(volume) +
                     (box == Box::d88 ? " 5120" : " 4096"));
            sectors_per_track = 32;
        }
        const FatLayout f = fat_layout(volume);
        cluster = f.cluster_bytes;
        sector = f.sector_bytes;
        fill_volume();
        static const char* const NAMES[] = {"disk.img", "disk.d88", "disk.nfd", "disk.nfd",
                                            "disk.fdd", "disk.fdi", "disk.hdi", "disk.nhd",
                                            "disk.hdd", "disk.vhd"};
        image = drive.host(NAMES[static_cast<int>(box)]);
        write_bytes(image, wrap(read_bytes(volume)));
        drive.make_dir("src");
        setenv("JD_DRIVE_B", image.c_str(), 1);
        drive.start_in();
        ASSERT_EQ(dos_drive_problem(1), nullptr) << dos_drive_problem(1);
        ASSERT_EQ(dos_drive_read_only(1), 0);
        ASSERT_EQ(volume_of(read_bytes(image)), read_bytes(volume));
    }

    void TearDown() override {
        disk_watch_writes(nullptr);
        unsetenv("JD_DRIVE_B");
    }

    // The volume in the layout's container; a hard disk's in its one PC-98 partition.
    std::string wrap(const std::string& v) {
        if (hard_disk(box)) {
            volume_start = make_pc98_disk(drive.host("hd.raw"), {volume}, false)[0];
            const std::string d = read_bytes(drive.host("hd.raw"));
            const uint32_t cylinders = static_cast<uint32_t>(d.size() / HD_CYLINDER);
            switch (box) {
            case Box::hdi:
                return fdi_image(d, cylinders, HD_HEADS, HD_SECTORS, 512);
            case Box::nhd:
                return nhd_image(d, cylinders, HD_HEADS, HD_SECTORS, 512);
            case Box::hdd:
                return hdd_image(d, cylinders, HD_HEADS, HD_SECTORS, 512);
            default:
                return vhd_image(d, cylinders, HD_HEADS, HD_SECTORS);
            }
        }
        switch (box) {
        case Box::d88:
            return d88_wrap(v, sectors_per_track, sector);
        case Box::nfd_r0:
            return nfd_r0(tracks_of(v, 8, 1024));
        case Box::nfd_r1:
            return nfd_r1(tracks_of(v, 8, 1024));
        case Box::fdd:
            return fdd_image(tracks_of(v, 8, 1024));
        case Box::fdi:
            return fdi_image(v, 77, 2, 8, 1024);
        default:
            return v;
        }
    }

    // The volume's bytes out of the container, as the format's description reads them.
    std::string volume_of(const std::string& file) {
        const uint64_t length = fs::file_size(volume);
        switch (box) {
        case Box::raw:
            return file;
        case Box::d88:
            return d88_sectors(file, sector);
        case Box::nfd_r0:
        case Box::nfd_r1:
            return nfd_sectors(file, 1024);
        case Box::fdd:
            return fdd_sectors(file, 1024);
        case Box::vhd:
            return file.substr(volume_start, length);
        default:
            return file.substr(header_bytes(box) + volume_start, length);
        }
    }

    // The bytes of the file that are the container's own, not the disk's sectors: the file
    // with every sector's data left out (the FDD map, which room changes, is checked apart).
    std::string container_tables(const std::string& file) {
        std::vector<std::pair<size_t, size_t>> data; // [begin, end) of the disk's sectors
        switch (box) {
        case Box::raw:
            data.push_back({0, file.size()});
            break;
        case Box::d88:
            for (size_t t = 0; t < 164 && get32(file, 0x20 + 4 * t) != 0; ++t) {
                size_t at = get32(file, 0x20 + 4 * t);
                for (uint32_t k = 0, n = get16(file, at + 4); k < n; ++k) {
                    const size_t bytes = get16(file, at + 14);
                    data.push_back({at + 16, at + 16 + bytes});
                    at += 16 + bytes;
                }
            }
            break;
        case Box::nfd_r0:
        case Box::nfd_r1:
            data.push_back({get32(file, 0x110), file.size()});
            break;
        case Box::fdd:
            return file.substr(0, FDD_MAP);
        case Box::vhd:
            data.push_back({0, file.size() - 512});
            break;
        default:
            data.push_back({header_bytes(box), file.size()});
        }
        std::string tables;
        size_t at = 0;
        for (const auto& [begin, end] : data) {
            tables += file.substr(at, begin - at);
            at = end;
        }
        return tables + file.substr(at) + "/" + std::to_string(file.size());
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
        for (const char* f : FORBIDDEN)
            if (said.find(f) != std::string::npos)
                return said;
        return "";
    }

    // The volume of the container file `file` written out for the tools.
    std::string raw_file(const std::string& file) {
        const std::string raw = drive.host("state.raw");
        write_bytes(raw, volume_of(read_bytes(file)));
        return raw;
    }

    // Every path is as before or as after the command; `moved` names a file renamed from
    // `first` to `second` that must be at one of them, unless `may_vanish` (a move into
    // another directory, whose moment between the two entries leaves lost clusters).
    struct Move {
        std::string from, to;
        bool may_vanish;
    };
    struct Expected {
        std::string before_file; // the container file before the command
        std::string tables;      // its own bytes then
        Tree before, after;
        std::optional<Move> moved;
    };
    bool check_state(const std::string& command, size_t point, const std::string& file,
                     const Expected& x, int* vanished) {
        const std::string bytes = read_bytes(file);
        const std::string where = command + ", crash point " + std::to_string(point);
        if (box == Box::fdd) {
            const std::string fault = fdd_map_fault(x.before_file, bytes);
            EXPECT_EQ(fault, "") << where;
            if (!fault.empty())
                return false;
        }
        if (box == Box::vhd) {
            EXPECT_TRUE(vhd_footer_true(bytes)) << where;
        }
        const bool tables_kept = container_tables(bytes) == x.tables;
        EXPECT_TRUE(tables_kept) << where << ": the container's own bytes changed";
        const std::string raw = raw_file(file);
        const std::string faults = fsck_faults(raw);
        EXPECT_EQ(faults, "") << where;
        const Tree now = tree_of(raw);
        std::map<std::string, int> paths;
        for (const Tree* t : {&x.before, &x.after, &now})
            for (const auto& [p, unused] : *t)
                paths[p] = 1;
        bool ok = faults.empty() && tables_kept;
        for (const auto& [p, unused] : paths) {
            auto get = [&](const Tree& t) {
                auto it = t.find(p);
                return it == t.end() ? std::optional<std::string>() : it->second;
            };
            const auto s = get(now);
            if (s != get(x.before) && s != get(x.after)) {
                ADD_FAILURE() << where << ": " << p << (s ? " holds other bytes" : " is missing");
                ok = false;
            }
        }
        if (x.moved && !now.count(x.moved->from) && !now.count(x.moved->to)) {
            ++*vanished;
            if (!x.moved->may_vanish) {
                ADD_FAILURE() << where << ": " << x.moved->from << " is at neither name";
                ok = false;
            }
        }
        return ok;
    }

    // FDD: every map entry written points at room whose data were written, and synced, before
    // it. The number of entries so given room.
    int check_room_order(const std::string& name, const std::vector<Event>& events) {
        int rooms = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            const Event& e = events[i];
            if (e.sync || e.file_offset < FDD_MAP || e.file_offset >= FDD_MAP + 12 * FDD_ENTRIES)
                continue;
            EXPECT_EQ(e.bytes.size(), 12u) << name;
            EXPECT_EQ((e.file_offset - FDD_MAP) % 12, 0u) << name;
            const uint64_t at = get32(e.bytes, 8), size = 128u << (e.bytes[3] & 7);
            bool synced = false, written = false;
            for (size_t k = i; k-- > 0 && !written;) {
                if (events[k].sync)
                    synced = true;
                else if (events[k].file_offset <= at &&
                         at + size <= events[k].file_offset + events[k].bytes.size())
                    written = true;
            }
            EXPECT_TRUE(written && synced)
                << name << ": a map entry points at room whose data were not synced before it";
            ++rooms;
        }
        return rooms;
    }

    // Runs `command`, then proves each of its crash points. Returns the number of points.
    int prove(const std::string& name, const std::function<void()>& command,
              const std::optional<Move>& moved = std::nullopt) {
        Expected x;
        x.before_file = read_bytes(image);
        x.tables = container_tables(x.before_file);
        x.before = tree_of(raw_file(image));
        x.moved = moved;
        std::vector<Event> events;
        recording = &events;
        disk_watch_writes(record);
        // As the command loop runs it: what the command holds back lands when it ends.
        dos_command_begins();
        command();
        int failed = -1;
        EXPECT_EQ(dos_command_ends(&failed), 0) << name;
        disk_watch_writes(nullptr);
        x.after = tree_of(raw_file(image));

        // The file as each crash would leave it, built write by write on a copy.
        const std::string crash = drive.host("crash" + fs::path(image).extension().string());
        write_bytes(crash, x.before_file);
        const int fd = open(crash.c_str(), O_RDWR);
        int points = 0, writes = 0, syncs = 0, vanished = 0;
        bool ok = check_state(name, points++, crash, x, &vanished);
        for (const Event& e : events) {
            if (e.sync) {
                ++syncs;
                continue;
            }
            ++writes;
            // Only the first sector of a write of several landed.
            const uint64_t first = std::min<uint64_t>(
                e.bytes.size(),
                e.disk_offset == NOT_ON_DISK ? sector : sector - e.disk_offset % sector);
            if (first < e.bytes.size() && ok) {
                EXPECT_EQ(pwrite(fd, e.bytes.data(), first, static_cast<off_t>(e.file_offset)),
                          static_cast<ssize_t>(first));
                ok = check_state(name, points++, crash, x, &vanished);
            }
            EXPECT_EQ(pwrite(fd, e.bytes.data(), e.bytes.size(), static_cast<off_t>(e.file_offset)),
                      static_cast<ssize_t>(e.bytes.size()));
            if (ok)
                ok = check_state(name, points++, crash, x, &vanished);
        }
        close(fd);
        EXPECT_TRUE(read_bytes(crash) == read_bytes(image))
            << name << ": the writes recorded are not all the command made";
        const int rooms = box == Box::fdd ? check_room_order(name, events) : 0;
        std::cout << "crash points: " << GetParam().name << ", " << name << ": " << points << " ("
                  << writes << " writes, " << syncs << " syncs"
                  << (rooms ? ", " + std::to_string(rooms) + " sectors given room" : "")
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
    Box box = Box::raw;
    std::string volume, image;
    uint32_t cluster = 0, sector = 0, sectors_per_track = 0;
    uint64_t volume_start = 0;
};

bool every_command(const Layout& l) {
    const char* all = std::getenv("JD_CRASH_EVERY");
    return l.every_command || (all && std::strcmp(all, "1") == 0);
}

TEST_P(CrashPoints, EveryCommandThatWritesTheImage) {
    int total = 0;
    total += prove("copy over a file",
                   [&] { EXPECT_EQ(copy_in("A.TXT", pattern(4000, 'A'), "B:\\"), COPY_DONE); });
    total += prove("delete a file", [] { EXPECT_EQ(dos_delete("B:\\DEL.TXT"), 0); });
    total += prove("make a directory", [] { EXPECT_EQ(dos_make_dir("B:\\MADE"), 0); });
    if (!every_command(GetParam())) {
        std::cout << "crash points: " << GetParam().name << ", the first commands: " << total
                  << "\n";
        EXPECT_EQ(fsck_problems(fsck_image(raw_file(image))), "");
        return;
    }
    total += prove("copy of several files into a new directory", [&] {
        EXPECT_EQ(make_path("B:\\NEWDIR\\"), 0);
        EXPECT_EQ(copy_in("N1.TXT", pattern(100, '1'), "B:\\NEWDIR\\"), COPY_DONE);
        EXPECT_EQ(copy_in("N2.TXT", pattern(2 * cluster + 5, '2'), "B:\\NEWDIR\\"), COPY_DONE);
        EXPECT_EQ(copy_in("N3.TXT", pattern(5000, '3'), "B:\\NEWDIR\\"), COPY_DONE);
    });
    total += prove("copy of a tree", [&] {
        drive.make_dir("src/TREE2");
        drive.make_dir("src/TREE2/SUB");
        drive.write_file("src/TREE2/T1.TXT", pattern(1500, 'p'));
        drive.write_file("src/TREE2/T2.TXT", pattern(cluster + 1, 'q'));
        drive.write_file("src/TREE2/SUB/S1.TXT", pattern(3000, 's'));
        ASSERT_EQ(dos_change_dir("A:\\SRC"), 0);
        CopyPlan plan;
        ASSERT_EQ(plan_start(plan, "B:\\"), 0);
        ASSERT_EQ(plan_add(plan, "TREE2", true, 0), 0);
        CopyPolicy policy = COPY_OVERWRITE;
        CopyTally tally;
        EXPECT_EQ(copy_source(plan, 0, policy, tally, nullptr, nullptr), COPY_DONE);
        EXPECT_EQ(tally.failed, 0u);
        ASSERT_EQ(dos_change_dir("A:\\"), 0);
    });
    total += prove("copy into a full directory, which grows", [&] {
        EXPECT_EQ(copy_in("G.TXT", pattern(1800, 'g'), "B:\\FULL\\"), COPY_DONE);
    });
    total += prove("delete a tree", [] {
        DosText failed = "";
        EXPECT_EQ(dos_delete_tree(
                      "B:\\TREE", [](const char*, void*) { return 0; }, nullptr, failed),
                  0);
    });
    total += prove(
        "rename", [] { EXPECT_EQ(dos_rename("B:\\REN.TXT", "B:\\RENAMED.TXT"), 0); },
        Move{"REN.TXT", "RENAMED.TXT", false});
    total += prove(
        "move into another directory",
        [] { EXPECT_EQ(dos_rename("B:\\MOV.TXT", "B:\\SUB\\MOV.TXT"), 0); },
        Move{"MOV.TXT", "SUB/MOV.TXT", true});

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
    EXPECT_EQ(fsck_problems(fsck_image(raw_file(image))), "");
}

// The steps of a copy, as the regions of the volume their writes go to, each step synced
// before the next: the data, then the FAT (both copies), then the entry with the source's time.
// The room an FDD gives filled sectors is a step of its own inside the one that writes them.
TEST_P(CrashPoints, EachStepOfACopyReachesTheDiskBeforeTheNext) {
    const FatLayout f = fat_layout(volume);
    std::vector<Event> events;
    recording = &events;
    disk_watch_writes(record);
    EXPECT_EQ(copy_in("NEW.TXT", pattern(20 * cluster, 'n'), "B:\\"), COPY_DONE);
    disk_watch_writes(nullptr);
    std::string steps;
    bool room = false; // since the last write to the disk's sectors, room was given
    for (const Event& e : events) {
        // The room's writes, and its own sync between its data and the map.
        if (!e.sync && e.disk_offset == NOT_ON_DISK) {
            room = true;
            continue;
        }
        if (e.sync && room) {
            room = false;
            continue;
        }
        room = false;
        const uint64_t at = e.disk_offset - volume_start;
        const char region = e.sync               ? '|'
                            : at < f.root_offset ? 'F'
                            : at < f.data_offset ? 'E'
                                                 : 'D';
        if (steps.empty() || steps.back() != region || region == '|')
            steps += region;
    }
    EXPECT_EQ(steps, "D|F|E|");
}

INSTANTIATE_TEST_SUITE_P(Images, CrashPoints,
                         ::testing::Values(Layout{"raw FAT12", 12, Box::raw, true},
                                           Layout{"raw FAT16", 16, Box::raw, true},
                                           Layout{"D88 FAT12", 12, Box::d88, true},
                                           Layout{"D88 FAT16", 16, Box::d88, true},
                                           Layout{"NFD r0 FAT12", 12, Box::nfd_r0, false},
                                           Layout{"NFD r1 FAT12", 12, Box::nfd_r1, false},
                                           Layout{"FDD FAT12", 12, Box::fdd, true},
                                           Layout{"FDI FAT12", 12, Box::fdi, false},
                                           Layout{"HDI FAT16", 16, Box::hdi, false},
                                           Layout{"NHD FAT16", 16, Box::nhd, false},
                                           Layout{"HDD FAT16", 16, Box::hdd, false},
                                           Layout{"VHD FAT16", 16, Box::vhd, false}),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                             std::string name;
                             for (const char* c = p.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });
} // namespace
