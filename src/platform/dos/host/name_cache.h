#pragma once
// Inside the host-directory kind: the entries of host directories with their DOS names, read once
// and kept while jd works in them.
//
// A kept listing follows its directory's change notices (inotify): every entry made, removed
// or renamed there, by jd or by anyone else, is applied to the listing in place, so acting on
// one entry costs the same in a directory of ten entries as in one of a hundred thousand.
// Where the file system gives no such notices (network and user-space file systems, or when
// the host refuses a watch), a listing is kept only once the directory has been unchanged
// for a settle window, is read again whenever the directory's times change, and is forgotten
// when jd changes the directory itself.
//
// Whatever the history, a listing equals a fresh reading of the same set of host names.
//
// The listings are one thread's: the notices are signalled (SIGURG) to the thread that first
// follows a directory, the main flow, and to no other.
#include "platform/dos/name_set.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <sys/types.h>

struct DirListing;

// The listing of the directory `dir_fd` (any descriptor of it, O_PATH included); nullptr
// when it cannot be read. The listing and every name taken from it stay valid until the next
// call of a function of this header.
const DirListing* directory_listing(int dir_fd);

// The same for a descriptor whose directory is known to be (dev, ino): a followed listing is
// handed out without examining the directory again.
const DirListing* known_listing(int dir_fd, dev_t dev, ino_t ino);

// The entry whose DOS name equals `dos_name` without ASCII case, or whose host name is
// `host`. false when there is none.
bool find_listed(const DirListing* listing, std::string_view dos_name, ListedName* out);
bool find_listed_host(const DirListing* listing, std::string_view host, ListedName* out);

// The entries in the order of their folded DOS names: listed_count of them, listed_at(0 ..).
// Their host names end in a zero byte, which listed_host_bytes counts with them.
size_t listed_count(const DirListing* listing);
ListedName listed_at(const DirListing* listing, size_t i);
size_t listed_host_bytes(const DirListing* listing);

// Which directory a listing is of, and whether it follows the directory's notices. `stamp`
// changes with every change to the listing and is never used twice.
struct ListingId {
    dev_t dev;
    ino_t ino;
    uint64_t stamp;
    bool followed;
};
ListingId listing_id(const DirListing* listing);

// Applies the notices that arrived since the last call to the listings they concern.
void take_dir_notices();
// The stamp of the kept, followed listing of the directory (dev, ino) as it stands after the
// last take_dir_notices(); 0 when no such listing is kept.
uint64_t followed_stamp(dev_t dev, ino_t ino);

// Forgets what the cache knows of the directory `dir_fd`, after a service changed it.
void invalidate_dir_cache(int dir_fd);

// Forgets every kept listing, and every walk kept through them (start-up).
void clear_dir_cache();

// Test switches: whether listings may follow notices (on by default), the settle window of
// the listings that do not (2 s by default), the clock it is measured on (the real-time
// clock by default; nullptr restores it), and how many times a directory was read in full.
void name_cache_set_notices(bool on);
void name_cache_set_settle_ns(long long ns);
void name_cache_set_clock(void (*now)(timespec* out));
unsigned long long name_cache_reads();
