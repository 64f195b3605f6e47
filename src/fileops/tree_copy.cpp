// The copy of sources that may be whole trees: the walk that counts a tree before anything is
// written and finds what refuses it, and the copy that follows the plan, making each directory
// at the destination, copying its files one by one as copy_one does and giving the directory
// its source's time once it is complete.
#include "fileops/tree_copy.h"

#include "fileops/overwrite_dialog.h"
#include "fileops/progress.h"
#include "platform/dos/dos_scan.h"
#include "platform/dos/dos_tree.h"
#include "platform/dos/stream.h"
#include "platform/sjis.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {
constexpr uint32_t NO_ITEM = UINT32_MAX;

bool is_dir_item(const PlanItem& item) {
    return (item.attribute & DOS_ATTR_DIRECTORY) != 0;
}

int16_t refuse(CopyPlan& plan, const std::string& rel, int code) {
    std::snprintf(plan.refused, sizeof plan.refused, "%s", rel.c_str());
    dos_set_error(code);
    return -1;
}

// A whole path of `base` (a directory ending in a backslash) and `rel` fits a path.
bool fits(const char* base, const std::string& rel) {
    return std::strlen(base) + rel.size() < DOS_TEXT_BYTES;
}

// A directory text without its final backslash, unless it is a root ("A:\").
std::string without_separator(const std::string& dir) {
    if (dir.size() > 3 && ends_in_backslash(dir.c_str()))
        return dir.substr(0, dir.size() - 1);
    return dir;
}

// One entry as the scan of a directory lists it.
struct Listed {
    char name[13];
    uint8_t attribute;
    uint64_t size;
};

int listed_begin(void* context, size_t entries, size_t) {
    static_cast<std::vector<Listed>*>(context)->reserve(entries);
    return 0;
}

int listed_entry(void* context, const DosScanEntry& e) {
    if (std::strcmp(e.name, ".") == 0 || std::strcmp(e.name, "..") == 0)
        return 0;
    Listed l{};
    std::memcpy(l.name, e.name, sizeof l.name);
    l.name[sizeof l.name - 1] = '\0';
    l.attribute = e.attribute;
    l.size = e.size;
    static_cast<std::vector<Listed>*>(context)->push_back(l);
    return 0;
}

// The walk of one source's tree.
struct Walk {
    CopyPlan& plan;
    uint32_t source;
};

// A new item of the plan for the entry `rel` (its path from the current directory), once its
// paths at the source and at the destination are known to fit. Its index, or NO_ITEM.
uint32_t add_item(Walk& w, const std::string& rel, const char* name, uint8_t attribute,
                  uint64_t size) {
    CopyPlan& plan = w.plan;
    if (!fits(plan.source_dir, rel) || !fits(plan.dest_dir, rel)) {
        refuse(plan, rel, DOS_ERR_TOO_DEEP);
        return NO_ITEM;
    }
    PlanItem item{};
    item.attribute = attribute;
    std::snprintf(item.name, sizeof item.name, "%s", name);
    const bool dir = (attribute & DOS_ATTR_DIRECTORY) != 0;
    item.size = dir ? 0 : size;
    item.files = dir ? 0 : 1;
    plan.items.push_back(item);
    const uint32_t index = static_cast<uint32_t>(plan.items.size() - 1);
    plan.items[index].end = index + 1;
    return index;
}

// Everything below the directory item `index`, whose path from the current directory is
// `rel`, `depth` levels below the source. 0 or -1 (refused).
int16_t walk_dir(Walk& w, uint32_t index, const std::string& rel, int depth) {
    CopyPlan& plan = w.plan;
    if (depth > DOS_TREE_DEPTH_MAX)
        return refuse(plan, rel, DOS_ERR_TOO_DEEP);
    const std::string path = plan.source_dir + rel;
    FileIdentity id{};
    if (dos_identity(path.c_str(), &id) == 0) {
        plan.dirs.push_back(id);
        plan.dir_source.push_back(w.source);
    }
    std::vector<Listed> listed;
    const DosScanSink sink{&listed, listed_begin, listed_entry};
    if (dos_scan_dir((path + "\\*.*").c_str(), DOS_SEARCH_ALL, sink) != 0) {
        plan.items[index].error = DOS_ERR_ACCESS_DENIED;
        return 0;
    }
    for (const Listed& l : listed) {
        const std::string inner = rel + "\\" + l.name;
        const uint32_t child = add_item(w, inner, l.name, l.attribute, l.size);
        if (child == NO_ITEM)
            return -1;
        if ((l.attribute & DOS_ATTR_DIRECTORY) && walk_dir(w, child, inner, depth + 1) != 0)
            return -1;
    }
    PlanItem& dir = plan.items[index];
    dir.end = static_cast<uint32_t>(plan.items.size());
    for (uint32_t i = index + 1; i < dir.end; ++i)
        if (!is_dir_item(plan.items[i])) {
            dir.files += 1;
            dir.size += plan.items[i].size;
        }
    return 0;
}

bool same_identity(const FileIdentity& a, const FileIdentity& b) {
    return a.kind_tag == b.kind_tag && a.a == b.a && a.b == b.b;
}

// The identity of the deepest directory of `dest` (a whole path) that exists now; `whole` when
// it is `dest` itself. -1 when not even its root can be examined.
int existing_part(const char* dest, FileIdentity* out, bool* whole) {
    std::string probe = without_separator(dest);
    *whole = true;
    for (;;) {
        if (dos_identity(probe.c_str(), out) == 0)
            return 0;
        const int slash = last_backslash(probe.c_str());
        if (slash < 0 || probe.size() <= 3)
            return -1;
        probe = without_separator(probe.substr(0, static_cast<size_t>(slash) + 1));
        *whole = false;
    }
}

// One directory made or gone into at the destination, while the copy is inside it.
struct Level {
    std::string source; // its source's path, ending in a backslash
    std::string dest;   // its path at the destination, likewise
    uint32_t end;       // the item after its last entry
    bool made;          // made by this copy: it gets its source's time when complete
};

// A directory made by the copy takes its source's time once everything in it is written,
// as exactly as the two drives keep it.
void finish_level(const Level& level) {
    if (!level.made)
        return;
    DosStamp stamp{};
    if (dos_get_entry_stamp(without_separator(level.source).c_str(), &stamp) == 0)
        dos_set_entry_stamp(without_separator(level.dest).c_str(), stamp);
}

void note_failure(const CopyPlan& plan, CopyTally& tally, const std::string& path) {
    if (tally.failed++ > 0)
        return;
    const size_t base = std::strlen(plan.source_dir);
    const std::string rel = path.compare(0, base, plan.source_dir) == 0 ? path.substr(base) : path;
    std::snprintf(tally.first_name, sizeof tally.first_name, "%s", rel.c_str());
    tally.first_error = dos_last_error();
}

// The result of a source from what befell its entries.
struct SourceState {
    bool failed = false;
    bool cancelled = false;
};

CopyResult copy_file_item(const CopyPlan& plan, const PlanItem& item, const std::string& source_dir,
                          const std::string& dest_dir, CopyPolicy& policy, CopyTally& tally,
                          SourceState& state) {
    const CopyResult r = copy_one(source_dir.c_str(), dest_dir.c_str(), item.name, policy);
    if (r == COPY_DONE)
        ++tally.done;
    else if (r == COPY_FAILED)
        note_failure(plan, tally, source_dir + item.name);
    state.failed = state.failed || r == COPY_FAILED;
    state.cancelled = state.cancelled || r == COPY_CANCELLED;
    progress_items(1, item.size);
    return r;
}

// A batch of files handed to the drives at once, which they may copy side by side: small
// files only (a larger one goes the usual way, its progress shown as it is written), and few
// enough that a batch is done well before the progress is shown again and a stop is seen.
constexpr size_t FILES_BATCH = COPY_BATCH_SOURCES;
constexpr uint64_t BATCH_FILE_BYTES_MAX = 1 << 20;
constexpr uint64_t BATCH_BYTES_MAX = 8 << 20;

// The files from item `first` on, up to the next directory or `end`: the small ones handed to
// the drives as one batch for the names not taken at the destination; a file the batch leaves
// (a name taken, which the overwrite dialog decides), and a larger one, go the usual way.
// `dest_made`: the copy made `dest_dir`, where no name can be taken but by one that appears.
// Each one's result into `each` (when given). The item after the last one taken.
uint32_t copy_files(const CopyPlan& plan, uint32_t first, uint32_t end,
                    const std::string& source_dir, const std::string& dest_dir, CopyPolicy& policy,
                    CopyTally& tally, SourceState& state, bool dest_made,
                    CopyResult* each = nullptr) {
    const char* names[FILES_BATCH];
    int16_t results[FILES_BATCH];
    uint32_t last = first;
    uint64_t bytes = 0;
    for (; last < end && last - first < FILES_BATCH; ++last) {
        const PlanItem& item = plan.items[last];
        if (is_dir_item(item) || item.size > BATCH_FILE_BYTES_MAX ||
            bytes + item.size > BATCH_BYTES_MAX)
            break;
        names[last - first] = item.name;
        bytes += item.size;
    }
    if (last == first) {
        const CopyResult r =
            copy_file_item(plan, plan.items[first], source_dir, dest_dir, policy, tally, state);
        if (each)
            each[0] = r;
        return first + 1;
    }
    const size_t count = last - first;
    const bool batched = dos_copy_new_files(source_dir.c_str(), dest_dir.c_str(), names, count,
                                            results, dest_made) == 0;
    for (size_t k = 0; k < count; ++k) {
        const PlanItem& item = plan.items[first + k];
        CopyResult r = COPY_DONE;
        if (!batched || results[k] == 1) {
            r = copy_file_item(plan, item, source_dir, dest_dir, policy, tally, state);
        } else {
            if (results[k] == 0) {
                ++tally.done;
            } else {
                r = COPY_FAILED;
                dos_set_error(results[k]);
                note_failure(plan, tally, source_dir + item.name);
                state.failed = true;
            }
            progress_items(1, item.size);
        }
        if (each)
            each[k] = r;
    }
    return last;
}

// The directory item at the destination: made or gone into, pushed as the level the copy is
// in; false when it cannot be, and it has failed with what it holds.
bool enter_dir_item(const CopyPlan& plan, const PlanItem& item, const std::string& source_dir,
                    const std::string& dest_dir, std::vector<Level>& levels, CopyTally& tally) {
    const std::string source = source_dir + item.name;
    char listed[13];
    const int made = item.error != 0 ? dos_fail(item.error)
                                     : dos_make_copy_dir(source.c_str(), dest_dir.c_str(), listed);
    if (made < 0) {
        note_failure(plan, tally, source);
        progress_items(item.files, item.size);
        return false;
    }
    levels.push_back({source + "\\", dest_dir + listed + "\\", item.end, made == 0});
    return true;
}
} // namespace

int16_t plan_start(CopyPlan& plan, const char* destination) {
    plan = CopyPlan{};
    DosText cwd;
    if (dos_current_dir(cwd, sizeof cwd) != 0 || dos_true_name(destination, plan.dest_dir) != 0) {
        dos_set_error(DOS_ERR_TOO_DEEP);
        return -1;
    }
    for (DosText* dir : {&cwd, &plan.dest_dir}) {
        const size_t length = std::strlen(*dir);
        if (!ends_in_backslash(*dir)) {
            if (length + 1 >= sizeof *dir) {
                dos_set_error(DOS_ERR_TOO_DEEP);
                return -1;
            }
            (*dir)[length] = '\\';
            (*dir)[length + 1] = '\0';
        }
    }
    std::memcpy(plan.source_dir, cwd, sizeof cwd);
    return 0;
}

int16_t plan_add(CopyPlan& plan, const char* name, bool directory, uint64_t size) {
    Walk w{plan, static_cast<uint32_t>(plan.sources.size())};
    const uint32_t index =
        add_item(w, name, name, directory ? DOS_ATTR_DIRECTORY : DOS_ATTR_ARCHIVE, size);
    if (index == NO_ITEM || (directory && walk_dir(w, index, name, 1) != 0))
        return -1;
    plan.sources.push_back(index);
    plan.files += plan.items[index].files;
    plan.bytes += plan.items[index].size;
    return 0;
}

int16_t plan_refuse_destination(CopyPlan& plan) {
    FileIdentity dest{}, here{};
    bool whole = false;
    if (existing_part(plan.dest_dir, &dest, &whole) != 0 || plan.sources.empty())
        return 0;
    if (whole && dos_identity(without_separator(plan.source_dir).c_str(), &here) == 0 &&
        same_identity(dest, here))
        return refuse(plan, plan.items[plan.sources[0]].name, DOS_ERR_SAME_FILE);
    for (size_t i = 0; i < plan.dirs.size(); ++i)
        if (same_identity(dest, plan.dirs[i]))
            return refuse(plan, plan.items[plan.sources[plan.dir_source[i]]].name,
                          DOS_ERR_INSIDE_SOURCE);
    return 0;
}

CopyResult copy_source(const CopyPlan& plan, size_t source, CopyPolicy& policy, CopyTally& tally,
                       void (*after_dialog)(void* context), void* context) {
    const uint32_t top = plan.sources[source];
    const uint32_t end = plan.items[top].end;
    std::vector<Level> levels;
    SourceState state;
    bool stopped = false;
    for (uint32_t i = top; i < end;) {
        while (!levels.empty() && levels.back().end <= i) {
            finish_level(levels.back());
            levels.pop_back();
        }
        if (progress_stopped()) {
            stopped = true;
            break;
        }
        const PlanItem& item = plan.items[i];
        const std::string source_dir = levels.empty() ? plan.source_dir : levels.back().source;
        const std::string dest_dir = levels.empty() ? plan.dest_dir : levels.back().dest;
        if (!is_dir_item(item)) {
            const uint32_t dialogs = overwrite_dialogs_drawn();
            const bool made = !levels.empty() && levels.back().made;
            const uint32_t level_end = levels.empty() ? end : levels.back().end;
            i = copy_files(plan, i, level_end, source_dir, dest_dir, policy, tally, state, made);
            if (after_dialog && overwrite_dialogs_drawn() != dialogs)
                after_dialog(context);
        } else if (enter_dir_item(plan, item, source_dir, dest_dir, levels, tally)) {
            ++i;
        } else {
            state.failed = true;
            i = item.end;
        }
    }
    // The levels left are complete unless the copy stopped inside them.
    for (; !levels.empty(); levels.pop_back())
        if (!stopped)
            finish_level(levels.back());
    if (state.failed)
        return COPY_FAILED;
    return state.cancelled || stopped ? COPY_CANCELLED : COPY_DONE;
}

size_t copy_file_sources(const CopyPlan& plan, size_t first, CopyPolicy& policy, CopyTally& tally,
                         CopyResult results[COPY_BATCH_SOURCES],
                         void (*after_dialog)(void* context), void* context) {
    size_t last = first;
    while (last < plan.sources.size() && last - first < COPY_BATCH_SOURCES &&
           !is_dir_item(plan.items[plan.sources[last]]))
        ++last;
    if (last == first)
        return 0;
    // Sources that are files are items one after another: a run of them is one level.
    const uint32_t from = plan.sources[first];
    const uint32_t to = plan.items[plan.sources[last - 1]].end;
    SourceState state;
    const uint32_t dialogs = overwrite_dialogs_drawn();
    const uint32_t taken = copy_files(plan, from, to, plan.source_dir, plan.dest_dir, policy, tally,
                                      state, false, results) -
                           from;
    if (after_dialog && overwrite_dialogs_drawn() != dialogs)
        after_dialog(context);
    return taken;
}
