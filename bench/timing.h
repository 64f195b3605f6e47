#pragma once
// No source file of its own: every bench/*.cpp is a program of its own, and this is what they
// share. Ways of doing one piece of work raced fairly: each a spawned process (jd's side through
// bench_jd_driver, the peer's its own command, both by posix_spawn with no shell between),
// timed from the spawn to its end; the cache made the same for all by a warm-up run of each
// and a sync before every run; the order turned each round; and the figures reported as the
// median of the rounds with the lowest and the highest.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Seconds that `run()` took, by the steady clock.
template <typename F>
double seconds_of(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the upper one of an even count).
inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A command to spawn: its words, the directory it runs in ("" for this one's) and the file its
// standard output goes to (/dev/null unless given). Its errors go to this one's.
struct Command {
    std::vector<std::string> argv;
    std::string dir;
    std::string out;
};

// Spawns `c` and waits for its end: the seconds from just before the spawn to the end. A
// command that fails stops the benchmark.
inline double spawned_seconds(const Command& c) {
    std::vector<char*> argv;
    for (const std::string& a : c.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, c.out.empty() ? "/dev/null" : c.out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!c.dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, c.dir.c_str());
    pid_t pid = -1;
    int status = -1;
    auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        std::fprintf(stderr, "failed (status %d):", status);
        for (const std::string& a : c.argv)
            std::fprintf(stderr, " %s", a.c_str());
        std::fprintf(stderr, "\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(end - start).count();
}

// One way of doing the work: `before` (untimed: the fixture put back, the last output
// removed) then the spawned command. `times` collects the seconds of the rounds.
struct Way {
    std::string name;
    Command command;
    std::function<void()> before;
    std::vector<double> times;
};

// Every way `rounds` times (5 at least), after a warm-up run of each; the order turns by one
// each round, so that each way takes each place in turn; sync before every timed run, so that
// none pays for the writes of the one before.
inline void race(std::vector<Way>& ways, int rounds) {
    rounds = std::max(rounds, 5);
    for (Way& w : ways) {
        if (w.before)
            w.before();
        sync();
        spawned_seconds(w.command);
    }
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < ways.size(); ++k) {
            Way& w = ways[(k + static_cast<size_t>(r)) % ways.size()];
            if (w.before)
                w.before();
            sync();
            w.times.push_back(spawned_seconds(w.command));
        }
    }
}

// The lowest and highest of `times` times `scale`, as "low–high".
inline std::string spread(const std::vector<double>& times, double scale, int digits) {
    auto [low, high] = std::minmax_element(times.begin(), times.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.*f–%.*f", digits, *low * scale, digits, *high * scale);
    return text;
}

// The report of a race whose first way is jd's: one line a way, then the ROW lines of the
// table of make bench (bench/table.py), jd against each other way, in `unit` ("ms" or "s").
inline void report(const char* what, const std::vector<Way>& ways, const char* unit) {
    const bool ms = std::string(unit) == "ms";
    const double scale = ms ? 1000 : 1;
    const int digits = ms ? 2 : 3;
    std::printf("%s\n", what);
    for (const Way& w : ways)
        std::printf("  %-22s median %9.*f %s (%s) over %zu rounds\n", w.name.c_str(), digits,
                    median(w.times) * scale, unit, spread(w.times, scale, digits).c_str(),
                    w.times.size());
    for (size_t i = 1; i < ways.size(); ++i)
        std::printf("ROW|%s|%.*f|%s|%.*f|%s|%s|%s\n", what, digits, median(ways[0].times) * scale,
                    ways[i].name.c_str(), digits, median(ways[i].times) * scale, unit,
                    spread(ways[0].times, scale, digits).c_str(),
                    spread(ways[i].times, scale, digits).c_str());
    std::fflush(stdout);
}

// Runs a shell command for a fixture (never timed); a failure stops the benchmark.
inline void shell(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// The whole of a file (empty when it cannot be read).
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Whether a command is on the PATH.
inline bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The path of the driver beside the running benchmark program.
inline std::string driver_path() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : "./bench_x";
    return path.substr(0, path.rfind('/') + 1) + "bench_jd_driver";
}
