// The directory listings with their DOS names: read once per directory state, with the
// names that would clash told apart, and kept in a small cache checked against the
// directory's identity and times.
#include "platform/dos/name_cache.h"
#include "platform/dos/resolve.h"
#include "platform/dos/temp_files.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
constexpr size_t CACHE_DIRS = 32;
// A listing read this soon after the directory last changed may have missed a change made
// within the same tick of the file system's clock, so it is used once and read again.
constexpr long long SETTLE_NS = 2'000'000'000LL;

struct CachedListing {
    dev_t dev;
    ino_t ino;
    timespec mtime;
    timespec ctime;
    unsigned long long last_use;
    std::shared_ptr<const DirListing> listing;
};

std::vector<CachedListing> cache;
unsigned long long use_clock = 0;

long long ns(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool read_names(int dir_fd, std::vector<ListedName>& names) {
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        // A copy's temporary file is never listed, and goes when a killed jd left it.
        if (pass_over_temporary(dir_fd, e->d_name))
            continue;
        ListedName n;
        n.host = e->d_name;
        n.own_spelling = dos_name_of(n.host, 0, n.dos);
        n.key = dos_key(n.dos, std::strlen(n.dos));
        names.push_back(std::move(n));
    }
    closedir(d);
    return true;
}

// Within one DOS name, a host name of that very spelling comes before an alias, then the host
// names in byte order.
bool by_key_then_host(const ListedName& a, const ListedName& b) {
    if (a.key != b.key)
        return a.key < b.key;
    if (a.own_spelling != b.own_spelling)
        return a.own_spelling;
    return a.host < b.host;
}

// Names whose DOS names clash keep them only for the first of the clash (its own spelling
// before an alias, then in byte order); each of the others takes the first further alias that
// nobody else's own name or earlier choice holds. Depends only on the set of names, and
// touches only the clashing ones.
void tell_apart(std::vector<ListedName>& names) {
    std::sort(names.begin(), names.end(), by_key_then_host);
    std::vector<size_t> losers;
    for (size_t i = 1; i < names.size(); ++i)
        if (names[i].key == names[i - 1].key)
            losers.push_back(i);
    if (losers.empty())
        return;
    std::set<std::string> taken;
    for (const auto& n : names)
        taken.insert(n.key);
    std::sort(losers.begin(), losers.end(),
              [&](size_t a, size_t b) { return names[a].host < names[b].host; });
    for (size_t i : losers) {
        for (unsigned salt = 1;; ++salt) {
            names[i].own_spelling = dos_name_of(names[i].host, salt, names[i].dos);
            names[i].key = dos_key(names[i].dos, std::strlen(names[i].dos));
            if (taken.insert(names[i].key).second)
                break;
        }
    }
    std::sort(names.begin(), names.end(), by_key_then_host);
}

CachedListing* find_cached(const struct stat& st) {
    for (auto& c : cache)
        if (c.dev == st.st_dev && c.ino == st.st_ino)
            return &c;
    return nullptr;
}

void store(const struct stat& st, std::shared_ptr<const DirListing> listing) {
    CachedListing* slot = find_cached(st);
    if (!slot && cache.size() < CACHE_DIRS)
        slot = &cache.emplace_back();
    if (!slot)
        slot = &*std::min_element(cache.begin(), cache.end(),
                                  [](auto& a, auto& b) { return a.last_use < b.last_use; });
    *slot = {st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, ++use_clock, std::move(listing)};
}

bool settled(const struct stat& st, const timespec& read_at) {
    long long changed = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(read_at) - changed >= SETTLE_NS;
}
} // namespace

std::shared_ptr<const DirListing> directory_listing(int dir_fd) {
    struct stat st;
    if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    CachedListing* c = find_cached(st);
    if (c && same_time(c->mtime, st.st_mtim) && same_time(c->ctime, st.st_ctim)) {
        c->last_use = ++use_clock;
        return c->listing;
    }
    timespec read_at;
    clock_gettime(CLOCK_REALTIME, &read_at);
    auto listing = std::make_shared<DirListing>();
    if (!read_names(dir_fd, listing->names))
        return nullptr;
    tell_apart(listing->names);
    if (settled(st, read_at))
        store(st, listing);
    else
        invalidate_dir_cache(dir_fd);
    return listing;
}

const ListedName* find_listed(const DirListing& listing, const std::string& dos_name) {
    std::string key = dos_key(dos_name.data(), dos_name.size());
    auto it = std::lower_bound(listing.names.begin(), listing.names.end(), key,
                               [](const ListedName& n, const std::string& k) { return n.key < k; });
    return it != listing.names.end() && it->key == key ? &*it : nullptr;
}

void clear_dir_cache() {
    cache.clear();
}

void invalidate_dir_cache(int dir_fd) {
    struct stat st;
    if (fstat(dir_fd, &st) != 0)
        return;
    cache.erase(std::remove_if(cache.begin(), cache.end(),
                               [&](auto& c) { return c.dev == st.st_dev && c.ino == st.st_ino; }),
                cache.end());
}

void tell_names_apart(std::vector<ListedName>& names) {
    tell_apart(names);
}
