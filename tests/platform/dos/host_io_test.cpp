// Reads that cannot hang: a stream read that makes no progress for the stall window gives up
// and says so, one that keeps making progress goes on however slow, a signal that ends the
// program stops it at once, and a signal that asks for a restart does not.
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "support/temp_drive.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// The stream's reads come from this pipe instead of the file, so a test decides when a byte
// arrives, and whether one ever does.
int feed[2] = {-1, -1};

ssize_t read_from_feed(int, void* buffer, size_t n) {
    return read(feed[0], buffer, n);
}

void on_signal(int) {}

// Installs a do-nothing handler for `sig`, restarting interrupted calls or not.
void handle(int sig, bool restart) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = restart ? SA_RESTART : 0;
    sigaction(sig, &sa, nullptr);
}

class HostIo : public ::testing::Test {
protected:
    void SetUp() override {
        drive.write_file("FILE.DAT", "unused: the reads come from the feed");
        drive.start_in();
        ASSERT_EQ(pipe(feed), 0);
        dos_set_read_hook(read_from_feed);
        stream = dos_fopen("FILE.DAT", "rb");
        ASSERT_NE(stream, nullptr);
    }
    void TearDown() override {
        dos_fclose(stream);
        dos_set_read_hook(nullptr);
        dos_set_stall_ms(-1);
        close(feed[0]);
        close(feed[1]);
    }
    double seconds_of_read(char* buffer, size_t n, size_t* got) {
        auto start = Clock::now();
        *got = dos_fread(buffer, n, stream);
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    TempDrive drive;
    DosStream* stream = nullptr;
};

TEST_F(HostIo, AReadWithoutProgressGivesUpAfterTheStallWindow) {
    dos_set_stall_ms(300);
    char buffer[16];
    size_t got = 1;
    double seconds = seconds_of_read(buffer, sizeof buffer, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(dos_fstalled(stream));
    EXPECT_GE(seconds, 0.3);
    EXPECT_LT(seconds, 10.0);
}

TEST_F(HostIo, ASlowReadThatKeepsMakingProgressGoesOn) {
    dos_set_stall_ms(300);
    std::thread writer([] {
        for (int i = 0; i < 8; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ssize_t ignored = write(feed[1], "x", 1);
            (void)ignored;
        }
    });
    char buffer[8];
    size_t got = 0;
    double seconds = seconds_of_read(buffer, sizeof buffer, &got);
    writer.join();
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_FALSE(dos_fstalled(stream));
    EXPECT_GE(seconds, 0.6); // longer than the window in all, never that long without a byte
}

TEST_F(HostIo, ASignalThatAsksNoRestartStopsTheReadAtOnce) {
    dos_set_stall_ms(60'000);
    handle(SIGUSR2, false);
    pthread_t reader = pthread_self();
    std::thread signaller([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pthread_kill(reader, SIGUSR2);
    });
    char buffer[16];
    size_t got = 1;
    double seconds = seconds_of_read(buffer, sizeof buffer, &got);
    signaller.join();
    signal(SIGUSR2, SIG_DFL);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(dos_fstalled(stream));
    EXPECT_LT(seconds, 10.0);
}

TEST_F(HostIo, ASignalThatAsksARestartLeavesTheReadWaiting) {
    dos_set_stall_ms(60'000);
    handle(SIGUSR2, true);
    pthread_t reader = pthread_self();
    std::thread signaller([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pthread_kill(reader, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ssize_t ignored = write(feed[1], "abcd", 4);
        (void)ignored;
        close(feed[1]);
        feed[1] = -1;
    });
    char buffer[16];
    size_t got = 0;
    seconds_of_read(buffer, sizeof buffer, &got);
    signaller.join();
    signal(SIGUSR2, SIG_DFL);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "abcd");
    EXPECT_FALSE(dos_fstalled(stream));
}

// Once the last stream that read is closed, the stall watch stops and wakes the program no
// more: a wait well past its next tick runs to its end, not cut short by a tick.
TEST_F(HostIo, TheWatchStopsOnceNoFileIsRead) {
    ASSERT_EQ(write(feed[1], "x", 1), 1);
    char byte = 0;
    ASSERT_EQ(dos_fread(&byte, 1, stream), 1u);
    dos_fclose(stream);
    stream = nullptr;
    auto until = Clock::now() + std::chrono::milliseconds(700);
    while (Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(poll(nullptr, 0, 800), 0) << "woken: " << std::strerror(errno);
}
} // namespace
