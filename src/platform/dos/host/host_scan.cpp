// The whole-directory scan of host-directory drives: one pass over the directory's listing,
// each entry with its host name, device and inode; and the check that a listed host name still
// leads to the entry the scan found.
#include "platform/dos/dos_time.h"
#include "platform/dos/host/host_entry.h"
#include "platform/dos/host/host_ops.h"
#include "platform/dos/host/name_cache.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
int deliver_host(void* context, const HostHit& hit) {
    const DosScanSink& sink = *static_cast<DosScanSink*>(context);
    DosScanEntry e{};
    e.attribute = hit.facts.attribute;
    pack_dos_time(hit.facts.mtime, &e.time, &e.date);
    e.size = hit.facts.size;
    std::strncpy(e.name, hit.dos, sizeof e.name - 1);
    e.host = hit.host.data();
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

// The listed entry of the host name of `id` (its DOS name may have changed since it was
// listed).
bool find_host(const DirListing* listing, const DosEntryId& id, ListedName* out) {
    return find_listed_host(listing, id.host, out);
}

} // namespace

int host_scan(const DosPathText& text, const char templ[11], uint16_t mask,
              const DosScanSink& sink) {
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, text.comps.size() - 1, &dir) != 0)
        return -1;
    DosScanSink to = sink;
    int rc = host_search_walk(dir, templ, mask, deliver_host, &to, announce);
    close_host_dir(&dir);
    return rc;
}

int host_listed_name(const DosEntryId& id, char out[DOS_NAME_BYTES]) {
    UniqueFd dir(open_drive_current_dir(-1));
    struct stat st;
    if (dir.get() < 0 || fstatat(dir.get(), id.host, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        fold_device(st.st_dev) != id.device || st.st_ino != id.inode)
        return -1;
    if (std::strcmp(id.host, ".") == 0 || std::strcmp(id.host, "..") == 0) {
        copy_dos_name(id.host, out);
        return 0;
    }
    const DirListing* listing = directory_listing(dir.get());
    ListedName n;
    if (!listing || !find_host(listing, id, &n))
        return -1;
    copy_dos_name(n.dos, out);
    return 0;
}
