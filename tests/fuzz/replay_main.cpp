// A plain main for a fuzz target: runs it once over each file named on the command line, or
// over every file of each directory named, so that the tests replay a seed corpus without
// libFuzzer. Exit status 0 when every input ran (a fault ends the run through the sanitizers).
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
bool ends_with(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

int run_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 1;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    int failures = 0, runs = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            ++failures;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            failures += run_file(argv[i]);
            ++runs;
            continue;
        }
        DIR* dir = opendir(argv[i]);
        for (struct dirent* e; dir && (e = readdir(dir));) {
            const std::string path = std::string(argv[i]) + "/" + e->d_name;
            // The corpus's own notes and scripts are no inputs.
            if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                ends_with(path, ".md") || ends_with(path, ".py"))
                continue;
            failures += run_file(path);
            ++runs;
        }
        if (dir)
            closedir(dir);
    }
    std::printf("%d inputs replayed\n", runs);
    return failures == 0 && runs > 0 ? 0 : 1;
}
