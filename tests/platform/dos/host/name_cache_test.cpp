// The listing cache: an unchanged directory is served from the cache, a changed one is
// listed anew, changes made by jd itself cost no new reading, a notice reaches the thread that
// keeps the listings, and a listing changed in place always equals a fresh reading of the
// directory. Both ways of keeping a listing are tested: following the directory's change
// notices, and the settle window where there are none.
#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/name_cache.h"
#include "platform/dos/stream.h"
#include "support/dos_listing.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
using Pairs = std::vector<std::pair<std::string, std::string>>; // host name, DOS name

// Every entry of the host directory `dir` as the cache lists it now.
Pairs listed(const std::string& dir) {
    Pairs out;
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const DirListing* l = fd >= 0 ? directory_listing(fd) : nullptr;
    for (size_t i = 0; l && i < listed_count(l); ++i) {
        ListedName n = listed_at(l, i);
        out.emplace_back(std::string(n.host), n.dos);
    }
    if (fd >= 0)
        close(fd);
    return out;
}

// The same from a reading of the directory afresh.
Pairs fresh(const std::string& dir) {
    clear_dir_cache();
    return listed(dir);
}

// A clock ten seconds ahead: every listing read now counts as settled.
void clock_ahead(timespec* t) {
    clock_gettime(CLOCK_REALTIME, t);
    t->tv_sec += 10;
}

void touch(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

// The directory's modification time set far back, so that a change made now shows in it
// whatever the granularity of the file system's clock.
void age(const std::string& dir) {
    timespec times[2] = {{981173106, 0}, {981173106, 0}};
    utimensat(AT_FDCWD, dir.c_str(), times, 0);
}

class NameCache : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* f : {"KEEP.TXT", "other.doc", "a long name.text", "CASE", "case"})
            drive.write_file(f, "x");
        drive.make_dir("sub");
        drive.start_in();
    }
    void TearDown() override {
        name_cache_set_notices(true);
        name_cache_set_settle_ns(-1);
        name_cache_set_clock(nullptr);
    }
    // Whether a listing of the drive's root now read the directory in full.
    bool reads_anew() {
        unsigned long long before = name_cache_reads();
        dos_listed_names("*.*");
        return name_cache_reads() != before;
    }
    TempDrive drive;
};

TEST_F(NameCache, AnUnchangedDirectoryIsServedFromTheCache) {
    for (bool notices : {true, false}) {
        SCOPED_TRACE(notices ? "following notices" : "settle window");
        name_cache_set_notices(notices);
        name_cache_set_clock(clock_ahead);
        age(drive.root());
        EXPECT_TRUE(reads_anew());
        EXPECT_FALSE(reads_anew());
        EXPECT_FALSE(reads_anew());
    }
}

struct OutsideChange {
    const char* what;
    void (*change)(const std::string& root);
    const char* shown; // a DOS name the listing must then hold, or "" for none
    const char* gone;  // one it must no longer hold, or ""
};

const OutsideChange OUTSIDE_CHANGES[] = {
    {"a file made", [](const std::string& r) { touch(r + "/NEW.TXT"); }, "NEW.TXT", ""},
    {"a file removed", [](const std::string& r) { unlink((r + "/KEEP.TXT").c_str()); }, "",
     "KEEP.TXT"},
    {"a file renamed",
     [](const std::string& r) { rename((r + "/other.doc").c_str(), (r + "/moved.doc").c_str()); },
     "moved.doc", "other.doc"},
    {"a directory made", [](const std::string& r) { mkdir((r + "/NEWDIR").c_str(), 0755); },
     "NEWDIR", ""},
    {"the first of a clash removed", [](const std::string& r) { unlink((r + "/CASE").c_str()); },
     "case", ""},
    {"a file moved in from elsewhere",
     [](const std::string& r) {
         rename((r + "/sub/INNER.TXT").c_str(), (r + "/INNER.TXT").c_str());
     },
     "INNER.TXT", ""},
};

TEST_F(NameCache, ChangesFromOutsideShowAtTheNextListing) {
    drive.write_file("sub/INNER.TXT", "x");
    for (bool notices : {true, false}) {
        name_cache_set_notices(notices);
        name_cache_set_clock(clock_ahead);
        for (const OutsideChange& c : OUTSIDE_CHANGES) {
            SCOPED_TRACE(std::string(c.what) +
                         (notices ? ", following notices" : ", settle window"));
            // The drive as set up, with the same history for each change.
            for (const char* f : {"KEEP.TXT", "other.doc", "CASE", "sub/INNER.TXT"})
                drive.write_file(f, "x");
            unlink(drive.host("moved.doc").c_str());
            unlink(drive.host("NEW.TXT").c_str());
            unlink(drive.host("INNER.TXT").c_str());
            rmdir(drive.host("NEWDIR").c_str());
            age(drive.root());
            dos_listed_names("*.*");
            dos_listed_names("*.*");
            c.change(drive.root());
            auto names = dos_listed_names("*.*");
            std::set<std::string> shown(names.begin(), names.end());
            if (*c.shown) {
                EXPECT_TRUE(shown.count(c.shown));
            }
            if (*c.gone) {
                EXPECT_FALSE(shown.count(c.gone));
            }
            EXPECT_EQ(listed(drive.root()), fresh(drive.root()));
        }
    }
}

TEST_F(NameCache, FollowedChangesCostNoNewReading) {
    dos_listed_names("*.*");
    unsigned long long before = name_cache_reads();
    touch(drive.host("NEW.TXT"));
    unlink(drive.host("KEEP.TXT").c_str());
    dos_listed_names("*.*");
    EXPECT_EQ(name_cache_reads(), before);
}

// Whether `sig` waits on the calling thread itself, blocked there: a signal sent to the
// process instead waits on the process, where any thread that does not block it may take it.
bool waits_on_this_thread(int sig) {
    std::FILE* f = std::fopen("/proc/thread-self/status", "r");
    if (!f)
        return false;
    char line[256];
    unsigned long long pending = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "SigPnd: %llx", &pending) == 1)
            break;
    std::fclose(f);
    return pending & (1ULL << (sig - 1));
}

// The notice of a change goes to the thread that keeps the listings, even beside a thread that
// takes every signal: a notice taken there would raise the flag only when that thread ran,
// which may be after the listing was handed out unchanged.
TEST_F(NameCache, ANoticeIsSignalledToTheThreadThatKeepsTheListings) {
    int dir = open(drive.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const DirListing* l = directory_listing(dir);
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(listing_id(l).followed);
    close(dir);
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    std::thread other([&] {
        char c;
        while (read(hold[0], &c, 1) < 0 && errno == EINTR) {
        }
    });
    // Held back here, the notice's signal waits where it was sent.
    sigset_t notice;
    sigemptyset(&notice);
    sigaddset(&notice, SIGURG);
    pthread_sigmask(SIG_BLOCK, &notice, nullptr);
    touch(drive.host("NEW.TXT"));
    bool here = waits_on_this_thread(SIGURG);
    pthread_sigmask(SIG_UNBLOCK, &notice, nullptr);
    ASSERT_EQ(write(hold[1], "x", 1), 1);
    other.join();
    close(hold[0]);
    close(hold[1]);
    EXPECT_TRUE(here);
    unsigned long long before = name_cache_reads();
    Pairs now = listed(drive.root());
    EXPECT_EQ(name_cache_reads(), before);
    EXPECT_EQ(now, fresh(drive.root()));
}

TEST_F(NameCache, WithoutNoticesAListingIsKeptOnlyOnceSettled) {
    name_cache_set_notices(false);
    // Just changed, by the real clock: each listing reads the directory again.
    touch(drive.host("NEW.TXT"));
    EXPECT_TRUE(reads_anew());
    EXPECT_TRUE(reads_anew());
    // A window of nothing: kept at once.
    name_cache_set_settle_ns(0);
    age(drive.root());
    EXPECT_TRUE(reads_anew());
    EXPECT_FALSE(reads_anew());
    // jd's own change forgets it.
    ASSERT_EQ(dos_delete("NEW.TXT"), 0);
    EXPECT_TRUE(reads_anew());
}

TEST_F(NameCache, JdsOwnChangesCostNoNewReading) {
    for (int i = 0; i < 200; ++i)
        drive.write_file("F" + std::to_string(i) + ".DAT", "x");
    dos_listed_names("*.*");
    unsigned long long before = name_cache_reads();
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(dos_delete(("F" + std::to_string(i) + ".DAT").c_str()), 0);
    ASSERT_EQ(dos_make_dir("MADE"), 0);
    ASSERT_EQ(dos_rename("F100.DAT", "RENAMED.DAT"), 0);
    ASSERT_EQ(dos_remove_dir("SUB"), 0);
    DosStream* s = dos_fopen("WRITTEN.DAT", "wb");
    ASSERT_NE(s, nullptr);
    dos_fclose(s);
    s = dos_fopen_replace("F101.DAT");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dos_fcommit(s), 0);
    auto names = dos_listed_names("*.*");
    EXPECT_EQ(name_cache_reads(), before);
    std::set<std::string> shown(names.begin(), names.end());
    for (const char* n : {"MADE", "RENAMED.DAT", "WRITTEN.DAT", "F101.DAT"})
        EXPECT_TRUE(shown.count(n)) << n;
    for (const char* n : {"F0.DAT", "F99.DAT", "F100.DAT", "sub"})
        EXPECT_FALSE(shown.count(n)) << n;
    EXPECT_EQ(listed(drive.root()), fresh(drive.root()));
}

// Host names chosen to clash: case twins, long names whose aliases start alike, names that
// differ only past the eighth character, Japanese names with and without their own spelling.
const char* const CLASHING[] = {
    "CASE",
    "case",
    "Case",
    "cAsE",
    "readme.txt",
    "README.TXT",
    "ReadMe.Txt",
    "long name one.text",
    "long name two.text",
    "LONG NAME ONE.TEXT",
    "abcdefghij",
    "abcdefghik",
    "ABCDEFGHIJ",
    "日本語.txt",
    "日本語.TXT",
    "x",
    "X",
    "a.b.c",
    "A.B.C",
    "tab\there",
};

TEST_F(NameCache, ChangedInPlaceItEqualsAFreshReading) {
    std::mt19937 random(17);
    std::set<std::string> present = {"KEEP.TXT", "other.doc", "a long name.text",
                                     "CASE",     "case",      "sub"};
    dos_listed_names("*.*");
    for (int step = 0; step < 400; ++step) {
        Pairs now = listed(drive.root());
        std::string name;
        if (random() % 5 == 0 && !now.empty()) {
            // A host name spelled as some entry's alias, which that entry must then give up.
            name = now[random() % now.size()].second;
        } else {
            name = CLASHING[random() % (sizeof CLASHING / sizeof CLASHING[0])];
        }
        if (name == "sub")
            continue;
        bool had = present.count(name) > 0;
        if (had && random() % 2 == 0) {
            // Removed through the DOS services, by the DOS name the listing gives it.
            std::string dos;
            for (auto& [host, d] : now)
                if (host == name)
                    dos = d;
            ASSERT_EQ(dos_delete(dos.c_str()), 0) << dos;
        } else if (had) {
            ASSERT_EQ(unlink(drive.host(name).c_str()), 0) << name;
        } else {
            touch(drive.host(name));
        }
        if (had)
            present.erase(name);
        else
            present.insert(name);
        Pairs in_place = listed(drive.root());
        Pairs read = fresh(drive.root());
        ASSERT_EQ(in_place, read) << "after step " << step << " (" << (had ? "-" : "+") << name
                                  << ")";
        ASSERT_EQ(in_place.size(), present.size());
    }
}

// A fresh listing comes in the order of its folded DOS names, whatever the case of the host
// names and whether a name is its own DOS name (kept once) or an alias: the second byte of a
// double-byte character is never folded (０ｂ is 82 4F 82 82, Ｂ 82 61, ｂ 82 82).
TEST_F(NameCache, AFreshListingComesInTheOrderOfItsKeys) {
    for (const char* f : {"zeta", "Alpha.TXT", "BETA", "beta.txt", "Ｂ", "ｂ", "０ｂ", "a.b", "A.C",
                          "_under", "long host name here.dat", "Mixed.Dat"})
        drive.write_file(f, "x");
    Pairs got = fresh(drive.root());
    std::vector<std::string> keys, sorted;
    for (auto& [host, dos] : got)
        keys.push_back(dos_key(dos.c_str(), dos.size()));
    sorted = keys;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return std::strcmp(a.c_str(), b.c_str()) < 0;
    });
    EXPECT_EQ(keys, sorted);
    EXPECT_EQ(got.size(), 18u);
    EXPECT_TRUE(std::adjacent_find(keys.begin(), keys.end()) == keys.end());
}

// The host name a path resolves to, "<none>" when it does not.
std::string resolved(const char* path) {
    HostTarget t;
    if (resolve_dos_path(path, ResolveLast::existing, &t) != 0)
        return "<none>";
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", t.dir_fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    std::string where = n > 0 ? std::string(target, static_cast<size_t>(n)) : "?";
    std::string name = where + "/" + t.name;
    release_host_target(&t);
    return name;
}

TEST_F(NameCache, AWalkIsDoneAgainWhenSomethingOnItsWayChanged) {
    for (const char* d : {"one", "one/deep", "two", "two/deep", "gone", "gone/deep", "hops"})
        drive.make_dir(d);
    drive.write_file("one/deep/F.TXT", "1");
    drive.write_file("two/deep/F.TXT", "2");
    symlink("../one", drive.host("hops/hop").c_str());
    symlink("hops/hop", drive.host("link").c_str());
    const std::string root = drive.root();
    EXPECT_EQ(resolved("\\LINK\\DEEP\\F.TXT"), root + "/one/deep/F.TXT");
    EXPECT_EQ(resolved("\\ONE\\DEEP\\F.TXT"), root + "/one/deep/F.TXT");
    // The directory on the way renamed and another put in its place.
    ASSERT_EQ(rename(drive.host("one").c_str(), drive.host("old").c_str()), 0);
    ASSERT_EQ(rename(drive.host("two").c_str(), drive.host("one").c_str()), 0);
    EXPECT_EQ(resolved("\\ONE\\DEEP\\F.TXT"), root + "/one/deep/F.TXT");
    EXPECT_EQ(drive.read_file("one/deep/F.TXT"), "2");
    // A link on the way led elsewhere through a link in another directory, its own
    // directory unchanged.
    EXPECT_EQ(resolved("\\LINK\\DEEP\\F.TXT"), root + "/one/deep/F.TXT");
    ASSERT_EQ(unlink(drive.host("hops/hop").c_str()), 0);
    ASSERT_EQ(symlink("../old", drive.host("hops/hop").c_str()), 0);
    EXPECT_EQ(resolved("\\LINK\\DEEP\\F.TXT"), root + "/old/deep/F.TXT");
    // A directory on the way removed.
    drive.write_file("gone/deep/F.TXT", "3");
    EXPECT_EQ(resolved("\\GONE\\DEEP\\F.TXT"), root + "/gone/deep/F.TXT");
    ASSERT_EQ(unlink(drive.host("gone/deep/F.TXT").c_str()), 0);
    ASSERT_EQ(rmdir(drive.host("gone/deep").c_str()), 0);
    EXPECT_EQ(resolved("\\GONE\\DEEP\\F.TXT"), "<none>");
}
// At its end a program that followed notices hands the queue to a child that closes it apart;
// the child keeps none of the program's descriptors (a terminal among them) once the program
// has ended.
TEST_F(NameCache, TheQueueClosedAtTheEndKeepsNoDescriptor) {
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(held[0]);
        name_cache_set_notices(true);
        dos_listed_names("*.*"); // the queue opens, watching the drive's root
        std::exit(0);
    }
    close(held[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // End of file once no process holds the write end any more.
    pollfd p = {held[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    char byte;
    EXPECT_EQ(read(held[0], &byte, 1), 0);
    close(held[0]);
}
} // namespace
