// Archives in the list: Enter opens one at its root and ".." there comes back with the cursor
// on it; L takes its path; a damaged one is refused on the message row; D in an LZH deletes the
// member and the archive is written when the command ends; in an archive that may not be
// written, delete, rename and make directory say why, and the next key takes the message away.
#include "commands/command_loop.h"
#include "console/keys.h"
#include "console/message.h"
#include "core/texts.h"
#include "platform/dos/dos.h"
#include "platform/pc98/keyboard.h"
#include "support/dos_listing.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "support/zip_writer.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {
std::string sample_lzh() {
    std::vector<LzhMember> ms(3);
    ms[0].path = sjis("文書\\表示.TXT");
    ms[0].data = "hyouji";
    ms[1].path = "README.DOC";
    ms[1].data = "readme";
    ms[2].path = "WRONG.TXT";
    ms[2].data = "the stored CRC is not this one's";
    ms[2].bad_crc = true;
    return make_lzh(ms, 0);
}

class ArchiveList : public ::testing::Test {
protected:
    TempDrive drive;
    LoopState s = {};

    void start() {
        drive.write_file("AAA.TXT", "a");
        drive.write_file("SAMPLE.LZH", sample_lzh());
        drive.write_file("ZZZ.TXT", "z");
        drive.start_in();
        ASSERT_EQ(loop_open(s), 0);
        loop_begin(s);
    }
    void press(std::initializer_list<KeyCode> keys) {
        for (KeyCode k : keys) {
            ASSERT_EQ(key_queue_push_code(k), 0);
            loop_cycle(s);
        }
    }
    // The command key, then the answer typed into its prompt, in one cycle.
    void command_with_answer(KeyCode command, const std::string& answer) {
        ASSERT_EQ(key_queue_push_code(command), 0);
        for (char c : answer)
            ASSERT_EQ(key_queue_push_code(static_cast<uint8_t>(c)), 0);
        ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
        loop_cycle(s);
    }
    std::string path() const {
        return s.path_text;
    }
    std::string under_cursor() const {
        const DirEntry& e = s.table->entries[cursor_position(s.cursor)];
        return std::string(e.name) + e.ext;
    }
    // The message row as text, as the next cycle draws it before it waits for a key.
    std::string message_row() const {
        redraw_message();
        return screen_text(0, 24, 80);
    }
    void TearDown() override {
        if (s.table)
            loop_close(s);
    }
};

TEST_F(ArchiveList, EnterOpensTheArchiveAndDotDotComesBackToIt) {
    start();
    press({KEY_DOWN});
    ASSERT_EQ(under_cursor(), "SAMPLE.LZH");
    press({KEY_ENTER});
    EXPECT_EQ(path(), "C:\\");
    EXPECT_EQ(under_cursor(), "..");
    EXPECT_EQ(std::string(s.table->entries[2].name), sjis("文書"));
    press({KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(path(), "C:\\" + sjis("文書"));
    press({KEY_ENTER}); // the cursor starts on ".."
    EXPECT_EQ(path(), "C:\\");
    press({KEY_UP, KEY_ENTER});
    EXPECT_EQ(path(), "A:\\");
    EXPECT_EQ(under_cursor(), "SAMPLE.LZH");
}

TEST_F(ArchiveList, LTakesThePathOfAnArchive) {
    start();
    command_with_answer('L', "A:\\SAMPLE.LZH");
    EXPECT_EQ(path(), "C:\\");
    EXPECT_EQ(dos_drive_read_only(2), 0) << "an LZH file jd may write takes changes";
}

// The delete changes the drive at once and the file at the end of the command, once.
TEST_F(ArchiveList, DeleteInAnLzhWritesTheArchiveWhenTheCommandEnds) {
    start();
    const std::string before = drive.read_file("SAMPLE.LZH");
    press({KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN});
    ASSERT_EQ(under_cursor(), "README.DOC");
    command_with_answer('D', ""); // Enter answers yes
    EXPECT_FALSE(message_up()) << message_row();
    EXPECT_EQ(dos_listed_names("C:\\*.*"),
              (std::vector<std::string>{".", "..", sjis("文書"), "WRONG.TXT"}));
    const std::string after = drive.read_file("SAMPLE.LZH");
    EXPECT_LT(after.size(), before.size());
    EXPECT_EQ(after.find("README.DOC"), std::string::npos);
    EXPECT_NE(after.find("WRONG.TXT"), std::string::npos) << "kept as stored, CRC and all";
    EXPECT_EQ(under_cursor(), "WRONG.TXT");
}

TEST_F(ArchiveList, ChangesAreRefusedOnTheMessageRowUntilTheNextKey) {
    start();
    chmod(drive.host("SAMPLE.LZH").c_str(), 0444);
    press({KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN});
    ASSERT_EQ(under_cursor(), "README.DOC");
    const std::string refused = "書き込み禁止のドライブです (書き込み禁止です)";
    // D and R refuse before they ask anything: a prompt would wait for keys not queued.
    for (KeyCode k : {KeyCode{'D'}, KeyCode{'R'}}) {
        press({k});
        EXPECT_TRUE(message_up()) << char(k);
        EXPECT_EQ(message_row().rfind(refused, 0), 0u) << char(k) << ": " << message_row();
    }
    command_with_answer('K', "NEW");
    EXPECT_EQ(message_row().rfind(refused, 0), 0u) << message_row();
    press({KEY_DOWN});
    EXPECT_FALSE(message_up());
    EXPECT_EQ(message_row(), std::string(80, ' ')) << "the next key took it away";
    EXPECT_TRUE(drive.exists("SAMPLE.LZH"));
    EXPECT_EQ(dos_listed_names("C:\\*.*").size(), 5u) << "nothing changed";
}

// Enter on a member that fails its CRC shows no viewer of zeros: the message row says why.
TEST_F(ArchiveList, AMemberThatFailsItsCrcIsNotViewed) {
    start();
    press({KEY_DOWN, KEY_ENTER, KEY_DOWN, KEY_DOWN, KEY_DOWN});
    ASSERT_EQ(under_cursor(), "WRONG.TXT");
    press({KEY_ENTER});
    EXPECT_EQ(message_row().rfind("表示できません: WRONG.TXT (CRC が合いません)", 0), 0u)
        << message_row();
    EXPECT_EQ(path(), "C:\\");
}

// With every drive letter taken, Enter on an archive says so instead of viewing its bytes.
TEST_F(ArchiveList, NoFreeDriveLetterIsSaidNotViewed) {
    for (int d = 2; d < 26; ++d)
        ASSERT_EQ(dos_configure_drive(d, drive.root().c_str(), false), 0);
    start();
    press({KEY_DOWN});
    ASSERT_EQ(under_cursor(), "SAMPLE.LZH");
    press({KEY_ENTER});
    dos_clear_drive_config();
    EXPECT_EQ(path(), "A:\\");
    EXPECT_EQ(message_row().rfind("開けません: SAMPLE.LZH (空いているドライブ名がありません)", 0),
              0u)
        << message_row();
    // A file that is no drive file is still viewed: the viewer shows it until a key leaves.
    press({KEY_DOWN});
    ASSERT_EQ(under_cursor(), "ZZZ.TXT");
    ASSERT_EQ(key_queue_push_code(KEY_ENTER), 0);
    ASSERT_EQ(key_queue_push_code('q'), 0);
    loop_cycle(s);
    EXPECT_EQ(key_queue_count(), 0);
    EXPECT_EQ(under_cursor(), "ZZZ.TXT");
}

// An archive inside an archive is copied out whole to be opened: when TMPDIR has no room for
// it, the message row says so instead of viewing it.
TEST_F(ArchiveList, AnArchiveInsideThatTmpdirHasNoRoomForSaysSo) {
    ZipMember big;
    big.name = "BIG.DAT";
    big.data = std::string(5u << 20, 'b');
    ZipMember inner;
    inner.name = "INNER.ZIP";
    inner.data = make_zip({big});
    inner.deflate = true;
    drive.write_file("OUTER.ZIP", make_zip({inner}));
    setenv("TMPDIR", drive.host("no-such-dir").c_str(), 1);
    start();
    command_with_answer('L', "A:\\OUTER.ZIP");
    ASSERT_EQ(path(), "C:\\");
    press({KEY_DOWN});
    ASSERT_EQ(under_cursor(), "INNER.ZIP");
    press({KEY_ENTER});
    unsetenv("TMPDIR");
    EXPECT_EQ(path(), "C:\\");
    EXPECT_EQ(message_row().rfind(
                  "開けません: INNER.ZIP (一時ディレクトリ (TMPDIR) に空きがありません)", 0),
              0u)
        << message_row();
}

TEST_F(ArchiveList, ADamagedArchiveIsRefusedNotViewed) {
    start();
    std::string whole = sample_lzh();
    drive.write_file("SAMPLE.LZH", whole.substr(0, whole.size() - 4));
    press({KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(path(), "A:\\");
    EXPECT_EQ(message_row().rfind("開けません: SAMPLE.LZH (", 0), 0u) << message_row();
}
} // namespace
