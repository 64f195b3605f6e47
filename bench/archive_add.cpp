// Benchmark of a command's changes to an archive: 100 files of Japanese text added to an LZH
// and to a ZIP of 2,000 members, by jd (this program with --add: the files copied into the
// archive drive through the DOS services, as C does, and the archive written once at the end)
// against the archivers that add to an archive by writing it anew (`jlha a`, jlha-utils' LZH
// writer, and `zip`). Each is spawned as a process and timed from its start to its exit,
// alternating round by round, each round on a fresh copy of the same archive, with the page
// cache warm; prints the median and best of each, and checks that lhasa and unzip list the
// 2,100 members of jd's result. Run from the source tree's root (bench/archive_add.sh does).
//
//     bench_archive_add [rounds] [directory]     (defaults: 5, /tmp)
//     bench_archive_add --add ARCHIVE            (adds the files of the working directory)
#include "fileops/transfer.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "timing.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int MEMBERS = 2000;
constexpr int ADDED = 100;
constexpr char ARCHIVE_DRIVE[] = "JD_DRIVE_L";

// jd's side: every file of the working directory copied into drive L:, then the changes
// written, as the copy command and the end of a command do.
int add_files(const char* archive) {
    setenv(ARCHIVE_DRIVE, archive, 1);
    if (start_drives() != 0 || dos_drive_read_only(11) != 0) {
        std::fprintf(stderr, "%s: not a drive that takes changes\n", archive);
        return 1;
    }
    std::vector<std::string> names;
    DosSearchRecord rec;
    for (int r = dos_find_first("*.*", 0, &rec); r == 0; r = dos_find_next(&rec))
        names.push_back(rec.name);
    CopyPolicy policy = COPY_OVERWRITE;
    for (const std::string& n : names) {
        if (copy_one("", "L:\\", n.c_str(), policy) != COPY_DONE) {
            std::fprintf(stderr, "%s: cannot copy (DOS error %d)\n", n.c_str(), dos_last_error());
            return 1;
        }
    }
    int failed = -1;
    if (dos_finish_changes(nullptr, nullptr, &failed) != 0) {
        std::fprintf(stderr, "%s: cannot write (DOS error %d)\n", archive, dos_last_error());
        return 1;
    }
    return 0;
}

// `count` files named PREFIXnnnn.TXT in `dir`, each a slice of the text, 1 to 7 KB.
void make_files(const std::string& dir, const char* prefix, int count, const std::string& text) {
    mkdir(dir.c_str(), 0755);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/%s%04d.TXT", prefix, i);
        const size_t size = 1000 + static_cast<size_t>(i * 7919) % 6000;
        const size_t at = static_cast<size_t>(i * 104729) % (text.size() - size);
        std::ofstream(dir + name, std::ios::binary) << text.substr(at, size);
    }
}

struct Tool {
    const char* name;
    std::string base;    // the archive of 2,000 members
    std::string command; // adds the 100 files to work/`archive`
    std::string archive;
    std::vector<double> times;
};

// How many members a listing command reports: the lines that name one of the files.
int members_listed(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    int n = 0;
    char line[1024];
    while (p && std::fgets(line, sizeof line, p))
        n += std::strstr(line, ".TXT") || std::strstr(line, ".txt") ? 1 : 0;
    if (p)
        pclose(p);
    return n;
}
} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--add") == 0)
        return add_files(argv[2]);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    char source[PATH_MAX], self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!getcwd(source, sizeof source) || n <= 0)
        return 1;
    self[n] = '\0';
    const std::string bin = std::string(self).substr(0, std::string(self).rfind('/'));
    const std::string text =
        read_file(std::string(source) + "/tests/data/sjis/aozora_1684_kakinotane.txt");
    std::string dir = base + "/jdbench.XXXXXX";
    if (text.size() < 10000 || !mkdtemp(dir.data()) || chdir(dir.c_str()) != 0)
        return 1;
    make_files(dir + "/members", "M", MEMBERS, text);
    make_files(dir + "/new", "N", ADDED, text);
    mkdir("work", 0755);
    shell("cd members && " + bin + "/bench_lzh_pack ../base.lzh M*.TXT");

    const std::string add = bin + "/bench_archive_add --add ";
    std::vector<Tool> tools = {
        {"jd", "base.lzh", "cd new && " + add + "../work/jd.lzh", "jd.lzh", {}}};
    if (have("jlha"))
        tools.push_back({"jlha a",
                         "base.lzh",
                         "cd new && jlha a ../work/jlha.lzh *.TXT >/dev/null",
                         "jlha.lzh",
                         {}});
    else
        std::printf("(not installed: jlha; apt-get install jlha-utils to measure it too)\n");
    const size_t lzh_tools = tools.size();
    if (have("zip")) {
        shell("cd members && zip -q -6 ../base.zip M*.TXT");
        tools.push_back({"jd", "base.zip", "cd new && " + add + "../work/jd.zip", "jd.zip", {}});
        tools.push_back(
            {"zip", "base.zip", "cd new && zip -q -6 ../work/zip.zip *.TXT", "zip.zip", {}});
    } else {
        std::printf("(not installed: zip; apt-get install zip to measure the ZIP rows)\n");
    }
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < tools.size(); ++k) {
            // Alternate which comes first, round by round.
            Tool& t = tools[r % 2 == 0 ? k : tools.size() - 1 - k];
            shell("cp " + t.base + " work/" + t.archive);
            t.times.push_back(seconds_of([&] { shell(t.command); }));
        }

    for (size_t i = 0; i < tools.size(); ++i) {
        const Tool& t = tools[i];
        std::printf("  add %d files to %s of %d members: %-7s median %.3f s, best %.3f s over %d "
                    "rounds\n",
                    ADDED, t.base.c_str(), MEMBERS, t.name, median(t.times),
                    *std::min_element(t.times.begin(), t.times.end()), rounds);
    }
    if (lzh_tools > 1)
        std::printf("ROW|add %d files to an LZH of %d members|%.3f|jlha a|%.3f|s\n", ADDED, MEMBERS,
                    median(tools[0].times), median(tools[1].times));
    else
        std::printf("ROW|add %d files to an LZH of %d members|%.3f|||s\n", ADDED, MEMBERS,
                    median(tools[0].times));
    if (tools.size() > lzh_tools)
        std::printf("ROW|add %d files to a ZIP of %d members|%.3f|zip|%.3f|s\n", ADDED, MEMBERS,
                    median(tools[lzh_tools].times), median(tools[lzh_tools + 1].times));
    std::printf("  lha t lists %d members of jd's LZH\n",
                members_listed("lha l work/jd.lzh 2>/dev/null"));
    if (tools.size() > lzh_tools)
        std::printf("  unzip -l lists %d members of jd's ZIP\n",
                    members_listed("unzip -l work/jd.zip 2>/dev/null"));
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
