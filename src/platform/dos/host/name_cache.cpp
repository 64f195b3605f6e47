// The directory listings with their DOS names: read once, the names that would clash told
// apart, kept in a small cache, and kept true by the directories' change notices.
//
// The DOS names of a directory depend only on its set of host names. Each host name has a
// base DOS name (its own spelling, or an alias). Names whose base names clash form a group;
// the group's first (its own spelling before an alias, then in byte order) keeps the base
// name, and each of the others (the losers), taken in byte order of their host names, takes
// the first further alias that no base name and no earlier loser holds. A change applied in
// place keeps exactly that: a name without a clash touches nothing else; a change within a
// group, or one that frees or takes a loser's alias, hands the losers their aliases again.
#include "platform/dos/host/name_cache.h"
#include "platform/dos/host/host_paths.h"
#include "platform/dos/host/host_streams.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t CACHE_DIRS = 32;
constexpr long long DEFAULT_SETTLE_NS = 2'000'000'000LL;
constexpr uint32_t NONE = UINT32_MAX;
constexpr uint32_t NOTICE_MASK =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;
// Removed entries are dropped from the arrays once they outnumber the live ones by this much.
constexpr size_t COMPACT_SLACK = 1024;

long long settle_ns = DEFAULT_SETTLE_NS;
bool notices_wanted = true;
void (*clock_now)(timespec*) = nullptr;
unsigned long long full_reads = 0;
uint64_t stamp_clock = 0;

uint64_t next_stamp() {
    return ++stamp_clock;
}

std::string_view view_of(const char* s) {
    return {s, std::strlen(s)};
}

// Byte order, as unsigned bytes.
bool bytes_less(std::string_view a, std::string_view b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

uint64_t hash_of(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s)
        h = (h ^ c) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

constexpr uint8_t OWN = 1;   // the base name is the host name's own spelling
constexpr uint8_t LOSER = 2; // carries a further alias: its base name went to another
constexpr uint8_t GONE = 4;  // removed; its slot waits for the next compaction

// host_at of an entry whose host name is its DOS name byte for byte: the name is kept once.
// Only an entry that keeps its base name may share it, since an alias replaces `dos`.
constexpr uint32_t SAME = UINT32_MAX;

// 20 bytes an entry: a listing of 100,000 names takes 2 MB besides the host names that are
// not their own DOS names. The folded key is made from `dos` when it is needed.
struct Entry {
    uint32_t host_at; // offset of the host name (NUL-terminated) in the arena, or SAME
    uint8_t flags;
    ListedKind kind;
    char dos[DOS_NAME_BYTES];
};
static_assert(sizeof(Entry) == 20);

// The order of the folded DOS names, as strcmp would give for their keys, without making them.
int compare_keys(const char* a, const char* b) {
    for (bool trail_a = false, trail_b = false;; ++a, ++b) {
        auto x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
        uint8_t fx = !trail_a && x >= 'a' && x <= 'z' ? static_cast<uint8_t>(x - 'a' + 'A') : x;
        uint8_t fy = !trail_b && y >= 'a' && y <= 'z' ? static_cast<uint8_t>(y - 'a' + 'A') : y;
        if (fx != fy)
            return fx < fy ? -1 : 1;
        if (x == 0)
            return 0;
        trail_a = !trail_a && is_dos_lead_byte(x);
        trail_b = !trail_b && is_dos_lead_byte(y);
    }
}

// Room for a key made on the spot.
struct KeyRoom {
    char bytes[DOS_NAME_BYTES];
};

// The folded DOS name of `dos`, in `room`.
std::string_view fold_into(const char* dos, KeyRoom& room) {
    size_t n = strnlen(dos, DOS_NAME_BYTES - 1);
    std::memcpy(room.bytes, dos, n);
    room.bytes[n] = '\0';
    fold_dos_key(room.bytes, n);
    return {room.bytes, n};
}

class Listing;
std::string_view key_of(const Listing& l, uint32_t e, KeyRoom& room);
std::string_view host_of(const Listing& l, uint32_t e, KeyRoom& room);

// Entry numbers by one key of each entry: open addressing, linear probing, removal by
// shifting back, so no marks of removed slots pile up.
template <std::string_view (*KeyOf)(const Listing&, uint32_t, KeyRoom&)>
class Index {
public:
    void reset(size_t expected) {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        slots_.assign(capacity, 0);
        count_ = 0;
    }

    uint32_t find(const Listing& l, std::string_view k) const {
        size_t mask = slots_.size() - 1;
        KeyRoom room;
        for (size_t i = hash_of(k) & mask;; i = (i + 1) & mask) {
            uint32_t s = slots_[i];
            if (s == 0)
                return NONE;
            if (KeyOf(l, s - 1, room) == k)
                return s - 1;
        }
    }

    void insert(const Listing& l, uint32_t e) {
        if ((count_ + 1) * 2 > slots_.size())
            grow(l);
        place(l, e);
        ++count_;
    }

    void erase(const Listing& l, uint32_t e) {
        size_t mask = slots_.size() - 1;
        KeyRoom room;
        size_t i = hash_of(KeyOf(l, e, room)) & mask;
        while (slots_[i] != e + 1) {
            if (slots_[i] == 0)
                return;
            i = (i + 1) & mask;
        }
        slots_[i] = 0;
        --count_;
        for (size_t j = (i + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
            size_t home = hash_of(KeyOf(l, slots_[j] - 1, room)) & mask;
            // The entry at j may move back to i when i lies on its way from home to j.
            bool on_way = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (on_way) {
                slots_[i] = slots_[j];
                slots_[j] = 0;
                i = j;
            }
        }
    }

private:
    void place(const Listing& l, uint32_t e) {
        size_t mask = slots_.size() - 1;
        KeyRoom room;
        size_t i = hash_of(KeyOf(l, e, room)) & mask;
        while (slots_[i] != 0)
            i = (i + 1) & mask;
        slots_[i] = e + 1;
    }

    void grow(const Listing& l) {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.size() * 2, 0);
        for (uint32_t s : old)
            if (s != 0)
                place(l, s - 1);
    }

    std::vector<uint32_t> slots_ = std::vector<uint32_t>(16, 0);
    size_t count_ = 0;
};

class Listing {
public:
    std::vector<Entry> entries;
    std::string arena;
    uint64_t stamp = next_stamp();
    dev_t dev = 0; // the directory it lists
    ino_t ino = 0;
    bool followed = false;

    std::string_view host_view(const Entry& n) const {
        if (n.host_at == SAME)
            return {n.dos, strnlen(n.dos, DOS_NAME_BYTES - 1)};
        return view_of(arena.data() + n.host_at);
    }

    // Reading: room for about `expected` names, so that the entries are not copied as they
    // grow; what is never filled is never touched.
    void expect(size_t expected) {
        entries.reserve(expected);
    }

    // Reading: the names as the directory lists them, then told apart once.
    void add_read(std::string_view host, ListedKind kind) {
        entries.push_back(make_entry(host, kind));
    }

    // A name whose DOS name on its own is given rather than made from the host name.
    void add_given(std::string_view host, const char (&dos)[DOS_NAME_BYTES], bool own) {
        Entry n{};
        std::memcpy(n.dos, dos, sizeof n.dos);
        n.dos[DOS_NAME_BYTES - 1] = '\0';
        n.flags = own ? OWN : 0;
        n.kind = ListedKind::unknown;
        keep_host(n, host);
        entries.push_back(n);
    }

    // The names read are put in the order of their keys, each group of a clash with its first
    // on top; the others of a group are its losers. The indexes are made only when a name is
    // looked up, unless losers need them for their aliases now.
    void settle_read() {
        // Nothing is a loser yet, so a group's first is told by the records alone.
        std::sort(entries.begin(), entries.end(), [&](const Entry& x, const Entry& y) {
            int c = compare_keys(x.dos, y.dos);
            if (c != 0)
                return c < 0;
            if ((x.flags & OWN) != (y.flags & OWN))
                return (x.flags & OWN) != 0;
            return bytes_less(host_view(x), host_view(y));
        });
        KeyRoom a, b;
        for (uint32_t e = 1; e < entries.size(); ++e)
            if (key_of(*this, e, a) == key_of(*this, e - 1, b))
                make_loser(e);
        live_ = entries.size();
        live_bytes_ = 0;
        for (uint32_t e = 0; e < entries.size(); ++e)
            live_bytes_ += host_of(*this, e, a).size() + 1;
        in_place_order_ = losers_.empty();
        if (!losers_.empty()) {
            index_all();
            hand_out_aliases();
        }
    }

    uint32_t find_key(std::string_view key) {
        index_all();
        return by_key_.find(*this, key);
    }

    uint32_t find_host(std::string_view host) {
        index_all();
        return by_host_.find(*this, host);
    }

    size_t count() const {
        return live_;
    }

    size_t host_bytes() const {
        return live_bytes_;
    }

    uint32_t in_order(size_t i) {
        if (in_place_order_)
            return static_cast<uint32_t>(i);
        if (!order_valid_) {
            order_ = live_by_keys();
            order_valid_ = true;
        }
        return order_[i];
    }

    // An entry named `host` appeared (made, or moved here).
    void insert(std::string_view host, ListedKind kind) {
        changed();
        uint32_t e = find_host(host);
        if (e != NONE) {
            // Moved over an entry of the same name: another object now.
            entries[e].kind = kind;
            return;
        }
        e = static_cast<uint32_t>(entries.size());
        entries.push_back(make_entry(host, kind));
        ++live_;
        live_bytes_ += host.size() + 1;
        by_host_.insert(*this, e);
        KeyRoom room;
        uint32_t holder = find_key(key_of(*this, e, room));
        if (holder == NONE) {
            by_key_.insert(*this, e); // no clash: nobody else's name changes
            return;
        }
        if (entries[holder].flags & LOSER) {
            // A loser's alias is this entry's base name, which no alias may hold.
            by_key_.erase(*this, holder);
            by_key_.insert(*this, e);
        } else if (beats(e, holder)) {
            by_key_.erase(*this, holder);
            make_loser(holder);
            by_key_.insert(*this, e);
        } else {
            make_loser(e);
        }
        hand_out_aliases();
    }

    // The entry named `host` went (removed, or moved away).
    void remove(std::string_view host) {
        uint32_t e = find_host(host);
        if (e == NONE)
            return;
        changed();
        KeyRoom room;
        live_bytes_ -= host_of(*this, e, room).size() + 1;
        by_host_.erase(*this, e);
        std::string_view key = key_of(*this, e, room);
        if (find_key(key) == e)
            by_key_.erase(*this, e);
        Entry& gone = entries[e];
        gone.flags |= GONE;
        --live_;
        ++gone_;
        if (gone.flags & LOSER) {
            losers_.erase(std::find(losers_.begin(), losers_.end(), e));
        } else {
            promote_successor(std::string(key));
        }
        if (!losers_.empty())
            hand_out_aliases();
        if (gone_ > live_ + COMPACT_SLACK)
            compact();
    }

private:
    Entry make_entry(std::string_view host, ListedKind kind) {
        Entry n{};
        n.kind = kind;
        bool own = dos_name_of(std::string(host), 0, n.dos);
        n.flags = own ? OWN : 0;
        keep_host(n, host);
        return n;
    }

    // The host name goes into the arena unless it is the entry's DOS name itself.
    void keep_host(Entry& n, std::string_view host) {
        if (host == std::string_view(n.dos, strnlen(n.dos, DOS_NAME_BYTES - 1))) {
            n.host_at = SAME;
            return;
        }
        n.host_at = static_cast<uint32_t>(arena.size());
        arena.append(host);
        arena.push_back('\0');
    }

    void set_base_name(Entry& n) {
        std::string host(arena.data() + n.host_at);
        bool own = dos_name_of(host, 0, n.dos);
        n.flags = static_cast<uint8_t>((n.flags & GONE) | (own ? OWN : 0));
    }

    void changed() {
        stamp = next_stamp();
        order_valid_ = false;
        in_place_order_ = false;
    }

    // The live entries' numbers in the order of their keys (which no two of them share).
    std::vector<uint32_t> live_by_keys() const {
        std::vector<uint32_t> ids;
        ids.reserve(live_);
        for (uint32_t e = 0; e < entries.size(); ++e)
            if (!(entries[e].flags & GONE))
                ids.push_back(e);
        std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
            return compare_keys(entries[a].dos, entries[b].dos) < 0;
        });
        return ids;
    }

    // Both indexes, made from the entries on first need and kept up to date from then on.
    // A loser whose key its group's first holds is left to hand_out_aliases.
    void index_all() {
        if (indexed_)
            return;
        indexed_ = true;
        by_key_.reset(live_);
        by_host_.reset(live_);
        KeyRoom room;
        for (uint32_t e = 0; e < entries.size(); ++e) {
            if (entries[e].flags & GONE)
                continue;
            by_host_.insert(*this, e);
            if (!(entries[e].flags & LOSER))
                by_key_.insert(*this, e);
        }
        for (uint32_t l : losers_)
            if (by_key_.find(*this, key_of(*this, l, room)) == NONE)
                by_key_.insert(*this, l);
    }

    // Within a group, its own spelling before an alias, then the host names in byte order.
    bool beats(uint32_t a, uint32_t b) const {
        bool own_a = base_is_own(a), own_b = base_is_own(b);
        if (own_a != own_b)
            return own_a;
        KeyRoom ra, rb;
        return bytes_less(host_of(*this, a, ra), host_of(*this, b, rb));
    }

    bool base_is_own(uint32_t e) const {
        if (!(entries[e].flags & LOSER))
            return entries[e].flags & OWN;
        char dos[DOS_NAME_BYTES];
        KeyRoom room;
        return dos_name_of(std::string(host_of(*this, e, room)), 0, dos);
    }

    std::string base_key(uint32_t e) const {
        char dos[DOS_NAME_BYTES];
        KeyRoom room;
        dos_name_of(std::string(host_of(*this, e, room)), 0, dos);
        return dos_key(dos, std::strlen(dos));
    }

    // A loser's DOS name becomes an alias, so its host name moves into the arena first.
    void make_loser(uint32_t e) {
        Entry& n = entries[e];
        if (n.host_at == SAME) {
            n.host_at = static_cast<uint32_t>(arena.size());
            arena.append(n.dos);
            arena.push_back('\0');
        }
        n.flags |= LOSER;
        losers_.push_back(e);
    }

    // The group of the base name `key` lost its first: the next of the group takes it.
    void promote_successor(const std::string& key) {
        uint32_t best = NONE;
        for (uint32_t l : losers_)
            if (base_key(l) == key && (best == NONE || beats(l, best)))
                best = l;
        if (best == NONE)
            return;
        losers_.erase(std::find(losers_.begin(), losers_.end(), best));
        KeyRoom room;
        if (find_key(key_of(*this, best, room)) == best)
            by_key_.erase(*this, best);
        entries[best].flags &= static_cast<uint8_t>(~LOSER);
        set_base_name(entries[best]);
        by_key_.insert(*this, best);
    }

    // Every loser, in byte order of its host name, takes the first further alias that no
    // base name and no earlier loser holds.
    void hand_out_aliases() {
        std::sort(losers_.begin(), losers_.end(), [&](uint32_t a, uint32_t b) {
            KeyRoom ra, rb;
            return bytes_less(host_of(*this, a, ra), host_of(*this, b, rb));
        });
        KeyRoom room;
        for (uint32_t l : losers_)
            if (find_key(key_of(*this, l, room)) == l)
                by_key_.erase(*this, l);
        for (uint32_t l : losers_) {
            Entry& n = entries[l];
            std::string host(arena.data() + n.host_at);
            for (unsigned salt = 1;; ++salt) {
                dos_name_of(host, salt, n.dos);
                if (find_key(key_of(*this, l, room)) == NONE)
                    break;
            }
            n.flags &= static_cast<uint8_t>(~OWN);
            by_key_.insert(*this, l);
        }
    }

    // Drops the removed entries: new numbers, a new arena, the indexes built again.
    void compact() {
        std::vector<Entry> kept;
        std::string names;
        std::vector<uint32_t> renumber(entries.size(), NONE);
        for (uint32_t e = 0; e < entries.size(); ++e) {
            if (entries[e].flags & GONE)
                continue;
            Entry n = entries[e];
            if (n.host_at != SAME) {
                n.host_at = static_cast<uint32_t>(names.size());
                names.append(arena.data() + entries[e].host_at);
                names.push_back('\0');
            }
            renumber[e] = static_cast<uint32_t>(kept.size());
            kept.push_back(n);
        }
        entries.swap(kept);
        arena.swap(names);
        for (uint32_t& l : losers_)
            l = renumber[l];
        by_key_.reset(entries.size());
        by_host_.reset(entries.size());
        for (uint32_t e = 0; e < entries.size(); ++e) {
            by_key_.insert(*this, e);
            by_host_.insert(*this, e);
        }
        gone_ = 0;
        order_valid_ = false;
    }

    Index<key_of> by_key_;   // every live entry by its folded DOS name
    Index<host_of> by_host_; // every live entry by its host name
    bool indexed_ = false;
    std::vector<uint32_t> losers_;
    std::vector<uint32_t> order_;
    bool order_valid_ = false;
    bool in_place_order_ = false; // the entries stand in the order of their keys, none removed
    size_t live_ = 0;
    size_t live_bytes_ = 0; // the host names of the live entries with their zero bytes
    size_t gone_ = 0;
};

std::string_view key_of(const Listing& l, uint32_t e, KeyRoom& room) {
    return fold_into(l.entries[e].dos, room);
}

std::string_view host_of(const Listing& l, uint32_t e, KeyRoom&) {
    return l.host_view(l.entries[e]);
}

struct Cached {
    dev_t dev;
    ino_t ino;
    timespec mtime; // a listing that follows no notices: the times it was read under
    timespec ctime;
    int watch;  // the notice watch; -1 for a listing that follows none
    int dir_fd; // a followed listing: the directory (O_PATH), for the names its notices bring
    unsigned long long last_use;
    std::unique_ptr<Listing> listing;
};

std::vector<Cached> cache;
unsigned long long use_clock = 0;
int notice_fd = -1;
// Set by the signal the notice queue raises when a notice arrives (SIGURG, which ends
// nothing by default and which nothing else here uses), so that finding nothing new costs
// no system call. A change jd makes raises it before the system call that made it returns.
volatile sig_atomic_t notices_waiting = 0;
constexpr int NOTICE_SIGNAL = SIGURG;

void on_notice_signal(int) {
    notices_waiting = 1;
}

// The notice queue, made on first use and set to signal each notice that arrives. -1 when
// the host refuses it.
int open_notice_queue() {
    if (notice_fd >= 0)
        return notice_fd;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return -1;
    struct sigaction sa {};
    sa.sa_handler = on_notice_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    f_owner_ex owner{F_OWNER_PID, getpid()};
    if (sigaction(NOTICE_SIGNAL, &sa, nullptr) != 0 || fcntl(fd, F_SETOWN_EX, &owner) != 0 ||
        fcntl(fd, F_SETSIG, NOTICE_SIGNAL) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_ASYNC) != 0) {
        close(fd);
        return -1;
    }
    notice_fd = fd;
    notices_waiting = 1;
    return fd;
}
// A listing read too soon after its directory changed, kept only until the next call.
std::unique_ptr<Listing> transient;

void now(timespec* t) {
    if (clock_now)
        clock_now(t);
    else
        clock_gettime(CLOCK_REALTIME, t);
}

long long ns(const timespec& t) {
    return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

ListedKind kind_of(unsigned char d_type) {
    if (d_type == DT_DIR)
        return ListedKind::directory;
    return d_type == DT_UNKNOWN ? ListedKind::unknown : ListedKind::other;
}

// About how many names a directory of `size` bytes holds: its size counts at least 16 bytes
// a name on the local file systems; at most a million are foreseen.
size_t names_foreseen(off_t size) {
    constexpr off_t MOST = 1 << 20;
    return size <= 0 ? 0 : static_cast<size_t>(std::min<off_t>(size / 16, MOST));
}

std::unique_ptr<Listing> read_listing(int dir_fd, off_t dir_size) {
    int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return nullptr;
    }
    ++full_reads;
    auto listing = std::make_unique<Listing>();
    listing->expect(names_foreseen(dir_size));
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        // A copy's temporary file is never listed, and goes when a killed jd left it.
        if (pass_over_temporary(dir_fd, e->d_name))
            continue;
        listing->add_read(view_of(e->d_name), kind_of(e->d_type));
    }
    closedir(d);
    listing->settle_read();
    return listing;
}

// File systems whose notices report every change, wherever it is made: local ones. Network
// and user-space file systems report only the changes made through this host.
bool notices_complete(int dir_fd) {
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

int start_watch(int dir_fd) {
    if (!notices_wanted || !notices_complete(dir_fd))
        return -1;
    if (open_notice_queue() < 0)
        return -1;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", dir_fd);
    return inotify_add_watch(notice_fd, path, NOTICE_MASK);
}

void drop(size_t i) {
    if (cache[i].watch >= 0 && notice_fd >= 0)
        inotify_rm_watch(notice_fd, cache[i].watch);
    if (cache[i].dir_fd >= 0)
        close(cache[i].dir_fd);
    cache[i] = std::move(cache.back());
    cache.pop_back();
}

Cached* find_cached(dev_t dev, ino_t ino) {
    for (auto& c : cache)
        if (c.dev == dev && c.ino == ino)
            return &c;
    return nullptr;
}

void store(const struct stat& st, int watch, int dir_fd, std::unique_ptr<Listing> listing) {
    if (cache.size() >= CACHE_DIRS) {
        size_t oldest = 0;
        for (size_t i = 1; i < cache.size(); ++i)
            if (cache[i].last_use < cache[oldest].last_use)
                oldest = i;
        drop(oldest);
    }
    int kept = watch >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
    cache.push_back({st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, watch, kept, ++use_clock,
                     std::move(listing)});
}

void apply_notice(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
        // Notices were lost: nothing followed can be trusted any more.
        for (size_t i = cache.size(); i-- > 0;)
            if (cache[i].watch >= 0)
                drop(i);
        return;
    }
    for (size_t i = 0; i < cache.size(); ++i) {
        if (cache[i].watch != ev.wd)
            continue;
        if (ev.mask & IN_IGNORED) {
            cache[i].watch = -1; // the watch is gone with the directory
            drop(i);
        } else if (ev.mask & (IN_DELETE_SELF | IN_UNMOUNT)) {
            drop(i);
        } else if (ev.len > 0) {
            std::string_view name = view_of(ev.name);
            if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
                if (cache[i].dir_fd >= 0 && pass_over_temporary(cache[i].dir_fd, ev.name))
                    return;
                cache[i].listing->insert(name, ev.mask & IN_ISDIR ? ListedKind::directory
                                                                  : ListedKind::unknown);
            } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
                cache[i].listing->remove(name);
            }
        }
        return;
    }
}

// A listing that follows no notices is kept only when read this long after the directory's
// last change: a change made within the same tick of the file system's clock would not show
// in its times.
bool settled(const struct stat& st, const timespec& read_at) {
    long long changed = std::max(ns(st.st_mtim), ns(st.st_ctim));
    return ns(read_at) - changed >= settle_ns;
}

Listing* as_listing(const DirListing* l) {
    return const_cast<Listing*>(reinterpret_cast<const Listing*>(l));
}

const DirListing* as_dir_listing(Listing* l) {
    return reinterpret_cast<const DirListing*>(l);
}

ListedName name_at(const Listing& l, uint32_t e) {
    ListedName n{};
    const Entry& entry = l.entries[e];
    KeyRoom unused;
    n.host = host_of(l, e, unused);
    std::memcpy(n.dos, entry.dos, sizeof n.dos);
    n.own_spelling = entry.flags & OWN;
    n.kind = entry.kind;
    return n;
}
} // namespace

void tell_names_apart(std::vector<NameToTell>& names) {
    Listing l;
    for (const NameToTell& n : names)
        l.add_given(n.host, n.dos, n.own_spelling);
    l.settle_read();
    std::vector<NameToTell> told;
    told.reserve(names.size());
    for (size_t i = 0; i < l.count(); ++i) {
        ListedName n = name_at(l, l.in_order(i));
        NameToTell t;
        t.host = std::string(n.host);
        std::memcpy(t.dos, n.dos, sizeof t.dos);
        t.own_spelling = n.own_spelling;
        told.push_back(std::move(t));
    }
    names.swap(told);
}

void take_dir_notices() {
    if (notice_fd < 0 || !notices_waiting)
        return;
    notices_waiting = 0;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        ssize_t n = read(notice_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            apply_notice(*ev);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

const DirListing* directory_listing(int dir_fd) {
    transient.reset();
    struct stat st;
    if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode))
        return nullptr;
    take_dir_notices();
    Cached* c = find_cached(st.st_dev, st.st_ino);
    if (c &&
        (c->watch >= 0 || (same_time(c->mtime, st.st_mtim) && same_time(c->ctime, st.st_ctim)))) {
        c->last_use = ++use_clock;
        return as_dir_listing(c->listing.get());
    }
    if (c)
        drop(static_cast<size_t>(c - cache.data()));
    // The watch comes first, so that a change made while the directory is read arrives as a
    // notice and is applied afterwards.
    int watch = start_watch(dir_fd);
    timespec read_at;
    now(&read_at);
    std::unique_ptr<Listing> listing = read_listing(dir_fd, st.st_size);
    if (!listing) {
        if (watch >= 0)
            inotify_rm_watch(notice_fd, watch);
        return nullptr;
    }
    Listing* out = listing.get();
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->followed = watch >= 0;
    if (watch >= 0 || settled(st, read_at))
        store(st, watch, dir_fd, std::move(listing));
    else
        transient = std::move(listing);
    return as_dir_listing(out);
}

const DirListing* known_listing(int dir_fd, dev_t dev, ino_t ino) {
    take_dir_notices();
    Cached* c = find_cached(dev, ino);
    if (!c || c->watch < 0)
        return directory_listing(dir_fd);
    transient.reset();
    c->last_use = ++use_clock;
    return as_dir_listing(c->listing.get());
}

bool find_listed(const DirListing* listing, std::string_view dos_name, ListedName* out) {
    Listing& l = *as_listing(listing);
    std::string key = dos_key(dos_name.data(), dos_name.size());
    uint32_t e = l.find_key(key);
    if (e == NONE)
        return false;
    *out = name_at(l, e);
    return true;
}

bool find_listed_host(const DirListing* listing, std::string_view host, ListedName* out) {
    Listing& l = *as_listing(listing);
    uint32_t e = l.find_host(host);
    if (e == NONE)
        return false;
    *out = name_at(l, e);
    return true;
}

size_t listed_count(const DirListing* listing) {
    return as_listing(listing)->count();
}

size_t listed_host_bytes(const DirListing* listing) {
    return as_listing(listing)->host_bytes();
}

ListedName listed_at(const DirListing* listing, size_t i) {
    Listing& l = *as_listing(listing);
    return name_at(l, l.in_order(i));
}

ListingId listing_id(const DirListing* listing) {
    const Listing* l = as_listing(listing);
    return {l->dev, l->ino, l->stamp, l->followed};
}

uint64_t followed_stamp(dev_t dev, ino_t ino) {
    Cached* c = find_cached(dev, ino);
    return c && c->watch >= 0 ? c->listing->stamp : 0;
}

void clear_dir_cache() {
    forget_walks(); // every walk kept was checked against these listings
    while (!cache.empty())
        drop(cache.size() - 1);
    transient.reset();
    // The notice queue itself stays (closing one waits for the kernel to retire its
    // watches); notices of the watches just removed concern no listing and are passed over.
}

void invalidate_dir_cache(int dir_fd) {
    // A followed listing learns of the change from its notice, which the change queued before
    // its system call returned; its signal may still be on its way to another thread, so the
    // next look at the listings reads the queue whatever the signal has said.
    notices_waiting = 1;
    // With no other kind kept there is nothing to forget, and the directory need not be
    // examined.
    if (std::none_of(cache.begin(), cache.end(), [](const Cached& c) { return c.watch < 0; }))
        return;
    struct stat st;
    if (fstat(dir_fd, &st) != 0)
        return;
    Cached* c = find_cached(st.st_dev, st.st_ino);
    if (c && c->watch < 0)
        drop(static_cast<size_t>(c - cache.data()));
}

void name_cache_set_notices(bool on) {
    notices_wanted = on;
    clear_dir_cache();
}

void name_cache_set_settle_ns(long long ns_) {
    settle_ns = ns_ < 0 ? DEFAULT_SETTLE_NS : ns_;
}

void name_cache_set_clock(void (*clock)(timespec* out)) {
    clock_now = clock;
}

unsigned long long name_cache_reads() {
    return full_reads;
}
