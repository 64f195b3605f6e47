#pragma once
// Entry tables for tests: released with their blocks at the end of their scope, built from
// entries made by hand or as the scan of the current directory lists them.
#include "core/entry_table.h"

#include <initializer_list>
#include <memory>
#include <string>

struct TableRelease {
    void operator()(EntryTable* t) const;
};
using TablePtr = std::unique_ptr<EntryTable, TableRelease>;

// An empty table.
TablePtr empty_table();

// Appends `e` with the host name `host` (nullptr: the host name is the entry's file name), as
// the scan stores one; the blocks grow as needed and stay the table's own (release_entries
// frees them). 0, or -2 when the memory cannot be had.
int16_t add_entry(EntryTable& table, const DirEntry& e, const char* host);

// A table holding `entries` from position 0 on, each with the host name of the entry of its
// identity in the working directory (its own file name when it has none).
TablePtr table_of(std::initializer_list<DirEntry> entries);

// The entry that the scan of the current directory lists as `dos_name` (name and extension
// joined), identity included; a test fails when there is none.
DirEntry listed_entry(const char* dos_name, int mark = 0);

// Gives a hand-made entry the identity (device and inode) of the host entry `host_path`.
void give_identity(DirEntry& e, const std::string& host_path);
