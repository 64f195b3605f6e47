// The fault table: every fault that a file operation can meet, in one place, each on the same
// fixture and each checked the same way: the operation fails (or does just what it should),
// and nothing is lost — every file keeps its contents, the tree outside the drive is
// untouched, and no temporary file stays behind. The faults: a full disk, the same file by
// every path form, FIFOs and devices, links out of the drive, read-only files, texts and paths
// at their limits, reads that block, signals that end the program, no memory. (What only the
// whole program shows is held by the terminal tests: ending signals during a copy and with a
// stalled terminal in test_signals.py, a stop that never happens in test_screen.py, random
// keys against a sentinel tree in test_soak.py.)
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "support/fileops_fixture.h"

#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <ostream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// One entry of a tree: its kind and contents (a link's target, a FIFO's mode).
using Tree = std::map<std::string, std::string>;

std::string read_host(const std::string& path) {
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<size_t>(n));
    if (fd >= 0)
        close(fd);
    return out;
}

void snapshot(const std::string& root, const std::string& rel, Tree& tree) {
    std::vector<std::string> names = host_names(root + "/" + rel);
    for (const std::string& name : names) {
        std::string r = rel.empty() ? name : rel + "/" + name;
        std::string path = root + "/" + r;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(path.c_str(), target, sizeof target);
            tree[r] = "link " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            tree[r] = "dir";
            snapshot(root, r, tree);
        } else if (S_ISREG(st.st_mode)) {
            std::string bytes = read_host(path);
            tree[r] = "file " + std::to_string(st.st_mode & 07777) + " " +
                      std::to_string(bytes.size()) + " bytes, digest " +
                      std::to_string(std::hash<std::string>()(bytes));
        } else {
            tree[r] = "special " + std::to_string(st.st_mode);
        }
    }
}

Tree tree_of(const std::string& root) {
    Tree t;
    snapshot(root, "", t);
    return t;
}

// A read of a file named *.blk that never gets a byte (the stream's read hook).
int never_fed[2] = {-1, -1};

ssize_t read_blocking_for_blk(int fd, void* buffer, size_t n) {
    char link[32], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t len = readlink(link, path, sizeof path - 1);
    path[len > 0 ? len : 0] = '\0';
    if (len > 4 && strcasecmp(path + len - 4, ".blk") == 0)
        return read(never_fed[0], buffer, n);
    return read(fd, buffer, n);
}

void on_signal(int) {}

class FaultTable;

struct Fault {
    const char* fault;
    int (*act)(FaultTable& t); // the operation, with whatever the fault needs around it
    int result;                // what the operation returns
};

class FaultTable : public FileopsTest, public ::testing::WithParamInterface<Fault> {
public:
    using FileopsTest::drive; // the cases arrange what their fault needs

    FaultTable() {
        outside = drive.root() + ".outside";
        mkdir(outside.c_str(), 0755);
        write_host(outside + "/KEEP.TXT", "outside the drive");
        write_host(outside + "/SRC.TXT", "outside the drive too");
        drive.write_file("SRC.TXT", pattern_bytes(200000));
        drive.make_dir("DST");
        drive.write_file("DST/SRC.TXT", "the old target");
        drive.write_file("RO.TXT", "read only");
        chmod(drive.host("RO.TXT").c_str(), 0444);
        drive.write_file("DST/RO.TXT", "a read-only target");
        chmod(drive.host("DST/RO.TXT").c_str(), 0444);
        drive.write_file("SLOW.BLK", "never read");
        mkfifo(drive.host("PIPE").c_str(), 0644);
        symlink(("../" + outside.substr(outside.rfind('/') + 1)).c_str(),
                drive.host("OUT").c_str());
        symlink(outside.c_str(), drive.host("ABS").c_str());
        symlink("/dev/zero", drive.host("ZERO").c_str());
        symlink(".", drive.host("LDIR").c_str());
        drive.start_in();
        drive_before = tree_of(drive.root());
        outside_before = tree_of(outside);
        if (never_fed[0] < 0 && pipe(never_fed) != 0)
            ADD_FAILURE() << "pipe";
    }
    ~FaultTable() override {
        dos_set_read_hook(nullptr);
        dos_set_stall_ms(-1);
        std::string command = "rm -rf '" + outside + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << outside;
    }

    static void write_host(const std::string& path, const std::string& bytes) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            ADD_FAILURE() << "cannot write " << path;
        if (fd >= 0)
            close(fd);
    }

    // Nothing is lost: the drive holds what it held but for `changed` (each with what it must
    // hold now), outside the drive nothing changed, and no temporary file is anywhere.
    void expect_nothing_lost(const Tree& changed = {}) {
        Tree now = tree_of(drive.root());
        Tree expected = drive_before;
        for (const auto& [rel, entry] : changed)
            expected[rel] = entry;
        EXPECT_EQ(now, expected);
        EXPECT_EQ(tree_of(outside), outside_before) << "the tree outside the drive changed";
        for (const auto& [rel, entry] : now)
            EXPECT_FALSE(rel.find(".jd") != std::string::npos &&
                         rel.find(".tmp") != std::string::npos)
                << "temporary file " << rel;
    }

    std::string outside;
    Tree drive_before;
    Tree outside_before;
};

int copy_over(const char* dir, const char* name) {
    CopyPolicy policy = COPY_OVERWRITE;
    return copy_one("", dir, name, policy);
}

// The fault's own words in the test's report.
void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.fault;
}

const Fault FAULTS[] = {
    {"full disk (RLIMIT_FSIZE) while a file is copied over another",
     [](FaultTable&) {
         struct rlimit old_limit;
         getrlimit(RLIMIT_FSIZE, &old_limit);
         void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = {100000, old_limit.rlim_max};
         setrlimit(RLIMIT_FSIZE, &small);
         int r = copy_over("DST\\", "SRC.TXT");
         setrlimit(RLIMIT_FSIZE, &old_limit);
         std::signal(SIGXFSZ, old_handler);
         return r;
     },
     -1},
    {"same file: a hard link as the target",
     [](FaultTable& t) {
         unlink(t.drive.host("DST/SRC.TXT").c_str());
         link(t.drive.host("SRC.TXT").c_str(), t.drive.host("DST/SRC.TXT").c_str());
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "SRC.TXT");
     },
     -1},
    {"same file: a symbolic link to it as the target",
     [](FaultTable& t) {
         unlink(t.drive.host("DST/SRC.TXT").c_str());
         symlink("../SRC.TXT", t.drive.host("DST/SRC.TXT").c_str());
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "SRC.TXT");
     },
     -1},
    {"same file: its directory as .\\", [](FaultTable&) { return copy_over(".\\", "SRC.TXT"); },
     -1},
    {"same file: its directory as A:\\", [](FaultTable&) { return copy_over("A:\\", "SRC.TXT"); },
     -1},
    {"same file: its directory as A:", [](FaultTable&) { return copy_over("A:", "SRC.TXT"); }, -1},
    {"same file: its directory as \\", [](FaultTable&) { return copy_over("\\", "SRC.TXT"); }, -1},
    {"same file: its directory as DST\\..\\",
     [](FaultTable&) { return copy_over("DST\\..\\", "SRC.TXT"); }, -1},
    {"same file: its directory through a link to it",
     [](FaultTable&) { return copy_over("LDIR\\", "SRC.TXT"); }, -1},
    {"a FIFO as the source", [](FaultTable&) { return copy_over("DST\\", "PIPE"); }, -1},
    {"a FIFO as the target",
     [](FaultTable& t) {
         unlink(t.drive.host("DST/SRC.TXT").c_str());
         mkfifo(t.drive.host("DST/SRC.TXT").c_str(), 0644);
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "SRC.TXT");
     },
     -1},
    {"a device reached through a link out of the drive",
     [](FaultTable&) { return copy_over("DST\\", "ZERO"); }, -1},
    {"a device in the drive",
     [](FaultTable& t) {
         // Only where devices can be made (as root): elsewhere the case is the one above.
         if (mknod(t.drive.host("NULLDEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
             return -1;
         t.drive.start_in();
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "NULLDEV");
     },
     -1},
    {"a link out of the drive as the source",
     [](FaultTable&) { return copy_over("DST\\", "OUT\\KEEP.TXT"); }, -1},
    {"a link out of the drive as the destination",
     [](FaultTable&) { return copy_over("OUT\\", "SRC.TXT"); }, -1},
    {"an absolute link out of the drive as the destination",
     [](FaultTable&) { return copy_over("ABS\\", "SRC.TXT"); }, -1},
    {"a link out of the drive as the target's name",
     [](FaultTable& t) {
         unlink(t.drive.host("DST/SRC.TXT").c_str());
         symlink((t.outside + "/SRC.TXT").c_str(), t.drive.host("DST/SRC.TXT").c_str());
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "SRC.TXT");
     },
     -1},
    {"delete through a link out of the drive",
     [](FaultTable&) { return dos_delete("OUT\\KEEP.TXT"); }, -1},
    {"rename into a link out of the drive",
     [](FaultTable&) { return dos_rename("SRC.TXT", "OUT\\MOVED.TXT"); }, -1},
    {"make a directory through a link out of the drive",
     [](FaultTable&) { return dos_make_dir("OUT\\NEW"); }, -1},
    {"remove a link out of the drive as a directory",
     [](FaultTable&) { return dos_remove_dir("ABS\\"); }, -1},
    {"a read-only target", [](FaultTable&) { return copy_over("DST\\", "RO.TXT"); }, -1},
    {"a read-only file deleted", [](FaultTable&) { return dos_delete("RO.TXT"); }, -1},
    {"a read-only file opened for writing", [](FaultTable&) { return dos_open("RO.TXT", 2); }, -1},
    {"a directory as the source", [](FaultTable&) { return copy_over("A:\\", "DST"); }, -1},
    {"a destination path one byte too long for the 80-byte text",
     [](FaultTable&) {
         std::string dir = "A:\\" + std::string(64, 'D') + "\\";
         return copy_over(dir.c_str(), "SRC.TXT");
     },
     -1},
    {"a name past 8.3", [](FaultTable&) { return copy_over("DST\\", "TOOLONGNAME.TXT"); }, -1},
    {"a read that blocks",
     [](FaultTable& t) {
         dos_set_read_hook(read_blocking_for_blk);
         dos_set_stall_ms(200);
         t.drive.write_file("DST/SLOW.BLK", "the old target");
         t.drive_before = tree_of(t.drive.root());
         return copy_over("DST\\", "SLOW.BLK");
     },
     -1},
    {"a read interrupted by a signal that ends the program",
     [](FaultTable&) {
         dos_set_read_hook(read_blocking_for_blk);
         struct sigaction sa {
         }, old{};
         sa.sa_handler = on_signal;
         sigemptyset(&sa.sa_mask);
         sigaction(SIGUSR2, &sa, &old); // no restart, as the program's ending signals
         pthread_t self = pthread_self();
         std::thread signaller([self] {
             usleep(100000);
             pthread_kill(self, SIGUSR2);
         });
         int r = copy_over("DST\\", "SLOW.BLK");
         signaller.join();
         sigaction(SIGUSR2, &old, nullptr);
         return r;
     },
     -1},
    {"no memory for the copy buffer",
     [](FaultTable&) {
         mem_fail_after(0);
         int r = copy_over("DST\\", "SRC.TXT");
         mem_fail_after(-1);
         return r;
     },
     -1},
};

// Each fault on a fixture of its own.
TEST_P(FaultTable, NothingIsLost) {
    const Fault& f = GetParam();
    alarm(30); // a case that hangs ends the test
    EXPECT_EQ(f.act(*this), f.result);
    alarm(0);
    expect_nothing_lost();
}

std::string case_name(const ::testing::TestParamInfo<Fault>& info) {
    std::string name;
    for (const char* p = info.param.fault; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTable, ::testing::ValuesIn(FAULTS), case_name);
} // namespace
