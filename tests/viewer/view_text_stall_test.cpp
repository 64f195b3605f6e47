// A file that stops answering while it is viewed: the read of a later block gives up after the
// stall window, the text ends where its bytes stopped (no later page waits for it again), and
// the message row says so.
#include "console/message.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/temp_drive.h"
#include "viewer/view_text.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {
int never_fed[2] = {-1, -1};

// Reads past the first block never get a byte.
ssize_t stall_after_first_block(int fd, void* buffer, size_t n) {
    if (lseek(fd, 0, SEEK_CUR) >= static_cast<off_t>(TEXT_BLOCK_BYTES))
        return read(never_fed[0], buffer, n);
    return read(fd, buffer, n);
}

TEST(ViewTextStall, AFileThatStopsAnsweringEndsWhereItStopped) {
    TempDrive drive;
    drive.write_file("BIG.TXT", std::string(3 * TEXT_BLOCK_BYTES, 'x'));
    drive.start_in();
    ASSERT_EQ(pipe(never_fed), 0);
    dismiss_message();
    ViewText t;
    ASSERT_EQ(text_open(t, "BIG.TXT"), 0);
    dos_set_read_hook(stall_after_first_block);
    dos_set_stall_ms(100);
    EXPECT_EQ(text_byte(t, 10), 'x');
    EXPECT_FALSE(message_up());
    EXPECT_EQ(text_byte(t, TEXT_BLOCK_BYTES + 10), 0);
    EXPECT_EQ(t.size, TEXT_BLOCK_BYTES);
    EXPECT_EQ(t.end, TEXT_BLOCK_BYTES);
    EXPECT_TRUE(message_up());
    // Further on nothing is read again: the text ended.
    EXPECT_EQ(text_byte(t, 2 * TEXT_BLOCK_BYTES + 10), 0);
    dos_set_read_hook(nullptr);
    dos_set_stall_ms(-1);
    text_close(t);
    dismiss_message();
    close(never_fed[0]);
    close(never_fed[1]);
}
} // namespace
