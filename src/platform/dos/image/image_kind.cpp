// The disk-image kind of drive: a FAT12 or FAT16 volume inside a floppy or hard-disk image
// file, read and written in place (image_state.cpp keeps each volume's state and notices a
// change from outside before each use). Names are the stored 8.3 names (Shift-JIS), aliases
// only for names that clash. Writes go in the order that leaves at worst lost clusters: data
// into free clusters, then the chain in every FAT copy, then the directory entry; a replaced
// file's old chain is freed last, and an entry is removed before its chain is freed. Each step
// reaches the disk (fat_sync) before the next one is written, since the kernel writes back in
// an order of its own; one sync per step, never one per sector. A directory that grows gets its
// new cluster's end mark in one step and the link to it in the next, so that no moment leaves
// a directory's chain running into a free cluster. Copies and new directories hold their FAT
// entries, directory slots, links and frees back while a command runs (fat_hold_*), so that the
// steps are those of the whole command, landed when it ends (image_land); deletes and renames
// land what is held first and then go their own steps.
#include "platform/dos/image/image_kind.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/drives.h"
#include "platform/dos/image/fat_names.h"
#include "platform/dos/image/fat_volume.h"
#include "platform/dos/image/image_state.h"
#include "platform/dos/le_bytes.h"
#include "platform/dos/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uint8_t DELETED = 0xE5;
constexpr uint64_t IMAGE_KIND_TAG = 2;

// The volume of `drive`, looked at first (image_look, in full when `full`): nullptr, with the
// reason set, when the drive shows none or its volume can no longer be read.
ImageVolume* looked(int drive, bool full) {
    ImageVolume* v = image_volume(drive);
    if (!v) {
        dos_set_error(DOS_ERR_NOT_READY);
        return nullptr;
    }
    image_look(*v, full);
    if (!v->usable) {
        dos_set_error(DOS_ERR_DAMAGED);
        return nullptr;
    }
    return v;
}

// The same for a service of a command, which a volume changed from outside refuses. A service
// that writes looks at the file in full first.
ImageVolume* commanded(int drive, bool full) {
    ImageVolume* v = looked(drive, full);
    if (v && v->refusing) {
        dos_set_error(DOS_ERR_CHANGED_OUTSIDE);
        return nullptr;
    }
    return v;
}

// A path resolved on an image drive: the directory that holds its last component, that
// directory's slots and, when the entry exists, its index among them.
struct ImagePath {
    ImageVolume* img = nullptr;
    int drive = -1;
    bool root = false;          // the path names the root itself
    uint32_t dir = 0;           // first cluster of the holding directory (0: the root)
    std::vector<uint32_t> way;  // first clusters of the directories on the way
    std::vector<DirSlot> slots; // of the holding directory
    long index = -1;            // of the entry in `slots`; -1 when there is none
    std::string last;           // the last component as typed
};

uint8_t upper(uint8_t b) {
    return b >= 'a' && b <= 'z' ? static_cast<uint8_t>(b - 32) : b;
}

// A typed name as the 11 bytes it is compared by: base and extension space-filled, ASCII
// letters in upper case. false when it has no such form (more than one dot, a part too long).
bool compare_form(const std::string& typed, uint8_t out[11]) {
    std::memset(out, ' ', 11);
    size_t pos = 0, limit = 8;
    for (size_t i = 0; i < typed.size(); ++i) {
        const auto b = static_cast<uint8_t>(typed[i]);
        if (b == '.' && limit == 8 && i > 0) {
            pos = 8, limit = 11;
            continue;
        }
        if (pos >= limit)
            return false;
        out[pos++] = upper(b);
        if (is_dos_lead_byte(b) && i + 1 < typed.size()) {
            if (pos >= limit)
                return false;
            out[pos++] = static_cast<uint8_t>(typed[++i]);
        }
    }
    return true;
}

// The stored name equals the compared form, ASCII letters without case and second bytes of
// double-byte characters exactly.
bool stored_equal(const uint8_t* raw, const uint8_t want[11]) {
    for (int i = 0; i < 11; ++i) {
        const uint8_t b = i == 0 && raw[0] == 0x05 ? 0xE5 : raw[i]; // 0x05 stands for 0xE5
        if (is_dos_lead_byte(b) && i + 1 < 11) {
            if (b != want[i] || raw[i + 1] != want[i + 1])
                return false;
            ++i;
        } else if (upper(b) != want[i]) {
            return false;
        }
    }
    return true;
}

bool names_equal(const uint8_t* raw, const std::string& typed) {
    char name[DOS_NAME_BYTES];
    fat_entry_name(raw, name);
    return dos_key(name, std::strlen(name)) == dos_key(typed.data(), typed.size());
}

// The index of the listed entry named `name` among `slots`, -1 when none. A name is the one
// the search lists (fat_listed_names): the first slot whose stored name it is keeps that name,
// so a match of the stored bytes is found first; the later slots of a clash are found by
// their aliases, which always hold a "~". A name with no 8.3 form is compared as the search
// lists names.
long find_slot(const std::vector<DirSlot>& slots, const std::string& name) {
    if (has_wildcard(name))
        return -1;
    uint8_t want[11];
    const bool fast = compare_form(name, want);
    for (size_t i = 0; i < slots.size(); ++i) {
        const uint8_t* raw = slots[i].raw;
        if (slot_is_end(raw))
            break;
        if (slot_is_listed(raw) && !slot_is_dot(raw) &&
            (fast ? stored_equal(raw, want) : names_equal(raw, name)))
            return static_cast<long>(i);
    }
    if (name.find('~') == std::string::npos)
        return -1;
    const std::string key = dos_key(name.data(), name.size());
    const std::vector<std::string> listed = fat_listed_names(slots);
    for (size_t i = 0; i < listed.size(); ++i)
        if (!listed[i].empty() && dos_key(listed[i].data(), listed[i].size()) == key)
            return static_cast<long>(i);
    return -1;
}

// Walks `comps[0 .. count)` from the root: each must be a directory. Its first cluster, and
// the canonical components and clusters of the way when asked for. 0 or -1.
int walk(ImageVolume& img, const std::vector<DosComp>& comps, size_t count, uint32_t* dir,
         std::vector<DosComp>* canonical, std::vector<uint32_t>* way) {
    uint32_t at = 0;
    if (canonical)
        canonical->clear();
    if (way)
        way->assign(1, 0);
    for (size_t i = 0; i < count; ++i) {
        const std::vector<DirSlot>* kept = fat_dir_slots(img.vol, at);
        if (!kept)
            return -1;
        const std::vector<DirSlot>& slots = *kept;
        const long k = find_slot(slots, comps[i].dos);
        if (k < 0 || !dos_is_directory(slots[k].raw[11]) ||
            !fat_valid_cluster(img.vol, slot_cluster(slots[k].raw)))
            return -1;
        at = slot_cluster(slots[k].raw);
        if (canonical) {
            // The way there, each directory with its VFAT long name where it has one (what
            // the real path of a file shows).
            // A directory found by its alias (a stored name that clashes) keeps the alias.
            char name[DOS_NAME_BYTES];
            fat_entry_name(slots[k].raw, name);
            std::string listed = name;
            if (comps[i].dos.find('~') != std::string::npos) {
                const std::string alias = fat_listed_names(slots)[static_cast<size_t>(k)];
                listed = alias.empty() ? listed : alias;
            }
            std::string long_name;
            fat_long_name(slots, static_cast<size_t>(k), &long_name);
            canonical->push_back({listed, long_name});
        }
        if (way)
            way->push_back(at);
    }
    *dir = at;
    return 0;
}

// Resolves `path` on its drive, for a service that only looks, or for one of a command that
// reads or writes (refused while the volume changed from outside). 0 or -1.
enum class Use { look, read, write };
int resolve(const char* path, ImagePath* out, Use use) {
    DosPathText text;
    if (parse_dos_path(path, &text) != 0)
        return -1;
    out->drive = text.drive;
    out->img =
        use == Use::look ? looked(text.drive, false) : commanded(text.drive, use == Use::write);
    if (!out->img)
        return -1;
    if (text.comps.empty()) {
        out->root = true;
        out->way.assign(1, 0);
        return 0;
    }
    if (walk(*out->img, text.comps, text.comps.size() - 1, &out->dir, nullptr, &out->way) != 0 ||
        fat_read_dir(out->img->vol, out->dir, &out->slots) != 0)
        return -1;
    out->last = text.comps.back().dos;
    out->index = find_slot(out->slots, out->last);
    return 0;
}

const uint8_t* entry_of(const ImagePath& p) {
    return p.slots[static_cast<size_t>(p.index)].raw;
}

void stamp_now(uint8_t* raw) {
    uint16_t time, date;
    pack_dos_time(std::time(nullptr), &time, &date);
    put_le16(raw + 22, time);
    put_le16(raw + 24, date);
}

// A new entry's slot: the stored name, attribute, the time of now, first cluster and size.
void new_entry(uint8_t* raw, const uint8_t name[11], uint8_t attribute, uint32_t cluster,
               uint32_t size) {
    std::memset(raw, 0, FAT_SLOT_BYTES);
    std::memcpy(raw, name, 11);
    raw[11] = attribute;
    stamp_now(raw);
    put_le16(raw + 26, cluster);
    put_le32(raw + 28, size);
}

int write_slot(FatVolume& v, uint64_t offset, const uint8_t* raw) {
    return fat_write(v, offset, raw, FAT_SLOT_BYTES);
}

// Marks the long-name slots of `slots[index]` free.
int remove_long_name(FatVolume& v, const std::vector<DirSlot>& slots, size_t index) {
    const uint8_t deleted = DELETED;
    for (size_t k : fat_long_name_slots(slots, index))
        if (fat_write(v, slots[k].offset, &deleted, 1) != 0)
            return -1;
    return 0;
}

// Marks the entry and its long-name slots free, the entry itself first, so that a long name
// never stays without its entry's name check failing. The caller syncs.
int remove_slots(FatVolume& v, const std::vector<DirSlot>& slots, size_t index) {
    const uint8_t deleted = DELETED;
    if (fat_write(v, slots[index].offset, &deleted, 1) != 0)
        return -1;
    return remove_long_name(v, slots, index);
}

// Frees a chain in the FAT (every copy), the last step of a change: synced. Only clusters the
// chain really holds are freed.
int free_chain(FatVolume& v, uint32_t first) {
    std::vector<uint32_t> chain;
    fat_chain(v, first, &chain);
    for (uint32_t c : chain)
        fat_set(v, c, 0);
    return fat_flush(v) == 0 && fat_sync(v) == 0 ? 0 : -1;
}

// Writes the FAT entries set in memory and syncs: one step.
int flush_step(FatVolume& v) {
    return fat_flush(v) == 0 && fat_sync(v) == 0 ? 0 : -1;
}

// Links `chain` in the FAT in memory, the last cluster marked as the end.
void link_chain(FatVolume& v, const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i)
        fat_set(v, chain[i], i + 1 < chain.size() ? chain[i + 1] : fat_end_mark(v));
}

// A directory's new cluster is written as data are: no directory leads to it yet.
int zero_cluster(FatVolume& v, uint32_t c) {
    std::vector<uint8_t> zeros(v.cluster_bytes, 0);
    return fat_write_data(v, fat_cluster_offset(v, c), zeros.data(), zeros.size());
}

// A directory's new cluster, and the cluster of the directory that it is to follow.
struct Growth {
    uint32_t cluster = 0; // 0: the directory did not grow
    uint32_t after = 0;
};

// A free slot in the directory `dir` for a new entry: its offset. A subdirectory that is full
// grows by a zeroed cluster whose end mark is set in the FAT in memory (written by the
// caller's flush, before the entry); link_growth then links it to the directory. Up to the
// largest size a directory has; the root cannot grow. 0, or -1 with the reason (a directory
// that cannot grow, a volume without a free cluster); `grown` then holds nothing.
int free_slot(FatVolume& v, uint32_t dir, const std::vector<DirSlot>& slots, uint64_t* offset,
              Growth* grown) {
    *grown = Growth{};
    for (size_t i = 0; i < slots.size(); ++i) {
        if (!slot_is_free(slots[i].raw))
            continue;
        // The end mark moves one slot on, so that nothing stored past it comes to light. That
        // byte lies past the end mark still on the disk: it is written at once.
        const uint8_t end = 0;
        if (slot_is_end(slots[i].raw) && i + 1 < slots.size() && !slot_is_end(slots[i + 1].raw) &&
            fat_write_hidden_slot(v, dir, slots[i + 1].offset, &end, 1) != 0)
            return -1;
        *offset = slots[i].offset;
        return 0;
    }
    std::vector<uint32_t> chain;
    if (dir == 0 || fat_chain(v, dir, &chain) != 0 || chain.empty() ||
        (chain.size() + 1) * v.cluster_bytes > FAT_DIR_MAX_BYTES)
        return dos_fail(DOS_ERR_DIR_FULL);
    const uint32_t c = fat_take_free(v);
    if (c == 0)
        return dos_fail(DOS_ERR_DISK_FULL);
    if (zero_cluster(v, c) != 0) {
        fat_release(v, c);
        return -1;
    }
    fat_set(v, c, fat_end_mark(v));
    *grown = {c, chain.back()};
    *offset = fat_cluster_offset(v, c);
    return 0;
}

// After the step that wrote a grown cluster's end mark: the directory's chain takes it, in a
// step of its own. 0 or -1.
int link_growth(FatVolume& v, const Growth& grown) {
    if (grown.cluster == 0)
        return 0;
    fat_set(v, grown.after, grown.cluster);
    return flush_step(v);
}

bool writable(const ImageVolume& img, int drive) {
    return img.usable && !img.vol.damaged && !img.refusing && !drive_read_only(drive);
}

// Past this many slots, links and frees held back, a command lands what it holds before it
// goes on (the memory a long command holds stays bounded).
constexpr size_t HELD_BOUND = 4096;

// After a change held back: outside a command, or past the bound, it lands now. 0 or -1.
int held_step(ImageVolume& img) {
    image_writing(img);
    if (image_in_command() && fat_held_count(img.vol) < HELD_BOUND)
        return 0;
    return image_land(img);
}

// A free cluster, marked held; when the volume has none but frees are held back, they land
// first. 0 when the volume is full.
uint32_t take_cluster(ImageVolume& img) {
    const uint32_t c = fat_take_free(img.vol);
    if (c != 0 || img.vol.held_frees.empty() || image_land(img) != 0)
        return c;
    return fat_take_free(img.vol);
}

// The cluster of the current directory of `drive`; -1 when it cannot be reached.
long current_dir_cluster(int drive) {
    ImageVolume* img = looked(drive, false);
    uint32_t dir;
    const auto& cwd = drive_cwd(drive);
    if (!img || walk(*img, cwd, cwd.size(), &dir, nullptr, nullptr) != 0)
        return -1;
    return dir;
}

// Open files. A file opened before its volume was read again (changed from outside) is no
// longer read or written: its clusters may belong to other files now.
struct ImageFile : DosStream {
    int image = -1;          // the drive
    uint32_t generation = 0; // of its volume when it was opened
    OpenMode mode = OpenMode::read;
    bool exists = false;      // the entry was there when the file was opened
    uint32_t dir = 0;         // the directory that holds (or will hold) the entry
    uint64_t slot_offset = 0; // the entry's slot, when it exists
    uint8_t entry[FAT_SLOT_BYTES] = {};
    std::vector<uint32_t> chain; // reading: the file's clusters; writing: the new ones
    uint64_t size = 0;           // reading: bytes to read; writing: bytes written
    uint64_t pos = 0;
    bool timed = false; // writing: the entry takes `time` and `date`, not the time of the commit
    uint16_t time = 0, date = 0;
};

ImageFile* image_file(DosStream* s) {
    return static_cast<ImageFile*>(s);
}

bool is_writing(const ImageFile& f) {
    return f.mode == OpenMode::create || f.mode == OpenMode::replace;
}

// The volume of an open file, while it is the one the file was opened on; otherwise nullptr,
// the file failed with the reason. `look` first looks at the file (image_look).
ImageVolume* volume_of(ImageFile& f, bool look) {
    ImageVolume* v = image_volume(f.image);
    if (v && look)
        image_look(*v, false);
    if (v && v->usable && v->generation == f.generation)
        return v;
    f.failed = true;
    dos_set_error(DOS_ERR_CHANGED_OUTSIDE);
    return nullptr;
}

void release_new_chain(ImageFile& f) {
    ImageVolume* img = image_volume(f.image);
    if (img && img->generation == f.generation)
        for (uint32_t c : f.chain)
            fat_release(img->vol, c);
    f.chain.clear();
}

// Reads or writes `n` bytes at the file position through the chain, a run of adjacent
// clusters at a time.
template <typename Io>
size_t move_bytes(ImageFile& f, const FatVolume& v, size_t n, Io io) {
    size_t done = 0;
    while (done < n) {
        const uint64_t at = f.pos + done;
        const size_t k = static_cast<size_t>(at / v.cluster_bytes);
        if (k >= f.chain.size())
            break;
        size_t run = 1;
        while (k + run < f.chain.size() && f.chain[k + run] == f.chain[k] + run)
            ++run;
        const uint64_t within = at % v.cluster_bytes;
        const size_t part = static_cast<size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(run) * v.cluster_bytes - within, n - done));
        if (io(fat_cluster_offset(v, f.chain[k]) + within, done, part) != 0) {
            f.failed = true;
            break;
        }
        done += part;
    }
    f.pos += done;
    return done;
}

// Finishes a written file: its chain set in the FAT, its entry and the free of a replaced
// file's old chain held back, to land with the rest of the command (held_step). 0 or -1; the
// volume is unchanged on a failure.
int finish(ImageFile& f) {
    if (f.failed || f.size > 0xFFFFFFFFull)
        return -1;
    ImageVolume* img = volume_of(f, true);
    if (!img || !writable(*img, f.image))
        return dos_fail(img && img->refusing ? DOS_ERR_CHANGED_OUTSIDE : DOS_ERR_WRITE_PROTECT);
    FatVolume& v = img->vol;
    std::vector<DirSlot> slots;
    if (fat_read_dir(v, f.dir, &slots) != 0)
        return -1;
    // The entry as it stands now: the same slot holding the same name, or still no entry.
    uint64_t offset = f.slot_offset;
    Growth grown;
    char name[DOS_NAME_BYTES];
    fat_entry_name(f.entry, name);
    if (f.exists) {
        auto same = std::find_if(slots.begin(), slots.end(),
                                 [&](const DirSlot& s) { return s.offset == f.slot_offset; });
        if (same == slots.end() || std::memcmp(same->raw, f.entry, 11) != 0 ||
            slot_cluster(same->raw) != slot_cluster(f.entry))
            return dos_fail(DOS_ERR_CHANGED);
    } else if (find_slot(slots, name) >= 0) {
        return dos_fail(DOS_ERR_FILE_EXISTS);
    } else if (free_slot(v, f.dir, slots, &offset, &grown) != 0) {
        return -1;
    }
    uint8_t raw[FAT_SLOT_BYTES];
    std::memcpy(raw, f.entry, sizeof raw);
    raw[11] = static_cast<uint8_t>((raw[11] & ~DOS_ATTR_DIRECTORY) | DOS_ATTR_ARCHIVE);
    stamp_now(raw);
    if (f.timed) {
        put_le16(raw + 22, f.time);
        put_le16(raw + 24, f.date);
    }
    put_le16(raw + 20, 0);
    put_le16(raw + 26, f.chain.empty() ? 0 : f.chain[0]);
    put_le32(raw + 28, static_cast<uint32_t>(f.size));
    const uint32_t old_first = f.exists ? slot_cluster(f.entry) : 0;
    // Landing writes the data, then the chain, then the entry, then frees the old chain.
    if (fat_hold_slot(v, f.dir, offset, raw) != 0)
        return -1;
    link_chain(v, f.chain);
    if (grown.cluster) {
        fat_hold_link(v, f.dir, grown.after, grown.cluster);
        fat_release(v, grown.cluster);
    }
    release_new_chain(f);
    if (old_first)
        fat_hold_free(v, old_first);
    return held_step(*img);
}

DosStream* open_for_reading(const ImagePath& p, OpenMode mode) {
    const uint8_t* e = entry_of(p);
    if (e[11] & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME))
        return nullptr;
    // A handle for writing only ever sets the file's time, which a read-only drive refuses
    // then; a read-only file is refused here, as on every drive.
    if (mode != OpenMode::read && (e[11] & DOS_ATTR_READONLY))
        return nullptr;
    ImageFile* f = new (std::nothrow) ImageFile;
    if (!f)
        return nullptr;
    f->kind = &IMAGE_DRIVE_KIND;
    f->image = p.drive;
    f->generation = p.img->generation;
    f->mode = mode;
    f->exists = true;
    f->dir = p.dir;
    f->slot_offset = p.slots[static_cast<size_t>(p.index)].offset;
    std::memcpy(f->entry, e, FAT_SLOT_BYTES);
    fat_long_name(p.slots, static_cast<size_t>(p.index), &f->long_name);
    // A chain cut short reads as far as it goes; the size never reaches past the chain.
    fat_chain(p.img->vol, slot_cluster(e), &f->chain);
    f->size = std::min<uint64_t>(slot_size(e),
                                 static_cast<uint64_t>(f->chain.size()) * p.img->vol.cluster_bytes);
    return f;
}

DosStream* open_for_writing(const ImagePath& p, OpenMode mode) {
    uint8_t name[11];
    if (!writable(*p.img, p.drive))
        return nullptr;
    ImageFile* f = new (std::nothrow) ImageFile;
    if (!f)
        return nullptr;
    f->kind = &IMAGE_DRIVE_KIND;
    f->image = p.drive;
    f->generation = p.img->generation;
    f->mode = mode;
    f->dir = p.dir;
    if (p.index >= 0) {
        const uint8_t* e = entry_of(p);
        if (e[11] & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME | DOS_ATTR_READONLY)) {
            delete f;
            return nullptr;
        }
        f->exists = true;
        f->slot_offset = p.slots[static_cast<size_t>(p.index)].offset;
        std::memcpy(f->entry, e, FAT_SLOT_BYTES);
    } else if (fat_stored_name(p.last, name)) {
        new_entry(f->entry, name, DOS_ATTR_ARCHIVE, 0, 0);
    } else {
        delete f;
        return nullptr;
    }
    return f;
}

void destroy(ImageFile* f) {
    release_new_chain(*f);
    delete f;
}

// Kind entries.

int image_attach(int drive, const DriveSource& src, char (&why)[DRIVE_WHY_BYTES]) {
    return image_state_attach(drive, src, why);
}

void image_detach(int drive) {
    image_state_detach(drive);
}

int image_volumes(int drive) {
    return image_volume_count(drive);
}

void image_reset() {
    image_state_reset();
}

int image_search(const DosPathText& text, size_t count, const char templ[11], uint16_t mask,
                 std::vector<DosFound>* out) {
    ImageVolume* img = looked(text.drive, false);
    uint32_t dir;
    std::vector<DirSlot> slots;
    if (!img || walk(*img, text.comps, count, &dir, nullptr, nullptr) != 0 ||
        fat_read_dir(img->vol, dir, &slots) != 0)
        return -1;
    out->clear();
    const std::vector<std::string> names = fat_listed_names(slots);
    for (size_t i = 0; i < slots.size(); ++i) {
        const DirSlot& s = slots[i];
        if (slot_is_end(s.raw))
            break;
        if (!slot_is_listed(s.raw))
            continue;
        DosFound f{};
        if (slot_is_dot(s.raw))
            fat_entry_name(s.raw, f.name);
        else
            std::snprintf(f.name, sizeof f.name, "%s", names[i].c_str());
        f.attribute = s.raw[11] & 0x3F;
        if (f.name[0] == '\0' || !search_name_matches(templ, f.name) ||
            !search_mask_allows(f.attribute, mask))
            continue;
        f.time = le16(s.raw + 22);
        f.date = le16(s.raw + 24);
        f.size = dos_is_directory(f.attribute) ? 0 : slot_size(s.raw);
        fat_long_name(slots, i, &f.long_name);
        out->push_back(std::move(f));
    }
    return 0;
}

int image_walk_dir(int drive, const std::vector<DosComp>& comps, size_t count,
                   std::vector<DosComp>* found) {
    ImageVolume* img = looked(drive, false);
    uint32_t dir;
    return img ? walk(*img, comps, count, &dir, found, nullptr) : -1;
}

int image_enter_dir(int drive) {
    return current_dir_cluster(drive) >= 0 ? 0 : -1;
}

int image_disk_free(int drive, DosDiskFree* out) {
    ImageVolume* img = looked(drive, false);
    if (!img)
        return -1;
    const FatVolume& v = img->vol;
    out->total_clusters = static_cast<uint16_t>(v.clusters);
    out->avail_clusters = static_cast<uint16_t>(fat_free_clusters(v));
    out->bytes_per_sector = static_cast<uint16_t>(v.sector_bytes);
    out->sectors_per_cluster = static_cast<uint16_t>(v.sectors_per_cluster);
    return 0;
}

// The label is the volume-label entry of the root, as DIR shows it.
int image_volume_label(int drive, char out[DOS_LABEL_BYTES]) {
    ImageVolume* img = looked(drive, false);
    std::vector<DirSlot> slots;
    if (!img || fat_read_dir(img->vol, 0, &slots) != 0)
        return -1;
    for (const DirSlot& s : slots) {
        if (slot_is_end(s.raw))
            break;
        if (slot_is_free(s.raw) || slot_is_long_name(s.raw) || !(s.raw[11] & DOS_ATTR_VOLUME) ||
            (s.raw[11] & DOS_ATTR_DIRECTORY))
            continue;
        size_t n = 11;
        while (n > 0 && s.raw[n - 1] == ' ')
            --n;
        std::memcpy(out, s.raw, n);
        out[n] = '\0';
        return 0;
    }
    return -1;
}

DosStream* image_open(const char* path, OpenMode mode) {
    ImagePath p;
    if (resolve(path, &p, Use::read) != 0 || p.root)
        return nullptr;
    if (mode == OpenMode::create || mode == OpenMode::replace)
        return open_for_writing(p, mode);
    return p.index >= 0 ? open_for_reading(p, mode) : nullptr;
}

size_t image_read(DosStream* s, void* buffer, size_t n) {
    ImageFile* f = image_file(s);
    if (is_writing(*f) || f->mode == OpenMode::write || f->pos >= f->size)
        return 0;
    n = static_cast<size_t>(std::min<uint64_t>(n, f->size - f->pos));
    auto* p = static_cast<uint8_t*>(buffer);
    ImageVolume* img = volume_of(*f, true);
    if (!img)
        return 0;
    const FatVolume& v = img->vol;
    const size_t done = move_bytes(*f, v, n, [&](uint64_t offset, size_t at, size_t len) {
        return fat_read(v, offset, p + at, len);
    });
    // What the file does not hold is no data: a volume cut short says so.
    if (f->failed)
        dos_set_error(v.start + v.length > v.disk.stored ? DOS_ERR_DAMAGED : DOS_ERR_READ_FAULT);
    return done;
}

size_t image_write(DosStream* s, const void* buffer, size_t n) {
    ImageFile* f = image_file(s);
    if (!is_writing(*f) || f->failed)
        return 0;
    ImageVolume* img = volume_of(*f, true);
    if (!img)
        return 0;
    FatVolume& v = img->vol;
    // The clusters the block needs, taken before any byte is written.
    const uint64_t end = f->pos + n;
    while (static_cast<uint64_t>(f->chain.size()) * v.cluster_bytes < end) {
        const uint32_t c = take_cluster(*img);
        if (img->generation != f->generation) { // read again while landing: changed outside
            f->failed = true;
            dos_set_error(DOS_ERR_CHANGED_OUTSIDE);
            return 0;
        }
        if (c == 0) {
            f->failed = true; // the volume is full
            return 0;
        }
        f->chain.push_back(c);
    }
    const auto* p = static_cast<const uint8_t*>(buffer);
    const size_t done = move_bytes(*f, v, n, [&](uint64_t offset, size_t at, size_t len) {
        return fat_write_file_data(v, offset, p + at, len);
    });
    image_writing(*img);
    f->size = std::max(f->size, f->pos);
    return done;
}

int image_seek(DosStream* s, long offset, int whence) {
    ImageFile* f = image_file(s);
    const long long base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<long long>(f->pos)
                           : whence == SEEK_END ? static_cast<long long>(f->size)
                                                : -1;
    if (base < 0 || base + offset < 0 || base + offset > static_cast<long long>(f->size))
        return -1;
    f->pos = static_cast<uint64_t>(base + offset);
    return 0;
}

long image_tell(DosStream* s) {
    return static_cast<long>(image_file(s)->pos);
}

// "wb" files take their place when closed; replacements only at the commit.
int image_close(DosStream* s) {
    ImageFile* f = image_file(s);
    const int result = f->mode == OpenMode::create ? finish(*f) : 0;
    destroy(f);
    return result;
}

int image_commit(DosStream* s) {
    ImageFile* f = image_file(s);
    const int result = f->mode == OpenMode::replace ? finish(*f) : -1;
    destroy(f);
    return result;
}

int image_get_time(DosStream* s, uint16_t* time, uint16_t* date) {
    const ImageFile* f = image_file(s);
    if (!f->exists)
        return -1;
    *time = le16(f->entry + 22);
    *date = le16(f->entry + 24);
    return 0;
}

// Sets the time words of the entry, when its slot still holds the file opened. A file being
// written keeps them for its commit, which writes its entry whole (a replaced file's old entry
// is left as it is until then).
int image_set_time(DosStream* s, uint16_t time, uint16_t date) {
    ImageFile* f = image_file(s);
    if (is_writing(*f)) {
        if (unpack_dos_time(time, date) == -1)
            return -1;
        f->timed = true, f->time = time, f->date = date;
        return 0;
    }
    ImageVolume* img = image_volume(f->image);
    if (img)
        image_look(*img, true);
    img = volume_of(*f, false);
    if (img && image_land(*img) != 0)
        return -1;
    uint8_t raw[FAT_SLOT_BYTES];
    if (!f->exists || !img || !writable(*img, f->image) || unpack_dos_time(time, date) == -1 ||
        fat_read(img->vol, f->slot_offset, raw, sizeof raw) != 0 ||
        std::memcmp(raw, f->entry, 11) != 0 || slot_cluster(raw) != slot_cluster(f->entry))
        return -1;
    put_le16(raw + 22, time);
    put_le16(raw + 24, date);
    const int r = write_slot(img->vol, f->slot_offset, raw) == 0 ? fat_sync(img->vol) : -1;
    image_wrote(*img);
    if (r != 0)
        return -1;
    std::memcpy(f->entry, raw, sizeof raw);
    return 0;
}

int delete_entry(const ImagePath& p) {
    const uint8_t* e = entry_of(p);
    if (e[11] & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME | DOS_ATTR_READONLY))
        return -1;
    const uint32_t first = slot_cluster(e);
    if (remove_slots(p.img->vol, p.slots, static_cast<size_t>(p.index)) != 0 ||
        fat_sync(p.img->vol) != 0)
        return -1;
    return first ? free_chain(p.img->vol, first) : 0;
}

int image_delete(const char* path) {
    ImagePath p;
    if (resolve(path, &p, Use::write) != 0 || p.root || p.index < 0 || !writable(*p.img, p.drive) ||
        image_land(*p.img) != 0)
        return -1;
    const int r = delete_entry(p);
    image_wrote(*p.img);
    return r;
}

// A new directory: its cluster written at once ("." and ".." and empty slots), its end mark,
// a grown parent's link and its entry held back to land with the command.
int make_dir_at(const ImagePath& p, const uint8_t name[11]) {
    FatVolume& v = p.img->vol;
    const uint32_t c = take_cluster(*p.img);
    if (c == 0)
        return dos_fail(DOS_ERR_DISK_FULL);
    std::vector<uint8_t> data(v.cluster_bytes, 0);
    const uint8_t dot[11] = {'.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const uint8_t dotdot[11] = {'.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    new_entry(&data[0], dot, DOS_ATTR_DIRECTORY, c, 0);
    new_entry(&data[FAT_SLOT_BYTES], dotdot, DOS_ATTR_DIRECTORY, p.dir, 0);
    uint64_t offset;
    Growth grown;
    uint8_t raw[FAT_SLOT_BYTES];
    new_entry(raw, name, DOS_ATTR_DIRECTORY, c, 0);
    int result = fat_write_data(v, fat_cluster_offset(v, c), data.data(), data.size()) == 0 &&
                         free_slot(v, p.dir, p.slots, &offset, &grown) == 0 &&
                         fat_hold_slot(v, p.dir, offset, raw) == 0
                     ? 0
                     : -1;
    if (result == 0) {
        v.dir_cache.erase(c); // whatever a directory there held before was freed
        fat_set(v, c, fat_end_mark(v));
        if (grown.cluster)
            fat_hold_link(v, p.dir, grown.after, grown.cluster);
        result = held_step(*p.img);
    }
    if (grown.cluster)
        fat_release(v, grown.cluster);
    fat_release(v, c);
    return result;
}

int image_make_dir(const char* path) {
    ImagePath p;
    uint8_t name[11];
    if (resolve(path, &p, Use::write) != 0 || p.root || !writable(*p.img, p.drive))
        return -1;
    if (p.index >= 0)
        return dos_fail(DOS_ERR_FILE_EXISTS);
    if (!fat_stored_name(p.last, name))
        return dos_fail(DOS_ERR_BAD_NAME);
    return make_dir_at(p, name);
}

// Only "." and ".." and free slots.
bool dir_is_empty(FatVolume& v, uint32_t dir) {
    std::vector<DirSlot> slots;
    if (fat_read_dir(v, dir, &slots) != 0)
        return false;
    for (const DirSlot& s : slots) {
        if (slot_is_end(s.raw))
            break;
        if (!slot_is_free(s.raw) && !slot_is_dot(s.raw))
            return false;
    }
    return true;
}

int image_remove_dir(const char* path) {
    ImagePath p;
    if (resolve(path, &p, Use::write) != 0 || p.root || p.index < 0 || !writable(*p.img, p.drive) ||
        image_land(*p.img) != 0)
        return -1;
    const uint8_t* e = entry_of(p);
    const uint32_t first = slot_cluster(e);
    if (!dos_is_directory(e[11]) || !dir_is_empty(p.img->vol, first) ||
        current_dir_cluster(p.drive) == static_cast<long>(first))
        return -1;
    int r = remove_slots(p.img->vol, p.slots, static_cast<size_t>(p.index));
    if (r == 0)
        r = fat_sync(p.img->vol);
    if (r == 0)
        r = free_chain(p.img->vol, first);
    image_wrote(*p.img);
    return r;
}

// A directory moved to another parent: its ".." names the new one (0 for the root).
int repoint_parent(FatVolume& v, uint32_t dir, uint32_t parent) {
    uint8_t raw[FAT_SLOT_BYTES];
    const uint64_t offset = fat_cluster_offset(v, dir) + FAT_SLOT_BYTES;
    if (fat_read(v, offset, raw, sizeof raw) != 0 || std::memcmp(raw, "..         ", 11) != 0)
        return 0;
    put_le16(raw + 26, parent);
    return write_slot(v, offset, raw);
}

int rename_entry(const ImagePath& from, const ImagePath& to);

int image_rename(const char* old_path, const char* new_path) {
    ImagePath from, to;
    if (resolve(old_path, &from, Use::write) != 0 || resolve(new_path, &to, Use::read) != 0 ||
        from.root || to.root || from.index < 0 || from.drive != to.drive ||
        !writable(*from.img, from.drive) || image_land(*from.img) != 0)
        return -1;
    const int r = rename_entry(from, to);
    image_wrote(*from.img);
    return r;
}

int rename_entry(const ImagePath& from, const ImagePath& to) {
    uint8_t name[11];
    const bool same_dir = from.dir == to.dir;
    if (to.index >= 0) // another entry of that name, or the same one typed in another case
        return same_dir && to.index == from.index ? 0 : dos_fail(DOS_ERR_FILE_EXISTS);
    if (!fat_stored_name(to.last, name))
        return dos_fail(DOS_ERR_BAD_NAME);
    FatVolume& v = from.img->vol;
    uint8_t raw[FAT_SLOT_BYTES];
    std::memcpy(raw, entry_of(from), sizeof raw);
    const uint32_t first = slot_cluster(raw);
    const bool is_dir = dos_is_directory(raw[11]);
    std::memcpy(raw, name, 11);
    const size_t index = static_cast<size_t>(from.index);
    if (same_dir) {
        if (write_slot(v, from.slots[index].offset, raw) != 0 ||
            remove_long_name(v, from.slots, index) != 0)
            return -1;
        return fat_sync(v);
    }
    // Never into itself; the old entry goes before the new one is written, so that a crash
    // in between leaves lost clusters, never two entries on one chain.
    if (is_dir && std::find(to.way.begin(), to.way.end(), first) != to.way.end())
        return -1;
    uint64_t offset;
    Growth grown;
    if (free_slot(v, to.dir, to.slots, &offset, &grown) != 0)
        return -1;
    int result = fat_sync(v) == 0 && flush_step(v) == 0 && link_growth(v, grown) == 0 &&
                         remove_slots(v, from.slots, index) == 0 && fat_sync(v) == 0 &&
                         write_slot(v, offset, raw) == 0 &&
                         (!is_dir || repoint_parent(v, first, to.dir) == 0) && fat_sync(v) == 0
                     ? 0
                     : -1;
    if (grown.cluster)
        fat_release(v, grown.cluster);
    return result;
}

// The time words of an entry (a directory's among them), cut to the two seconds they hold.
int image_set_entry_stamp(const char* path, const DosStamp& stamp) {
    ImagePath p;
    if (resolve(path, &p, Use::write) != 0 || p.root || p.index < 0 || !writable(*p.img, p.drive))
        return -1;
    uint16_t time, date;
    pack_dos_time(static_cast<time_t>(stamp.seconds), &time, &date);
    uint8_t raw[FAT_SLOT_BYTES];
    std::memcpy(raw, entry_of(p), sizeof raw);
    put_le16(raw + 22, time);
    put_le16(raw + 24, date);
    if (fat_hold_slot(p.img->vol, p.dir, p.slots[static_cast<size_t>(p.index)].offset, raw) != 0)
        return -1;
    return held_step(*p.img);
}

// The VFAT long name of an entry, where it has one.
int image_own_name(const char* path, std::string* out) {
    ImagePath p;
    out->clear();
    if (resolve(path, &p, Use::look) != 0 || (!p.root && p.index < 0))
        return -1;
    if (!p.root)
        fat_long_name(p.slots, static_cast<size_t>(p.index), out);
    return 0;
}

// The target of a copy into `dest_dir`: the entry the name finds there. Only a file of an image
// can be the target itself by another path (the same slot of the same volume); a file of any
// other kind never is, so its identity is not asked for.
int image_copy_target(DosStream* in, const char* dest_dir, const char* dos_name,
                      DosCopyTarget* out) {
    char path[DOS_TEXT_BYTES + DOS_NAME_BYTES];
    const int n = std::snprintf(path, sizeof path, "%s%s", dest_dir, dos_name);
    if (n < 0 || n >= DOS_TEXT_BYTES)
        return dos_fail(DOS_ERR_TOO_DEEP);
    ImagePath p;
    *out = {};
    if (resolve(path, &p, Use::look) != 0 || p.root)
        return -1;
    if (p.index < 0)
        return 0;
    const DirSlot& slot = p.slots[static_cast<size_t>(p.index)];
    if (in->kind == &IMAGE_DRIVE_KIND) {
        const ImageFile* f = image_file(in);
        const ImageVolume* from = image_volume(f->image);
        if (from == p.img && f->exists && f->slot_offset == slot.offset)
            return dos_fail(DOS_ERR_SAME_FILE);
    }
    out->exists = true;
    out->time = le16(slot.raw + 22);
    out->date = le16(slot.raw + 24);
    if (dos_is_directory(slot.raw[11]))
        out->refusal = DOS_ERR_IS_DIRECTORY;
    else if (slot.raw[11] & DOS_ATTR_READONLY)
        out->refusal = DOS_ERR_READ_ONLY;
    return 0;
}

int image_identity(const char* path, FileIdentity* out) {
    ImagePath p;
    if (resolve(path, &p, Use::look) != 0 || (!p.root && p.index < 0))
        return -1;
    const uint64_t where = p.root ? 0 : p.slots[static_cast<size_t>(p.index)].offset + 1;
    *out = {IMAGE_KIND_TAG, image_ident(p.drive), p.img->vol.start + where};
    return 0;
}
} // namespace

namespace {
// What image_attach looks at before it refuses a file as no image: a container (also a broken
// one), or a raw disk with a volume on it.
int image_recognise(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    DiskMap disk;
    VolumeSpot spot;
    int count = 0;
    char why[DRIVE_WHY_BYTES];
    const int r = find_file_volume(fd, static_cast<uint64_t>(st.st_size), 0, fat_volume_plausible,
                                   &disk, &spot, &count, why);
    return r == 0 || r == -2 ? 1 : 0;
}
} // namespace

const DriveKind IMAGE_DRIVE_KIND = {
    .name = "disk image",
    .attach = image_attach,
    .detach = image_detach,
    .search = image_search,
    .walk_dir = image_walk_dir,
    .enter_dir = image_enter_dir,
    .disk_free = image_disk_free,
    .open = image_open,
    .read = image_read,
    .write = image_write,
    .seek = image_seek,
    .tell = image_tell,
    .close = image_close,
    .commit = image_commit,
    .get_time = image_get_time,
    .set_time = image_set_time,
    .remove = image_delete,
    .make_dir = image_make_dir,
    .remove_dir = image_remove_dir,
    .rename = image_rename,
    .identity = image_identity,
    .volumes = image_volumes,
    .copy_target = image_copy_target,
    .volume_label = image_volume_label,
    .reset = image_reset,
    .commands_begin = image_commands_begin,
    .commands_end = image_commands_end,
    .recognise = image_recognise,
    .set_entry_stamp = image_set_entry_stamp,
    .own_name = image_own_name,
};
