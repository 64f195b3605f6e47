// The whole-directory scan and the check that a listed entry is still the one its name leads
// to. A host drive is scanned in one pass over its directory's listing, each entry with its
// device and inode; a drive of another kind through its own search, each entry with the
// identity its kind gives.
#include "platform/dos/dos_scan.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drive_kind.h"
#include "platform/dos/host_entry.h"
#include "platform/dos/host_ops.h"
#include "platform/dos/name_cache.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {
constexpr uint64_t HOST_KIND_TAG = 1; // as host_identity gives it

// A kind's identity of a file as the device and inode of a listed entry: those of a host
// entry are its device and inode themselves; another kind's are told apart by its tag.
void identity_fields(const FileIdentity& id, uint32_t* device, uint64_t* inode) {
    *device =
        fold_device(id.a) ^ static_cast<uint32_t>((id.kind_tag - HOST_KIND_TAG) * 0x9E3779B9u);
    *inode = id.b;
}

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

int scan_host(const DosPathText& text, const char templ[11], uint16_t mask,
              const DosScanSink& sink) {
    HostDir dir;
    if (walk_dos_dirs(text.drive, text.comps, text.comps.size() - 1, &dir) != 0)
        return -1;
    DosScanSink to = sink;
    int rc = host_search_walk(dir, templ, mask, deliver_host, &to, announce);
    close_host_dir(&dir);
    return rc;
}

// A drive of another kind: the entries find first and find next give (which a drive opened
// from a file begins with "." and ".." at its root), each with its kind's identity. The host
// name of such an entry is its DOS name.
int scan_by_search(const char* pattern, uint16_t mask, const DosScanSink& sink) {
    std::vector<DosSearchRecord> found;
    DosSearchRecord rec;
    size_t host_bytes = 0;
    for (int r = dos_find_first(pattern, mask, &rec); r == 0; r = dos_find_next(&rec)) {
        found.push_back(rec);
        host_bytes += std::strlen(rec.name) + 1;
    }
    if (sink.begin(sink.context, found.size(), host_bytes) != 0)
        return -2;
    const char* last = std::strrchr(pattern, '\\');
    const char* colon = std::strchr(pattern, ':');
    size_t dir_length = last    ? static_cast<size_t>(last - pattern) + 1
                        : colon ? static_cast<size_t>(colon - pattern) + 1
                                : 0;
    const DriveKind* kind = drive_kind(drive_of_path(pattern));
    for (const DosSearchRecord& f : found) {
        DosScanEntry e{};
        e.attribute = f.attribute;
        e.time = f.time;
        e.date = f.date;
        e.size = f.size;
        std::memcpy(e.name, f.name, sizeof e.name);
        e.host = e.name;
        e.host_len = std::strlen(e.name);
        std::string path = std::string(pattern, dir_length) + e.name;
        FileIdentity id{};
        if (kind && kind->identity(path.c_str(), &id) == 0)
            identity_fields(id, &e.device, &e.inode);
        if (sink.entry(sink.context, e) != 0)
            return -2;
    }
    return 0;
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
} // namespace

int dos_scan_dir(const char* pattern, uint16_t attr_mask, const DosScanSink& sink) {
    DosPathText text;
    char templ[11];
    if (parse_dos_path(pattern, &text) != 0 || text.comps.empty() ||
        !search_pattern_template(text.comps.back().dos, templ))
        return -1;
    const DriveKind* kind = drive_kind(text.drive);
    if (!kind)
        return -1;
    if (kind == &HOST_DRIVE_KIND)
        return scan_host(text, templ, attr_mask, sink);
    return scan_by_search(pattern, attr_mask, sink);
}

// On a drive of another kind the listed name still names the entry when its kind gives the
// same identity for it.
int dos_listed_name(const DosEntryId& id, char out[DOS_NAME_BYTES]) {
    const DriveKind* kind = drive_kind(drive_of_path(""));
    if (kind == &HOST_DRIVE_KIND)
        return host_listed_name(id, out);
    FileIdentity now{};
    uint32_t device = 0;
    uint64_t inode = 0;
    if (!kind || kind->identity(id.name, &now) != 0)
        return -1;
    identity_fields(now, &device, &inode);
    if (device != id.device || inode != id.inode)
        return -1;
    copy_dos_name(id.name, out);
    return 0;
}
