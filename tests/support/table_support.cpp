#include "support/table_support.h"
#include "platform/dos/entry_facts.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

void TableRelease::operator()(EntryTable* t) const {
    release_entries(*t);
    delete t;
}

TablePtr empty_table() {
    return TablePtr(new EntryTable{});
}

TablePtr table_of(std::initializer_list<DirEntry> entries) {
    TablePtr table = empty_table();
    for (const DirEntry& e : entries)
        EXPECT_EQ(add_entry(*table, e, nullptr), 0);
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
