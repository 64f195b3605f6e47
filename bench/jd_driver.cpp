// jd's side of the benchmarks whose peer is one command (ls, find, cp, mcopy, bsdtar, lha,
// rm): a program that does the same work through jd's own services, started and timed the way
// the peer is (spawned, from the spawn to its end), so that both sides pay for a process's
// start and end and for reading what they work on. The drives come from the environment
// (JD_DRIVE_A and the rest) and the current directory, as for jd itself.
//
//     bench_jd_driver list PATTERN          find first / find next over PATTERN ("*.*",
//                                           "B:\*.*"), each name to standard output
//     bench_jd_driver first-screen FILE     FILE opened as a drive, its root scanned into the
//                                           entry table and the first page of the list drawn
//     bench_jd_driver copy FROM TO NAME...  copy_one of each NAME from FROM into TO (DOS paths
//                                           ending in "\", or "" for the current directory)
//     bench_jd_driver copy-all [FILE] TO    the current directory (or FILE opened as a drive)
//                                           scanned, every file marked, copy_marked into TO,
//                                           which is made first when missing
//     bench_jd_driver delete NAME...        dos_delete of each NAME
//
// Each command is one command of jd's: begun and ended as the command loop does (an image lands
// what the command held back at its end). Exits 0 when everything was done, 1 otherwise.
#include "commands/copy.h"
#include "core/entry_table.h"
#include "core/list_view.h"
#include "core/records.h"
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <cstdio>
#include <cstring>

namespace {
int fail(const char* what, const char* name) {
    std::fprintf(stderr, "bench_jd_driver: %s failed: %s\n", what, name);
    return 1;
}

int list(const char* pattern) {
    DosSearchRecord rec{};
    for (int r = dos_find_first(pattern, 0x17, &rec); r == 0; r = dos_find_next(&rec))
        std::puts(rec.name);
    return 0;
}

// Opens `file` as a drive and makes its root current.
int open_drive(const char* file) {
    char why[80] = "";
    int drive = dos_open_drive(file, why, sizeof why);
    if (drive < 0 || dos_select_drive(drive) != 0 || dos_change_dir("\\") != 0)
        return fail("opening the drive", why[0] ? why : file);
    return 0;
}

int first_screen(const char* file) {
    EntryTable* table = nullptr;
    if (open_drive(file) != 0 || alloc_entry_table(&table) != 0)
        return 1;
    scan_directory("*.*", *table);
    draw_list(*table, 0);
    free_entry_table(table);
    return 0;
}

int copy(const char* from, const char* to, char** names, int count) {
    for (int i = 0; i < count; ++i) {
        CopyPolicy policy = COPY_OVERWRITE;
        if (copy_one(from, to, names[i], policy) != COPY_DONE)
            return fail("copy_one", names[i]);
    }
    return 0;
}

int copy_all(const char* file, const char* to) {
    EntryTable* table = nullptr;
    if ((file && open_drive(file) != 0) || alloc_entry_table(&table) != 0)
        return 1;
    scan_directory("*.*", *table);
    list_totals.mark_count = 0;
    for (int32_t i = 0; holds_entry(*table, i); ++i) {
        if (!is_directory(table->entries[i])) {
            table->entries[i].mark = 1;
            ++list_totals.mark_count;
        }
    }
    // The destination's own name, without the closing "\", for making it.
    char dir[256];
    std::snprintf(dir, sizeof dir, "%s", to);
    size_t n = std::strlen(dir);
    if (n > 3 && dir[n - 1] == '\\')
        dir[n - 1] = '\0';
    DosSearchRecord rec{};
    if (dos_find_first(dir, 0x10, &rec) != 0 && dos_make_dir(dir) != 0)
        return fail("making the destination", dir);
    copy_marked(*table, to);
    int left = 0; // each file copied is unmarked
    for (int32_t i = 0; holds_entry(*table, i); ++i)
        left += table->entries[i].mark ? 1 : 0;
    free_entry_table(table);
    return left == 0 ? 0 : fail("copy_marked", "some files stayed marked");
}

int remove_all(char** names, int count) {
    for (int i = 0; i < count; ++i)
        if (dos_delete(names[i]) != 0)
            return fail("dos_delete", names[i]);
    return 0;
}

int run(int argc, char** argv) {
    const char* what = argv[1];
    if (!std::strcmp(what, "list") && argc == 3)
        return list(argv[2]);
    if (!std::strcmp(what, "first-screen") && argc == 3)
        return first_screen(argv[2]);
    if (!std::strcmp(what, "copy") && argc >= 4)
        return copy(argv[2], argv[3], argv + 4, argc - 4);
    if (!std::strcmp(what, "copy-all") && (argc == 3 || argc == 4))
        return copy_all(argc == 4 ? argv[2] : nullptr, argv[argc - 1]);
    if (!std::strcmp(what, "delete"))
        return remove_all(argv + 2, argc - 2);
    return fail("reading the command", what);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || start_drives() != 0)
        return fail("starting the drives", argc < 2 ? "no command" : argv[1]);
    dos_command_begins();
    const int result = run(argc, argv);
    int failed = -1;
    if (dos_command_ends(&failed) != 0)
        return fail("landing the command's changes", argv[1]);
    return result;
}
