#include "support/table_support.h"
#include "platform/dos/dos_scan.h"
#include "platform/mem.h"

#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

void TableRelease::operator()(EntryTable* t) const {
    release_entries(*t);
    delete t;
}

TablePtr empty_table() {
    return TablePtr(new EntryTable{});
}

namespace {
// `*block`, of which `used` bytes are kept, moved into a block of `size` bytes. false when
// that cannot be had (`*block` is then as it was).
template <typename T>
bool move_block(T** block, size_t used, size_t size) {
    auto* bigger = static_cast<T*>(mem_alloc(size));
    if (!bigger)
        return false;
    if (used > 0)
        std::memcpy(bigger, *block, used);
    mem_free(*block);
    *block = bigger;
    return true;
}
} // namespace

int16_t add_entry(EntryTable& table, const DirEntry& e, const char* host) {
    char joined[FILE_NAME_BYTES];
    entry_file_name(e, joined);
    // The arena holds a host name only where it is not the file name itself.
    const size_t bytes = host && std::strcmp(host, joined) != 0 ? std::strlen(host) + 1 : 0;
    if (table.count == table.capacity) {
        const int32_t capacity = table.capacity < 64 ? 64 : table.capacity * 2;
        if (!move_block(&table.entries, sizeof(DirEntry) * static_cast<size_t>(table.count),
                        sizeof(DirEntry) * static_cast<size_t>(capacity)))
            return -2;
        table.capacity = capacity;
    }
    if (table.names_size - table.names_used < bytes) {
        size_t size = table.names_size < 256 ? 256 : table.names_size;
        while (size - table.names_used < bytes)
            size *= 2;
        if (!move_block(&table.names, table.names_used, size))
            return -2;
        table.names_size = static_cast<uint32_t>(size);
    }
    DirEntry& stored = table.entries[table.count++];
    stored = e;
    stored.host = 0;
    if (bytes > 0) {
        std::memcpy(table.names + table.names_used, host, bytes);
        stored.host = table.names_used + 1;
        table.names_used += static_cast<uint32_t>(bytes);
    }
    return 0;
}

namespace {
// The host name in the working directory of the entry with `e`'s identity; "" when none has
// it (an entry made by hand).
std::string host_name_of(const DirEntry& e) {
    std::string found;
    DIR* dir = e.inode != 0 ? opendir(".") : nullptr;
    while (dir && found.empty()) {
        const dirent* d = readdir(dir);
        if (!d)
            break;
        struct stat st;
        if (lstat(d->d_name, &st) == 0 && st.st_ino == e.inode &&
            fold_device(st.st_dev) == e.device)
            found = d->d_name;
    }
    if (dir)
        closedir(dir);
    return found;
}
} // namespace

TablePtr table_of(std::initializer_list<DirEntry> entries) {
    TablePtr table = empty_table();
    for (const DirEntry& e : entries) {
        std::string host = host_name_of(e);
        EXPECT_EQ(add_entry(*table, e, host.empty() ? nullptr : host.c_str()), 0);
    }
    return table;
}

DirEntry listed_entry(const char* dos_name, int mark) {
    TablePtr scanned = empty_table();
    scan_directory("*.*", *scanned);
    for (int32_t i = 0; i < scanned->count; ++i) {
        DirEntry e = scanned->entries[i];
        char joined[FILE_NAME_BYTES];
        entry_file_name(e, joined);
        if (std::strcmp(joined, dos_name) == 0) {
            e.mark = static_cast<int8_t>(mark);
            e.host = 0;
            return e;
        }
    }
    ADD_FAILURE() << dos_name << " is not listed";
    return DirEntry{};
}

void give_identity(DirEntry& e, const std::string& host_path) {
    struct stat st;
    ASSERT_EQ(lstat(host_path.c_str(), &st), 0) << host_path;
    e.device = fold_device(st.st_dev);
    e.inode = st.st_ino;
}
