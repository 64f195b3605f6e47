#include "console/keys.h"
#include "platform/mem.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "viewer/viewer.h"
#include "viewer_test_text.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr uint8_t PATH_ATTR = 0xE5; // ColorCode 112

void fill_screen(uint16_t code) {
    for (int i = 0; i < VRAM_CELLS; ++i) {
        vram_store_code(i, code);
        vram_store_attr(i, 0);
    }
}

bool screen_untouched() {
    for (int y = 0; y < 25; ++y)
        if (screen_row(y) != std::string(80, 'Z'))
            return false;
    return true;
}

// Directories below the drive root that make the current directory `length` bytes long as
// "A:\" and 8.3 names show it (79 at most, the longest the DOS services keep on a drive); the
// last component is shortened to fit.
std::string deep_dir(const TempDrive& drive, size_t length) {
    std::string rel;
    size_t shown = 3; // "A:\"
    for (char c = 'A'; shown < length; ++c) {
        size_t sep = rel.empty() ? 0 : 1;
        size_t n = std::min<size_t>(8, length - shown - sep);
        rel += (rel.empty() ? "" : "/") + std::string(n, c);
        drive.make_dir(rel);
        shown += sep + n;
    }
    return rel;
}

TEST(ViewFile, ShowsThePathAndTheText) {
    TempDrive drive;
    drive.write_file("MEMO.TXT", sjis("一行目\r\nｶﾀｶﾅ①\r\n"));
    fill_screen('Z');
    script_keys({'q'});
    EXPECT_EQ(view_file("MEMO", ".TXT"), 0);
    EXPECT_EQ(screen_text(0, 0, 12), "A:\\MEMO.TXT ");
    for (int x = 0; x < 11; ++x)
        EXPECT_EQ(cell_attr(x, 0), PATH_ATTR) << x;
    EXPECT_EQ(screen_text(68, 0, 12), "   17/   16 ");
    EXPECT_EQ(cell_attr(68, 0), PATH_ATTR);
    EXPECT_EQ(screen_text(0, 1, 7), "一行目 ");
    EXPECT_EQ(screen_text(0, 2, 6), "ｶﾀｶﾅ①");
    EXPECT_EQ(screen_text(0, 3, 5), "[EOF]");
    EXPECT_EQ(screen_row(23), std::string(80, ' ')); // cleared, not drawn by the viewer
}

TEST(ViewFile, PathOfASubdirectory) {
    TempDrive drive;
    drive.make_dir("DOC");
    drive.write_file("DOC/READ.ME", "x");
    drive.start_in("DOC");
    script_keys({KEY_ESC});
    EXPECT_EQ(view_file("READ", ".ME"), 0);
    EXPECT_EQ(screen_text(0, 0, 15), "A:\\DOC\\READ.ME ");
}

TEST(ViewFile, DirectoryEndingInTheSecondByteBackslashGetsItsOwnSeparator) {
    // The kanji for "table" is 0x95 0x5C in Shift-JIS: its second byte is no separator.
    TempDrive drive;
    drive.make_dir("表");
    drive.write_file("表/MEMO.TXT", "x");
    drive.start_in("表");
    script_keys({'Q'});
    EXPECT_EQ(view_file("MEMO", ".TXT"), 0);
    EXPECT_EQ(screen_text(0, 0, 15), "A:\\表\\MEMO.TXT ");
}

TEST(ViewFile, PathOfTheLongestDirectoryFits) {
    TempDrive drive;
    std::string dir = deep_dir(drive, 79);
    drive.write_file(dir + "/LONGNAME.TXT", "deep\r\n");
    drive.start_in(dir);
    script_keys({'Q'});
    EXPECT_EQ(view_file("LONGNAME", ".TXT"), 0);
    EXPECT_EQ(screen_text(0, 0, 12), "A:\\AAAAAAAA\\");
    EXPECT_EQ(screen_text(0, 1, 4), "deep");
}

TEST(ViewFile, LoadsAtMostSixtyFiveThousandBytes) {
    // 10,000 rows of 7 bytes; 65,000 bytes end within row 9,285, after its 5 digits.
    TempDrive drive;
    drive.write_file("BIG.TXT", numbered_rows("%05d\r\n", 10000));
    std::vector<KeyCode> keys;
    add_keys(keys, KEY_ROLL_DOWN, 463);
    add_keys(keys, KEY_DOWN, 4);
    keys.push_back('Q');
    script_keys(keys);
    EXPECT_EQ(view_file("BIG", ".TXT"), 0);
    EXPECT_EQ(screen_text(0, 1, 5), "09264");
    EXPECT_EQ(screen_text(0, 22, 11), "09285[EOF] ");
    EXPECT_EQ(screen_text(68, 0, 11), "65001/65000");
}

struct RefusedCase {
    const char* what;
    const char* name;
    const char* ext;
    void (*make)(const TempDrive&);
};

void make_socket(const TempDrive& drive) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", drive.host("SOCK.TXT").c_str());
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

TEST(ViewFile, OpensNothingButARegularFile) {
    const RefusedCase cases[] = {
        {"missing file", "NONE", ".TXT", [](const TempDrive&) {}},
        {"no entry: the path names the directory", "", "", [](const TempDrive&) {}},
        {"a directory taken for a file", "SUB", "", [](const TempDrive& d) { d.make_dir("SUB"); }},
        {"a FIFO", "PIPE", ".TXT",
         [](const TempDrive& d) { EXPECT_EQ(mkfifo(d.host("PIPE.TXT").c_str(), 0644), 0); }},
        {"a socket", "SOCK", ".TXT", make_socket},
        {"a link to the terminal", "TTY", ".TXT",
         [](const TempDrive& d) { EXPECT_EQ(symlink("/dev/tty", d.host("TTY.TXT").c_str()), 0); }},
        {"a link to a device", "ZERO", ".TXT",
         [](const TempDrive& d) {
             EXPECT_EQ(symlink("/dev/zero", d.host("ZERO.TXT").c_str()), 0);
         }},
        {"a link to a FIFO in the drive", "LINK", ".TXT",
         [](const TempDrive& d) {
             EXPECT_EQ(mkfifo(d.host("PIPE.TXT").c_str(), 0644), 0);
             EXPECT_EQ(symlink("PIPE.TXT", d.host("LINK.TXT").c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDrive drive;
        c.make(drive);
        fill_screen('Z');
        script_keys({}); // a key read here would abort
        EXPECT_EQ(view_file(c.name, c.ext), -1);
        EXPECT_TRUE(screen_untouched());
    }
}

TEST(ViewFile, WithoutMemoryDrawsNothing) {
    TempDrive drive;
    drive.write_file("MEMO.TXT", "x");
    fill_screen('Z');
    script_keys({});
    mem_fail_after(0);
    EXPECT_EQ(view_file("MEMO", ".TXT"), -2);
    mem_fail_after(-1);
    EXPECT_TRUE(screen_untouched());
}
} // namespace
