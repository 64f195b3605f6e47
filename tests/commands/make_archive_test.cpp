// A in the list: an archive made from the marked entries, directories with all they hold, in
// the format its extension names (an LZH at the header level typed, a tar compressed by gzip),
// with the cursor on it afterwards; a name of no format, and one that exists, refused on the
// message row with the reason.
#include "commands/command_loop.h"
#include "console/keys.h"
#include "console/message.h"
#include "platform/dos/dos.h"
#include "platform/pc98/keyboard.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {
std::string output_of(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    if (p)
        pclose(p);
    return out;
}

class MakeArchive : public ::testing::Test {
protected:
    TempDrive drive;
    LoopState s = {};

    void SetUp() override {
        drive.write_file("A.TXT", "alpha");
        drive.make_dir("SUB");
        drive.write_file("SUB/B.TXT", "bee");
        drive.make_dir("SUB/IN");
        drive.write_file("SUB/IN/C.TXT", "sea");
        drive.write_file("Z.TXT", "not marked");
        drive.start_in();
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s);
    }
    void TearDown() override {
        if (s.table)
            loop_close(s);
    }
    // Marks the entries of these names.
    void mark(std::initializer_list<const char*> names) {
        for (int32_t i = 0; i < s.table->count; ++i) {
            const DirEntry& e = s.table->entries[i];
            for (const char* n : names)
                if (std::string(e.name) + e.ext == n) {
                    s.cursor = cursor_at(i);
                    ASSERT_EQ(key_queue_push_code(KEY_SPACE), 0);
                    loop_cycle(s);
                }
        }
    }
    // A, then the answer typed into its prompt, in one cycle.
    void make(const std::string& answer) {
        ASSERT_EQ(key_queue_push_code('A'), 0);
        for (char c : answer)
            ASSERT_EQ(key_queue_push_code(static_cast<uint8_t>(c)), 0);
        ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
        loop_cycle(s);
    }
    std::string under_cursor() const {
        const DirEntry& e = s.table->entries[cursor_position(s.cursor)];
        return std::string(e.name) + e.ext;
    }
    std::string message_row() const {
        redraw_message();
        return screen_text(0, 24, 80);
    }
};

TEST_F(MakeArchive, AnLzhAtTheLevelTypedWithTheMarkedTree) {
    mark({"A.TXT", "SUB"});
    // The level's field holds "2": Backspace takes it away before 0 is typed.
    ASSERT_EQ(key_queue_push_code('A'), 0);
    for (char c : std::string("NEW.LZH"))
        ASSERT_EQ(key_queue_push_code(static_cast<uint8_t>(c)), 0);
    ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
    ASSERT_EQ(key_queue_push_code(0x0008), 0); // Backspace
    ASSERT_EQ(key_queue_push_code('0'), 0);
    ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
    loop_cycle(s);
    EXPECT_FALSE(message_up()) << message_row();
    EXPECT_EQ(under_cursor(), "NEW.LZH");
    EXPECT_EQ(list_totals.mark_count, 0) << "every marked entry went in";
    const std::string lzh = drive.read_file("NEW.LZH");
    ASSERT_GT(lzh.size(), 21u);
    EXPECT_EQ(lzh[20], 0) << "header level 0";
    const std::string listed = output_of("cd '" + drive.root() + "' && lha l NEW.LZH");
    for (const char* name : {"a.txt", "sub/b.txt", "sub/in/c.txt"})
        EXPECT_NE(listed.find(name), std::string::npos) << name << " in\n" << listed;
    EXPECT_EQ(listed.find("z.txt"), std::string::npos);
}

TEST_F(MakeArchive, ATarCompressedByGzip) {
    mark({"SUB", "Z.TXT"});
    make("OUT.TGZ");
    EXPECT_FALSE(message_up()) << message_row();
    EXPECT_EQ(under_cursor(), "OUT.TGZ");
    const std::string listed = output_of("cd '" + drive.root() + "' && bsdtar -tzf OUT.TGZ");
    EXPECT_EQ(listed, "SUB/\nSUB/B.TXT\nSUB/IN/\nSUB/IN/C.TXT\nZ.TXT\n");
    EXPECT_EQ(output_of("cd '" + drive.root() + "' && bsdtar -xOzf OUT.TGZ SUB/IN/C.TXT"), "sea");
}

TEST_F(MakeArchive, NamesOfNoFormatAndNamesTakenAreRefused) {
    mark({"A.TXT"});
    make("NEW.ARJ");
    EXPECT_EQ(
        message_row().rfind("書庫を作れません: NEW.ARJ (拡張子が .LZH .ZIP .TAR .TGZ 以外です)", 0),
        0u)
        << message_row();
    make("Z.TXT");
    EXPECT_EQ(message_row().rfind("書庫を作れません: Z.TXT (", 0), 0u) << message_row();
    EXPECT_EQ(drive.read_file("Z.TXT"), "not marked");
    EXPECT_EQ(list_totals.mark_count, 1) << "nothing stored, the mark stays";
}
} // namespace
