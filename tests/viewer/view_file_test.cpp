#include "console/keys.h"
#include "platform/mem.h"
#include "platform/pc98/vram.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "viewer/text_search.h"
#include "viewer/view_text.h"
#include "viewer/viewer.h"
#include "viewer_test_text.h"

#include <algorithm>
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
    EXPECT_EQ(screen_text(0, 0, 24), "A:\\MEMO.TXT [Shift-JIS] ");
    for (int x = 0; x < 23; ++x)
        EXPECT_EQ(cell_attr(x, 0), PATH_ATTR) << x;
    EXPECT_EQ(screen_text(68, 0, 12), "   16/   16 ");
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
    // 79 + 1 + 12 characters: the top row shows the end of the path after "…", before the
    // position.
    std::string title = "…" + ("A:\\" + dir + "\\LONGNAME.TXT").substr(92 - 53) + " [Shift-JIS]";
    std::replace(title.begin(), title.end(), '/', '\\');
    EXPECT_EQ(screen_text(0, 0, 68), title + " ");
    EXPECT_EQ(screen_text(68, 0, 11), "    6/    6");
    EXPECT_EQ(screen_text(0, 1, 4), "deep");
}

TEST(ViewFile, ShowsTheWholeFileToItsEnd) {
    // 60,000 rows of 7 bytes: 420,000 bytes, far more than a block; End shows the last rows.
    TempDrive drive;
    drive.write_file("BIG.TXT", numbered_rows("%05d\r\n", 60000));
    script_keys({KEY_X_END, 'Q'});
    EXPECT_EQ(view_file("BIG", ".TXT"), 0);
    EXPECT_EQ(screen_text(0, 1, 5), "59979");
    EXPECT_EQ(screen_text(0, 21, 6), "59999 ");
    EXPECT_EQ(screen_text(0, 22, 6), "[EOF] ");
    EXPECT_EQ(screen_text(68, 0, 11), " 100%/ 410K");
}

// Every row read from a file through its blocks is the row read from the same bytes in
// memory: lines of every length, cut anywhere by the blocks.
TEST(ViewFile, TheBlocksOfAFileReadAsTheWholeTextInMemory) {
    TempDrive drive;
    std::string bytes;
    for (int i = 0; bytes.size() < 5 * TEXT_BLOCK_BYTES; ++i)
        bytes += std::string(static_cast<size_t>(i * 37 % 190), static_cast<char>('a' + i % 26)) +
                 (i % 3 ? "\x88\x9f" : "\t") + "\r\n";
    drive.write_file("ROWS.TXT", bytes);
    ViewText file;
    ASSERT_EQ(text_open(file, "ROWS.TXT"), 0);
    TestText memory(bytes);
    EXPECT_EQ(all_rows(file), all_rows(memory.t));
    std::vector<TextPos> starts = row_starts(file);
    for (size_t i = starts.size() - 1; i > 0; --i)
        ASSERT_EQ(rows_back(file, starts[i], 1).offset, starts[i - 1].offset) << i;
    text_close(file);
}

TEST(ViewFile, SearchGoesOnAcrossTheBlocksOfAFile) {
    // ア (0x83 0x41) with its second byte "A" at the start of the second block; then "needle"
    // across the end of the second block.
    TempDrive drive;
    std::string bytes = std::string(TEXT_BLOCK_BYTES - 1, 'x') + "\x83"
                                                                 "A";
    bytes += std::string(2 * TEXT_BLOCK_BYTES - 3 - bytes.size(), 'y') + "needle A";
    drive.write_file("FIND.TXT", bytes);
    ViewText file;
    ASSERT_EQ(text_open(file, "FIND.TXT"), 0);
    TextHit hit = {};
    ASSERT_EQ(find_text(file, {0, 0}, "A", false, &hit), 1);
    EXPECT_EQ(hit.start.offset, bytes.size() - 1);
    ASSERT_EQ(find_text(file, {0, 0}, "needle", false, &hit), 1);
    EXPECT_EQ(hit.start.offset, 2 * TEXT_BLOCK_BYTES - 3);
    EXPECT_EQ(hit.end, 2 * TEXT_BLOCK_BYTES + 3);
    // Back from the end, over the blocks the other way: the last "a" without regard to case,
    // then "needle" before it, and never the second byte of ア.
    ASSERT_EQ(find_text_before(file, bytes.size(), "a", true, &hit), 1);
    EXPECT_EQ(hit.start.offset, bytes.size() - 1);
    ASSERT_EQ(find_text_before(file, hit.start.offset, "NEEDLE", true, &hit), 1);
    EXPECT_EQ(hit.start.offset, 2 * TEXT_BLOCK_BYTES - 3);
    EXPECT_EQ(find_text_before(file, hit.start.offset, "a", true, &hit), 0);
    text_close(file);
}

TEST(ViewFile, NamesTheEncodingToldFromTheFirstBytes) {
    const std::pair<const char*, const char*> files[] = {
        {"UTF-8", "[UTF-8]"}, {"EUC-JP-MS", "[EUC-JP]"}, {"ISO-2022-JP-3", "[ISO-2022-JP]"}};
    std::string text = "日本語のテキスト\r\n";
    for (auto [charset, name] : files) {
        SCOPED_TRACE(charset);
        TempDrive drive;
        drive.write_file("MEMO.TXT", iconv_text(text, charset, "UTF-8"));
        script_keys({'Q'});
        EXPECT_EQ(view_file("MEMO", ".TXT"), 0);
        EXPECT_EQ(screen_text(12, 0, static_cast<int>(std::string(name).size())), name);
        EXPECT_EQ(screen_text(0, 1, 16), "日本語のテキスト");
    }
}

TEST(ViewFile, TheEncodingIsToldFromTheFirst64KiBOnly) {
    // ASCII for the first 64 KiB, then UTF-8: read as Shift-JIS, and E turns to EUC-JP.
    TempDrive drive;
    drive.write_file("LATE.TXT", repeat(std::string(63, 'a') + "\n", 1024) + "\xE6\x97\xA5\n");
    script_keys({'Q'});
    EXPECT_EQ(view_file("LATE", ".TXT"), 0);
    EXPECT_EQ(screen_text(12, 0, 11), "[Shift-JIS]");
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
