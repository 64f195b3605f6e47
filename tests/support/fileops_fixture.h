#pragma once
// What the file-operation tests share: a temporary drive A: as the current directory, scripted
// keys, file dates set on the host, and table entries made from what the directory search
// reports for a name.
#include "console/keys.h"
#include "console/screen.h"
#include "core/entry_table.h"
#include "platform/pc98/keyboard.h"
#include "support/table_support.h"
#include "support/temp_drive.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class FileopsTest : public ::testing::Test {
protected:
    FileopsTest();
    ~FileopsTest() override;

    TempDrive drive;
};

// Queues keys for read_key; every key a test needs is queued, a missing one aborts.
void press(std::initializer_list<KeyCode> keys);
// Queues the bytes of `text`, one key each, then KEY_ENTER.
void type_line(const std::string& text);

// Sets the modification time of the host file `path` to the local date and time given.
void set_host_time(const std::string& path, int year, int month, int day, int hour, int minute,
                   int second);

// The entry the scan of the current directory lists for `dos_name`, split into name and
// extension as the entry table holds it, with its identity; `mark` as given. Tables of such
// entries come from table_of (support/table_support.h).
DirEntry entry_of(const char* dos_name, int16_t mark = 0);

// The host names in the host directory `path`, sorted, without "." and "..".
std::vector<std::string> host_names(const std::string& path);

// `size` bytes of a pattern that differs from block to block, so a misplaced block shows.
std::string pattern_bytes(size_t size, unsigned seed = 1);
