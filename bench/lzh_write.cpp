// Benchmark of the LZH writer against the archivers people have: a new archive of about 10 MB
// of real Japanese texts (the Shift-JIS texts of tests/data/sjis, copied under 8.3 names until
// they make 10 MB) written by bench_lzh_pack (the writer as a program), by `jlha a` (-lh5-,
// Debian's jlha-utils) and by `zip -6`, each spawned as a process and timed from its start to
// its exit, round by round with the page cache warm. Prints the median and best time and the
// size of each; then checks that lhasa, bsdtar and jlha extract the writer's archive byte for
// byte. Run from the source tree's root (bench/lzh_write.sh does).
//
//     bench_lzh_write [rounds] [directory]     (defaults: 5, /tmp)
#include "timing.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t CORPUS_BYTES = 10'000'000;

struct Text {
    const char* file;   // below tests/data/sjis
    const char* prefix; // of the copies' 8.3 names
    const char* ext;
};
const Text TEXTS[] = {
    {"aozora_1684_kakinotane.txt", "KAKI", "TXT"},
    {"vz157_README.DOC", "VZRD", "DOC"},
    {"vz157_SAMPLE2.TXT", "SMPL", "TXT"},
    {"vz157_KEISEN.DEF", "KEIS", "DEF"},
};

long long size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The copies of the texts in the working directory; their names, in one string for a command.
std::string make_corpus(const std::string& source, size_t* bytes) {
    std::vector<std::string> contents;
    for (const Text& t : TEXTS)
        contents.push_back(read_file(source + "/tests/data/sjis/" + t.file));
    std::string names;
    *bytes = 0;
    for (int copy = 1; *bytes < CORPUS_BYTES; ++copy)
        for (size_t i = 0; i < std::size(TEXTS) && *bytes < CORPUS_BYTES; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%04d.%s", TEXTS[i].prefix, copy, TEXTS[i].ext);
            std::ofstream(name, std::ios::binary) << contents[i];
            names += std::string(" ") + name;
            *bytes += contents[i].size();
        }
    return names;
}

struct Tool {
    const char* name;
    std::string command; // makes `archive`
    std::string archive;
    std::vector<double> times;
};

// Every copy extracted by `command` into the directory `dir` equals the original.
bool extracts_whole(const std::string& command, const std::string& dir, const std::string& names) {
    const std::string run = "rm -rf " + dir + " && mkdir " + dir + " && cd " + dir + " && " +
                            command + " >/dev/null 2>&1";
    if (std::system(run.c_str()) != 0)
        return false;
    std::stringstream ss(names);
    std::string name;
    while (ss >> name) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        const std::string as = size_of(dir + "/" + name) >= 0 ? name : lower; // lhasa lowers
        if (read_file(dir + "/" + as) != read_file(name))
            return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string base = argc > 2 ? argv[2] : "/tmp";
    char source[PATH_MAX], self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!getcwd(source, sizeof source) || n <= 0)
        return 1;
    self[n] = '\0';
    const std::string pack =
        std::string(self).substr(0, std::string(self).rfind('/')) + "/bench_lzh_pack";
    std::string dir = base + "/jdbench.XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0)
        return 1;
    size_t bytes = 0;
    const std::string names = make_corpus(source, &bytes);

    std::vector<Tool> tools = {{"jd", pack + " ours.lzh" + names, "ours.lzh", {}}};
    if (have("jlha"))
        tools.push_back({"jlha a", "jlha a jlha.lzh" + names + " >/dev/null", "jlha.lzh", {}});
    else
        std::printf("(not installed: jlha; apt-get install jlha-utils to measure it too)\n");
    if (have("zip"))
        tools.push_back({"zip -6", "zip -6 -q zip6.zip" + names, "zip6.zip", {}});
    for (int r = 0; r < rounds; ++r)
        for (Tool& t : tools) {
            std::remove(t.archive.c_str());
            t.times.push_back(seconds_of([&] {
                if (std::system(t.command.c_str()) != 0) {
                    std::fprintf(stderr, "failed: %s\n", t.command.c_str());
                    std::exit(1);
                }
            }));
        }

    const char* what = "a new LZH of 10 MB of Japanese texts";
    std::printf("%s (%zu bytes in %zu files)\n", what, bytes,
                static_cast<size_t>(std::count(names.begin(), names.end(), ' ')));
    for (const Tool& t : tools)
        std::printf("  %-7s median %.3f s, best %.3f s over %d rounds, %lld bytes\n", t.name,
                    median(t.times), *std::min_element(t.times.begin(), t.times.end()), rounds,
                    size_of(t.archive));
    for (size_t i = 1; i < tools.size(); ++i) {
        const Tool& t = tools[i];
        std::printf("ROW|%s, time|%.3f|%s|%.3f|s\n", what, median(tools[0].times), t.name,
                    median(t.times));
        std::printf("ROW|%s, size|%.1f|%s|%.1f|KB\n", what, size_of(tools[0].archive) / 1000.0,
                    t.name, size_of(t.archive) / 1000.0);
    }
    if (tools.size() == 1)
        std::printf("ROW|%s, time|%.3f|||s\n", what, median(tools[0].times));

    // The writer's archive, extracted by the readers there are.
    struct Reader {
        const char* tool;
        const char* command;
    };
    const Reader readers[] = {
        {"lha", "lha xq ../ours.lzh"},
        {"bsdtar", "bsdtar -xf ../ours.lzh"},
        {"jlha", "jlha x ../ours.lzh"},
    };
    for (const Reader& r : readers)
        if (have(r.tool))
            std::printf("  %s extracts it byte for byte: %s\n", r.tool,
                        extracts_whole(r.command, "out", names) ? "yes" : "NO");
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
