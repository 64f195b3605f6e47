// The whole-directory scan, the check that a listed entry is still the one its name leads
// to, and the count of the changes that the services make.
#include "platform/dos/dos_scan.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/name_cache.h"
#include "platform/dos/search_match.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
uint32_t change_count;

int deliver(void* context, const SearchHit& hit) {
    const DosScanSink& sink = *static_cast<DosScanSink*>(context);
    DosScanEntry e{};
    e.attribute = hit.facts.attribute;
    pack_dos_time(hit.facts.mtime, &e.time, &e.date);
    e.size = hit.facts.size;
    std::strncpy(e.name, hit.dos, sizeof e.name - 1);
    e.host = hit.host.c_str();
    e.host_len = hit.host.size();
    e.device = hit.facts.device;
    e.inode = hit.facts.inode;
    return sink.entry(sink.context, e) == 0 ? 0 : -2;
}

// "." and ".." come on top of the listing, with three bytes of host names between them.
int announce(void* context, size_t names, size_t host_bytes) {
    const DosScanSink& sink = *static_cast<DosScanSink*>(context);
    return sink.begin(sink.context, names + 2, host_bytes + 5) == 0 ? 0 : -2;
}

void copy_dos_name(const char* name, char out[DOS_NAME_BYTES]) {
    std::strncpy(out, name, DOS_NAME_BYTES - 1);
    out[DOS_NAME_BYTES - 1] = '\0';
}

// The listed entry of the host name `host`: first where the name it was listed by would stand,
// else anywhere (its DOS name may have changed since).
const ListedName* find_host(const DirListing& listing, const DosEntryId& id) {
    const ListedName* n = find_listed(listing, id.name);
    if (n && n->host == id.host)
        return n;
    for (const auto& other : listing.names)
        if (other.host == id.host)
            return &other;
    return nullptr;
}
} // namespace

int dos_scan_dir(const char* pattern, uint16_t attr_mask, const DosScanSink& sink) {
    char templ[11];
    HostDir dir;
    if (open_search(pattern, &dir, templ) != 0)
        return -1;
    DosScanSink to = sink;
    int rc = search_dir(dir, templ, attr_mask, deliver, &to, announce);
    close_host_dir(&dir);
    return rc;
}

int dos_listed_name(const DosEntryId& id, char out[DOS_NAME_BYTES]) {
    UniqueFd dir(open_drive_current_dir(-1));
    struct stat st;
    if (dir.get() < 0 || fstatat(dir.get(), id.host, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        fold_device(st.st_dev) != id.device || st.st_ino != id.inode)
        return -1;
    if (std::strcmp(id.host, ".") == 0 || std::strcmp(id.host, "..") == 0) {
        copy_dos_name(id.host, out);
        return 0;
    }
    auto listing = directory_listing(dir.get());
    const ListedName* n = listing ? find_host(*listing, id) : nullptr;
    if (!n)
        return -1;
    copy_dos_name(n->dos, out);
    return 0;
}

uint32_t dos_change_count() {
    return change_count;
}

void note_dir_change(int dir_fd) {
    ++change_count;
    invalidate_dir_cache(dir_fd);
}
