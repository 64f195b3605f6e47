#pragma once
// What the benchmark programs time with: the wall time of one run, and the median of runs.
#include <algorithm>
#include <chrono>
#include <vector>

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
