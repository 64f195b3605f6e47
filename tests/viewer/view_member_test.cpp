// Members of an archive in the viewer: opened without decoding more than their first block,
// read on as the pages need; a member whose CRC fails only at its end is shown up to there and
// the message row says why; decoding that the user stops leaves the text as it was.
#include "console/message.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/lzh_writer.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"
#include "support/zip_writer.h"
#include "viewer/text_rows.h"
#include "viewer/view_text.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {
// The member `name` of the archive `file` (written into the drive), as an MS-DOS path.
std::string member_of(const TempDrive& drive, const char* file, const std::string& bytes,
                      const char* name) {
    drive.write_file(file, bytes);
    char why[80] = "";
    const int d = dos_open_drive((std::string("A:\\") + file).c_str(), why, sizeof why);
    EXPECT_GE(d, 0) << why;
    return std::string(1, static_cast<char>('A' + d)) + ":\\" + name;
}

TEST(ViewMember, AMemberWhoseCrcFailsAtItsEndIsShownUpToThereAndSaysWhy) {
    TempDrive drive;
    LzhMember m;
    m.path = "BAD.TXT";
    m.data = std::string(5 * TEXT_BLOCK_BYTES, 'b');
    m.bad_crc = true;
    const std::string path = member_of(drive, "BAD.LZH", make_lzh({m}, 0), "BAD.TXT");
    dismiss_message();
    ViewText t;
    ASSERT_EQ(text_open(t, path.c_str()), 0) << "its first block is good";
    EXPECT_EQ(t.size, m.data.size());
    EXPECT_EQ(text_byte(t, 10), 'b');
    EXPECT_FALSE(message_up());
    last_page(t);
    EXPECT_LT(t.size, m.data.size()) << "the text ends before the bytes that failed";
    EXPECT_EQ(t.end, t.size);
    EXPECT_TRUE(message_up());
    EXPECT_EQ(message_row_text().rfind("この先は読めません (CRC が合いません)", 0), 0u)
        << message_row_text();
    text_close(t);
    dismiss_message();
}

bool stop_at_once(uint64_t, uint64_t goal) {
    return goal != 0;
}

// Esc during a jump to the end: the action ends at once, and the text is as it was before it.
TEST(ViewMember, StoppedDecodingLeavesTheTextAsItWas) {
    TempDrive drive;
    ZipMember z;
    z.name = "BIG.TXT";
    z.data = std::string(3u << 20, 'z');
    drive.write_file("big.zip", make_zip({z}));
    ASSERT_EQ(std::system(("cd '" + drive.root() + "' && bsdtar -czf BIG.TGZ @big.zip").c_str()),
              0);
    char why[80] = "";
    const int d = dos_open_drive("A:\\BIG.TGZ", why, sizeof why);
    ASSERT_GE(d, 0) << why;
    const std::string path = std::string(1, static_cast<char>('A' + d)) + ":\\BIG.TXT";
    ViewText t;
    ASSERT_EQ(text_open(t, path.c_str()), 0);
    dos_set_progress_hook(stop_at_once);
    dos_set_progress_delay_ms(0);
    text_action_begin(t);
    last_page(t);
    EXPECT_TRUE(text_action_end(t));
    EXPECT_EQ(t.size, z.data.size());
    EXPECT_EQ(message_row_text().rfind("中止しました", 0), 0u) << message_row_text();
    dos_set_progress_hook(nullptr);
    dos_set_progress_delay_ms(-1);
    text_action_begin(t);
    const TextPos last = last_page(t);
    EXPECT_FALSE(text_action_end(t));
    EXPECT_GT(last.offset, z.data.size() - 2000) << "the end is reached once nothing stops it";
    text_close(t);
    dismiss_message();
}
} // namespace
