#include "console/keys.h"
#include "platform/pc98/keyboard.h"
#include "platform/term/present.h"
#include "platform/term/term_input.h"
#include "support/screen_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// A pipe stands in for the terminal: the test writes what the terminal would send.
int pipe_fds[2] = {-1, -1};

void pipe_source(int wait) {
    ASSERT_EQ(term_input_fill(pipe_fds[0], -1, wait), 0);
}

class TermInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(pipe_fds), 0);
        key_queue_clear();
        key_set_input_source(pipe_source);
    }
    void TearDown() override {
        key_set_input_source(nullptr);
        for (int& fd : pipe_fds)
            if (fd >= 0)
                close(fd);
        pipe_fds[0] = pipe_fds[1] = -1;
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(pipe_fds[1], bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
};

TEST_F(TermInput, SequenceSplitAcrossReads) {
    send("\x1b[");
    term_input_fill(pipe_fds[0], -1, 0);
    EXPECT_EQ(key_queue_count(), 0);
    send("A");
    EXPECT_EQ(read_key(), KEY_X_UP);
}

TEST_F(TermInput, LoneEscArrivesAfterTheDelay) {
    send("\x1b");
    EXPECT_EQ(read_key(), KEY_ESC);
    send("q");
    EXPECT_EQ(read_key(), 'q');
}

TEST_F(TermInput, PastedTextGivesOneCodePerCharacter) {
    // 40 characters sent in one write, as a paste arrives.
    send("cd /home/ユーザ/文書/ｶﾅ-2024_v1_final.txt?\t\r\x1b[A");
    const std::vector<KeyCode> want = {
        'c',    'd',    ' ', '/',    'h',    'o', 'm',    'e',     '/',       0x8386,
        0x815B, 0x8355, '/', 0x95B6, 0x8F91, '/', 0x00B6, 0x00C5,  '-',       '2',
        '0',    '2',    '4', '_',    'v',    '1', '_',    'f',     'i',       'n',
        'a',    'l',    '.', 't',    'x',    't', '?',    KEY_TAB, KEY_ENTER, KEY_X_UP};
    ASSERT_EQ(want.size(), 40u);
    std::vector<KeyCode> got;
    for (size_t i = 0; i < want.size(); ++i)
        got.push_back(read_key());
    EXPECT_EQ(got, want);
    EXPECT_EQ(key_queue_count(), 0);
}

TEST_F(TermInput, RollKeyDropsWhatTheTerminalSentBehindIt) {
    // Page Down held: its repeats and a key typed after them are already sent.
    send("\x1b[6~\x1b[6~\x1b[6~\x1b[6~j");
    EXPECT_EQ(read_key(), KEY_ROLL_DOWN);
    EXPECT_EQ(key_queue_count(), 0);
    send("k");
    EXPECT_EQ(read_key(), 'k');
}

TEST_F(TermInput, SignalEndsTheWaitWithoutAKey) {
    int sig[2];
    ASSERT_EQ(pipe(sig), 0);
    ASSERT_EQ(write(sig[1], "s", 1), 1);
    EXPECT_EQ(term_input_fill(pipe_fds[0], sig[0], 1), 0);
    EXPECT_EQ(key_queue_count(), 0);
    close(sig[0]);
    close(sig[1]);
}

// Text pasted between the bracketed-paste marks is one key, whatever it holds: its text in
// Shift-JIS without control characters, and the key typed after it comes after it.
TEST_F(TermInput, ABracketedPasteIsOneKeyWithItsText) {
    send("\x1b[200~dy\r\n日本\tx\x1b[A\x1b[201~q");
    EXPECT_EQ(read_key(), KEY_PASTE);
    EXPECT_EQ(std::string(pasted_text()), "dy" + sjis("日本") + "x[A");
    EXPECT_EQ(read_key(), 'q');
    EXPECT_EQ(key_queue_count(), 0);
}

// What the terminal sent before a question showed never answers it.
TEST_F(TermInput, KeysTypedAheadAreDroppedBeforeAQuestion) {
    send("ay\x1b[200~y\x1b[201~");
    term_input_fill(pipe_fds[0], -1, 0);
    ASSERT_GT(key_queue_count(), 0);
    send("y");
    drop_typed_ahead();
    EXPECT_EQ(key_queue_count(), 0);
    send("n");
    EXPECT_EQ(read_key(), 'n');
}

// While only the notice shows, keys are read and dropped, Q and Esc excepted.
TEST_F(TermInput, OnATerminalTooSmallOnlyQAndEscGetThrough) {
    int null = open("/dev/null", O_WRONLY);
    ASSERT_GE(null, 0);
    present_start(null, "UTF-8", false);
    present_resize(79, 25);
    send("d\r\x1b[200~x\x1b[201~y\x1b[Bq");
    EXPECT_EQ(read_key(), 'q');
    send("Q\x1b");
    EXPECT_EQ(read_key(), 'Q');
    EXPECT_EQ(read_key(), KEY_ESC);
    present_resize(80, 25);
    send("d");
    EXPECT_EQ(read_key(), 'd');
    present_stop();
    close(null);
}

TEST_F(TermInput, HangUpIsReported) {
    send("x");
    close(pipe_fds[1]);
    pipe_fds[1] = -1;
    EXPECT_EQ(term_input_fill(pipe_fds[0], -1, 1), -1);
    EXPECT_EQ(key_queue_count(), 1);
}
} // namespace
