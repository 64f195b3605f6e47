// The file transfer: the copy of one file, data first and then its date and time, under the
// copy policy of the command. The data move through the stream layer's transfer service,
// which keeps every promise of a copy: an existing target is replaced only once the new data
// are complete, a copy is never made over its own source, and a failed copy changes nothing.
#include "fileops/transfer.h"

#include "console/screen.h"
#include "fileops/overwrite_dialog.h"
#include "fileops/progress.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t COPY_BLOCK = 65500;
constexpr int ACCESS_READ_WRITE = 2;

// `dir` followed directly by `name` into `out`. 0, or -1 when the path does not fit.
int16_t join_path(DosText& out, const char* dir, const char* name) {
    int n = std::snprintf(out, sizeof out, "%s%s", dir, name);
    if (n >= 0 && n < DOS_TEXT_BYTES)
        return 0;
    dos_set_error(DOS_ERR_TOO_DEEP);
    return -1;
}

// Moves the whole file, showing the screen and the progress between the parts so that they
// stay in view.
int16_t transfer_all(DosStream* in, DosStream* out, void* buffer) {
    for (;;) {
        long long moved = dos_ftransfer(in, out, buffer, COPY_BLOCK);
        if (moved <= 0)
            return moved == 0 ? 0 : -1;
        progress_bytes(static_cast<uint64_t>(moved));
        screen_sync();
    }
}

// Sets the packed time and date of `path` by a read/write handle. 0 or -1.
int16_t write_file_time(const char* path, uint16_t time, uint16_t date) {
    int handle = dos_open(path, ACCESS_READ_WRITE);
    if (handle < 0)
        return -1;
    int result = dos_set_file_time(handle, time, date);
    dos_close(handle);
    return result == 0 ? 0 : -1;
}

// The copy of the open source (the file `name` of `source`, its path) into `dest_dir`, with its
// modification time as exactly as both drives keep it (a host file's to the nanosecond): given
// before the commit where the drive can (a host directory), else by handle once the file exists
// (a new file of a disk image, which keeps two seconds). 0, -1 or -2.
int16_t copy_data(DosStream* in, const char* source, const char* dest_dir, const char* name) {
    // Words that name no host time (a day the month lacks) still go over as they are.
    DosStamp stamp{};
    uint16_t time = 0;
    uint16_t date = 0;
    if (dos_fget_time(in, &time, &date) != 0)
        return -1;
    const bool exact = dos_fget_stamp(in, &stamp) == 0;
    void* buffer = mem_alloc(COPY_BLOCK);
    if (!buffer) {
        dos_set_error(DOS_ERR_NO_MEMORY);
        return -2;
    }
    DosStream* out = dos_fopen_copy(in, source, dest_dir);
    int16_t result = out ? transfer_all(in, out, buffer) : -1;
    mem_free(buffer);
    const bool timed = result == 0 && (exact ? dos_fset_stamp(out, stamp) == 0
                                             : dos_fset_time(out, time, date) == 0);
    if (out && result == 0)
        result = dos_fcommit(out) == 0 ? 0 : -1;
    else if (out)
        dos_fclose(out);
    DosText target;
    if (result == 0 && !timed &&
        (join_path(target, dest_dir, name) != 0 || write_file_time(target, time, date) != 0))
        result = -1;
    return result;
}

// The packed date and time of the file one copy is about to copy, read when it is opened.
struct SourceStamp {
    uint16_t time = 0;
    uint16_t date = 0;
};

// The source is newer than the existing target: a later date, or the same date and a later
// time.
bool source_is_newer(const SourceStamp& source, const DosCopyTarget& target) {
    return source.date > target.date || (source.date == target.date && source.time > target.time);
}

// Whether an existing target is copied over under a policy the dialog has set.
bool policy_copies(CopyPolicy policy, const SourceStamp& source, const DosCopyTarget& target) {
    return policy == COPY_OVERWRITE ||
           (policy == COPY_WHEN_NEWER && source_is_newer(source, target));
}

// The decision over an existing target: the dialog while the policy asks, then the policy.
// A target that cannot be replaced is not asked about: unless the policy keeps it, the copy
// fails with the reason.
CopyResult decide(const SourceStamp& source, const DosCopyTarget& target, const char* name,
                  CopyPolicy& policy) {
    if (target.refusal != 0) {
        if (policy == COPY_KEEP || (policy == COPY_WHEN_NEWER && !source_is_newer(source, target)))
            return COPY_PASSED_BY;
        dos_set_error(target.refusal);
        return COPY_FAILED;
    }
    if (policy == COPY_ASK && ask_overwrite(name, policy) != 0)
        return COPY_CANCELLED;
    return policy_copies(policy, source, target) ? COPY_DONE : COPY_PASSED_BY;
}

// The source opened for the copy, when it is a file that can be read, with its date and time
// in `stamp`. When it cannot be opened, the search tells a directory and a missing entry from
// the other reasons.
DosStream* open_source(const char* source, SourceStamp& stamp) {
    DosStream* in = dos_fopen(source, "rb");
    if (in && dos_fget_time(in, &stamp.time, &stamp.date) == 0)
        return in;
    if (in) {
        dos_fclose(in);
        return nullptr;
    }
    const int reason = dos_last_error();
    FileInfo info{};
    if (get_file_info(source, info) != 0)
        dos_set_error(DOS_ERR_FILE_NOT_FOUND);
    else if (dos_is_directory(static_cast<uint8_t>(info.attribute)))
        dos_set_error(DOS_ERR_IS_DIRECTORY);
    else
        dos_set_error(reason);
    return nullptr;
}
} // namespace

int16_t get_file_info(const char* path, FileInfo& out) {
    DosSearchRecord rec;
    if (dos_find_first(path, DOS_SEARCH_ALL, &rec) != 0)
        return -1;
    out.attribute = rec.attribute;
    out.date = rec.date;
    out.time = rec.time;
    out.size = static_cast<int32_t>(rec.size);
    std::memcpy(out.name, rec.name, sizeof out.name);
    out.name[sizeof out.name - 1] = '\0';
    return 0;
}

CopyResult copy_one(const char* source_dir, const char* dest_dir, const char* name,
                    CopyPolicy& policy) {
    DosText source;
    DosText target; // the target's DOS path, which must fit as the source's does
    if (join_path(source, source_dir, name) != 0 || join_path(target, dest_dir, name) != 0)
        return COPY_FAILED;
    SourceStamp stamp;
    DosStream* in = open_source(source, stamp);
    if (!in)
        return COPY_FAILED;
    // A destination that reaches the source itself by another path: there is nothing to ask.
    DosCopyTarget found{};
    CopyResult result =
        dos_fcopy_target(in, source, dest_dir, &found) == 0 ? COPY_DONE : COPY_FAILED;
    if (result == COPY_DONE && found.exists)
        result = decide(stamp, found, name, policy);
    if (result == COPY_DONE && copy_data(in, source, dest_dir, name) != 0)
        result = COPY_FAILED;
    dos_fclose(in);
    return result;
}
