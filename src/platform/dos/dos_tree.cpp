// The delete of a whole tree and the count of what it would delete, handed to the kind of the
// drive: a kind may walk a tree its own way (a host directory by open directories, never
// through a link); any other kind (a disk image, which holds no links) by its DOS paths, with
// the search and its own delete and remove.
#include "platform/dos/dos_tree.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/drive_kind.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
struct Listed {
    std::string name;
    bool directory;
};

struct PathWalk {
    const DriveKind* kind;
    DosTreeProgress progress;
    void* context;
    std::string where; // the entry the walk stopped at
};

int stop_at(PathWalk& w, const std::string& path) {
    w.where = path;
    return -1;
}

// The progress asked the walk to stop before `path`.
int stopped_at(PathWalk& w, const std::string& path) {
    w.where = path;
    return -2;
}

// The entries of the directory `path`, "." and ".." left out; -1 when it cannot be searched.
int list_dir(const std::string& path, std::vector<Listed>* out) {
    const std::string pattern = path + "\\*.*";
    if (pattern.size() >= DOS_TEXT_BYTES)
        return dos_fail(DOS_ERR_TOO_DEEP);
    DosSearchRecord rec;
    for (int r = dos_find_first(pattern.c_str(), DOS_SEARCH_ALL, &rec); r == 0;
         r = dos_find_next(&rec))
        if (std::strcmp(rec.name, ".") != 0 && std::strcmp(rec.name, "..") != 0)
            out->push_back({rec.name, dos_is_directory(rec.attribute)});
    return 0;
}

// Empties and removes the directory `path`: its files first, then each subdirectory.
int delete_dir(PathWalk& w, const std::string& path, const char* shown) {
    std::vector<Listed> entries;
    if (list_dir(path, &entries) != 0)
        return stop_at(w, path);
    for (bool directories : {false, true}) {
        for (const Listed& e : entries) {
            if (e.directory != directories)
                continue;
            const std::string inner = path + "\\" + e.name;
            if (directories) {
                const int rc = delete_dir(w, inner, e.name.c_str());
                if (rc != 0)
                    return rc;
                continue;
            }
            if (w.progress(e.name.c_str(), w.context) != 0)
                return stopped_at(w, inner);
            dos_set_error(DOS_ERR_ACCESS_DENIED);
            if (w.kind->remove(inner.c_str()) != 0)
                return stop_at(w, inner);
        }
    }
    if (w.progress(shown, w.context) != 0)
        return stopped_at(w, path);
    dos_set_error(DOS_ERR_ACCESS_DENIED);
    return w.kind->remove_dir(path.c_str()) == 0 ? 0 : stop_at(w, path);
}

// Counts the entries below the directory `path` into `out`, until its limit.
int count_dir(const std::string& path, uint64_t limit, int depth, DosTreeCount* out) {
    std::vector<Listed> entries;
    std::vector<uint64_t> sizes;
    const std::string pattern = path + "\\*.*";
    if (pattern.size() >= DOS_TEXT_BYTES || depth >= DOS_TREE_DEPTH_MAX)
        return dos_fail(DOS_ERR_TOO_DEEP);
    DosSearchRecord rec;
    for (int r = dos_find_first(pattern.c_str(), DOS_SEARCH_ALL, &rec); r == 0;
         r = dos_find_next(&rec)) {
        if (std::strcmp(rec.name, ".") == 0 || std::strcmp(rec.name, "..") == 0)
            continue;
        if (out->entries >= limit) {
            out->more = true;
            return 0;
        }
        ++out->entries;
        if (rec.attribute & DOS_ATTR_DIRECTORY)
            entries.push_back({rec.name, true});
        else
            out->bytes += rec.size;
    }
    for (const Listed& e : entries)
        if (!out->more && count_dir(path + "\\" + e.name, limit, depth + 1, out) != 0)
            return -1;
    return 0;
}

int delete_by_paths(const DriveKind* kind, const char* path, DosTreeProgress progress,
                    void* context, DosText& failed) {
    DosSearchRecord rec;
    if (dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    dos_set_error(DOS_ERR_ACCESS_DENIED);
    if (!dos_is_directory(rec.attribute))
        return kind->remove(path);
    PathWalk w{kind, progress, context, path};
    const int rc = delete_dir(w, path, path);
    if (rc != 0)
        std::snprintf(failed, sizeof failed, "%s", w.where.c_str());
    return rc;
}
} // namespace

int dos_delete_tree(const char* path, DosTreeProgress progress, void* context, DosText& failed) {
    std::snprintf(failed, sizeof failed, "%s", path);
    const int drive = drive_of_path(path);
    const DriveKind* kind = drive_kind(drive);
    if (!kind)
        return dos_fail(DOS_ERR_NOT_READY);
    if (drive_read_only(drive))
        return dos_fail(DOS_ERR_WRITE_PROTECT);
    // A stopped delete has changed the tree all the same.
    const int rc = kind->delete_tree ? kind->delete_tree(path, progress, context, failed)
                                     : delete_by_paths(kind, path, progress, context, failed);
    counted_change(rc == -2 ? 0 : rc);
    return rc;
}

int dos_count_tree(const char* path, uint64_t limit, DosTreeCount* out) {
    *out = {};
    const DriveKind* kind = drive_kind(drive_of_path(path));
    if (!kind)
        return dos_fail(DOS_ERR_NOT_READY);
    if (kind->count_tree)
        return kind->count_tree(path, limit, out);
    DosSearchRecord rec;
    if (dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
        return dos_fail(DOS_ERR_FILE_NOT_FOUND);
    if (!(rec.attribute & DOS_ATTR_DIRECTORY))
        return 0;
    // A tree deeper than the delete goes, or past the length of a path, counts as far as it
    // can be read.
    count_dir(path, limit, 0, out);
    return 0;
}
