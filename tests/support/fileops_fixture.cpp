#include "support/fileops_fixture.h"

#include "console/message.h"
#include "platform/pc98/keyboard.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

FileopsTest::FileopsTest() {
    key_queue_clear();
    clear_screen();
    dismiss_message(); // a message a test left up must not reach the next one
}

FileopsTest::~FileopsTest() {
    EXPECT_EQ(key_queue_count(), 0) << "keys left unread";
    key_queue_clear();
}

void press(std::initializer_list<KeyCode> keys) {
    for (KeyCode k : keys)
        ASSERT_EQ(key_queue_push_code(k), 0);
}

void type_line(const std::string& text) {
    for (unsigned char c : text)
        ASSERT_EQ(key_queue_push_code(c), 0);
    ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
}

void set_host_time(const std::string& path, int year, int month, int day, int hour, int minute,
                   int second) {
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    struct timespec times[2] = {{mktime(&tm), 0}, {mktime(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

DirEntry entry_of(const char* dos_name, int16_t mark) {
    return listed_entry(dos_name, mark);
}

std::vector<std::string> host_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return names;
    while (struct dirent* d = readdir(dir))
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
            names.push_back(d->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string pattern_bytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 16);
    }
    return s;
}
