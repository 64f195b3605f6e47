// The helper threads of the batches of small copies: a fixed few, started at the first batch
// with every signal blocked but those of a fault, waiting on a condition between batches. The
// jobs of a batch are handed out one at a time by a shared counter, so that a slow file holds
// up only the thread that copies it.
#include "platform/dos/host/copy_workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {
// The file system does a small file's copy in a few short operations on its own inode and
// directory; beyond a few threads they wait for one another in its journal.
constexpr size_t HELPERS_MAX = 3;

struct Batch {
    void (*job)(void* context, size_t i) = nullptr;
    void* context = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
};

struct Pool {
    std::mutex lock;
    std::condition_variable work;   // a batch was handed over
    std::condition_variable rested; // a helper left the batch
    Batch* batch = nullptr;
    unsigned long long generation = 0; // counts the batches handed over
    size_t busy = 0;                   // helpers inside the current batch
    size_t helpers = 0;
    pthread_t threads[HELPERS_MAX] = {};
    bool started = false;
};
// Never destroyed: the program may end on any thread while helpers wait, and the end of the
// process ends them (a copy cut short leaves only its file without a name, which goes with it).
Pool& pool = *new Pool;

void take_jobs(Batch& b) {
    for (size_t i; (i = b.next.fetch_add(1, std::memory_order_relaxed)) < b.count;)
        b.job(b.context, i);
}

void* helper(void*) {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> hold(pool.lock);
    for (;;) {
        // A batch that ended before this helper woke is gone (nullptr): it waits for the next.
        pool.work.wait(hold, [&] { return pool.batch != nullptr && pool.generation != seen; });
        seen = pool.generation;
        Batch* b = pool.batch;
        ++pool.busy;
        hold.unlock();
        take_jobs(*b);
        hold.lock();
        if (--pool.busy == 0)
            pool.rested.notify_all();
    }
}

// Starts the helpers once: each begins with the mask of the thread that makes it, so the mask
// is set around their start.
void start_helpers() {
    pool.started = true;
    const unsigned cores = std::thread::hardware_concurrency();
    const size_t wanted = std::min<size_t>(HELPERS_MAX, cores > 1 ? cores - 1 : 0);
    sigset_t all, old;
    sigfillset(&all);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&all, sig);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (pool.helpers < wanted &&
           pthread_create(&pool.threads[pool.helpers], nullptr, helper, nullptr) == 0)
        ++pool.helpers;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// How many threads run_copy_jobs uses, the calling one included (1 when no helper can start).
size_t copy_job_threads() {
    if (!pool.started)
        start_helpers();
    return pool.helpers + 1;
}
} // namespace

void run_copy_jobs(void (*job)(void* context, size_t i), void* context, size_t count) {
    Batch b;
    b.job = job;
    b.context = context;
    b.count = count;
    if (count > 1 && copy_job_threads() > 1) {
        {
            std::lock_guard<std::mutex> hold(pool.lock);
            pool.batch = &b;
            ++pool.generation;
        }
        pool.work.notify_all();
    }
    take_jobs(b);
    // The batch lives on this stack: no helper may still be inside it.
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.rested.wait(hold, [] { return pool.busy == 0; });
    pool.batch = nullptr;
}
