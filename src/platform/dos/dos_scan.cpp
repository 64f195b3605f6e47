// The whole-directory scan and the check that a listed entry is still the one its name leads
// to. A kind may scan its own way (a host directory in one pass over its listing, each entry
// with its device and inode); any other drive is scanned through its own search, each entry
// with the identity its kind gives.
#include "platform/dos/dos_scan.h"
#include "platform/dos/dir_search.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path_text.h"
#include "platform/dos/drive_kind.h"

#include <algorithm>
#include <cstdio>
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

void copy_dos_name(const char* name, char out[DOS_NAME_BYTES]) {
    std::snprintf(out, DOS_NAME_BYTES, "%s", name);
}

bool is_dot_entry(const DosFound& f) {
    return std::strcmp(f.name, ".") == 0 || std::strcmp(f.name, "..") == 0;
}

// The order of the listing: by folded DOS names, as a host directory's listing is.
bool folded_less(const DosFound& a, const DosFound& b) {
    char x[DOS_NAME_BYTES], y[DOS_NAME_BYTES];
    copy_dos_name(a.name, x);
    copy_dos_name(b.name, y);
    fold_dos_key(x, std::strlen(x));
    fold_dos_key(y, std::strlen(y));
    int c = std::strcmp(x, y);
    return c != 0 ? c < 0 : std::strcmp(a.name, b.name) < 0;
}

// A drive of another kind: the entries its search gives (which a drive opened from a file
// begins with "." and ".." at its root), each with its kind's identity, "." and ".." first and
// the others by their folded DOS names (a disk image hands them out in the order of its
// directory slots). The host name of such an entry is its long name where the kind gives one
// (a VFAT long name, the name an archive stores), else its DOS name.
int scan_by_search(const char* pattern, uint16_t mask, const DosScanSink& sink) {
    std::vector<DosFound> found;
    if (search_entries(pattern, mask, &found) != 0)
        found.clear();
    size_t host_bytes = 0;
    for (const DosFound& f : found)
        host_bytes += (f.long_name.empty() ? std::strlen(f.name) : f.long_name.size()) + 1;
    auto others = std::stable_partition(found.begin(), found.end(), is_dot_entry);
    std::sort(others, found.end(), folded_less);
    if (sink.begin(sink.context, found.size(), host_bytes) != 0)
        return -2;
    const char* last = std::strrchr(pattern, '\\');
    const char* colon = std::strchr(pattern, ':');
    size_t dir_length = last    ? static_cast<size_t>(last - pattern) + 1
                        : colon ? static_cast<size_t>(colon - pattern) + 1
                                : 0;
    const DriveKind* kind = drive_kind(drive_of_path(pattern));
    for (const DosFound& f : found) {
        DosScanEntry e{};
        e.attribute = f.attribute;
        e.time = f.time;
        e.date = f.date;
        e.size = f.size;
        copy_dos_name(f.name, e.name);
        e.host = f.long_name.empty() ? e.name : f.long_name.c_str();
        e.host_len = std::strlen(e.host);
        std::string path = std::string(pattern, dir_length) + e.name;
        FileIdentity id{};
        if (kind && kind->identity(path.c_str(), &id) == 0)
            identity_fields(id, &e.device, &e.inode);
        if (sink.entry(sink.context, e) != 0)
            return -2;
    }
    return 0;
}

} // namespace

uint32_t fold_device(uint64_t device) {
    return static_cast<uint32_t>(device ^ (device >> 32));
}

int dos_scan_dir(const char* pattern, uint16_t attr_mask, const DosScanSink& sink) {
    DosPathText text;
    char templ[11];
    if (parse_dos_path(pattern, &text) != 0 || text.comps.empty() ||
        !search_pattern_template(text.comps.back().dos, templ))
        return -1;
    const DriveKind* kind = drive_kind(text.drive);
    if (!kind)
        return -1;
    if (kind->scan)
        return kind->scan(text, templ, attr_mask, sink);
    return scan_by_search(pattern, attr_mask, sink);
}

// On a drive of another kind the listed name still names the entry when its kind gives the
// same identity for it.
int dos_listed_name(const DosEntryId& id, char out[DOS_NAME_BYTES]) {
    const DriveKind* kind = drive_kind(drive_of_path(""));
    if (kind && kind->listed_name)
        return kind->listed_name(id, out);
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
