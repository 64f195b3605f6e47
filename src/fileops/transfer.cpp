// The file transfer: the copy of one file, data first and then its date and time, under the
// copy policy of the command. An existing target is replaced only once the new data are
// complete: they are written to a temporary file beside it that takes its name at the end.
#include "fileops/transfer.h"

#include "console/screen.h"
#include "core/entry_table.h"
#include "fileops/overwrite_dialog.h"
#include "platform/dos/dos.h"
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
    return n >= 0 && n < DOS_TEXT_BYTES ? 0 : -1;
}

// The size of the stream from its end position; the stream is left at its start. -1 when it
// cannot be found. The size is kept whole, so a file longer than a directory entry's 32 bits
// can count is copied whole rather than cut to the low bits of its size.
long stream_size(DosStream* s) {
    if (dos_fseek(s, 0, SEEK_END) != 0)
        return -1;
    long size = dos_ftell(s);
    if (dos_fseek(s, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

// Moves `size` bytes from `in` to `out` in blocks of COPY_BLOCK: one read and one write for
// each. 0, or -1 as soon as a read or a write moves fewer bytes than asked (a full disk).
int16_t copy_blocks(DosStream* in, DosStream* out, long size, void* buffer) {
    long left = size;
    while (left > 0) {
        size_t n = left < static_cast<long>(COPY_BLOCK) ? static_cast<size_t>(left) : COPY_BLOCK;
        if (dos_fread(buffer, n, in) != n || dos_fwrite(buffer, n, out) != n)
            return -1;
        left -= static_cast<long>(n);
        screen_sync();
    }
    return 0;
}

// Copies the whole of `in` into a replacement of `target`, which takes the target's name only
// when every byte is written and the file closed without error. 0, -1, or -2 without a buffer.
int16_t copy_into(DosStream* in, const char* target) {
    long size = stream_size(in);
    if (size < 0)
        return -1;
    void* buffer = mem_alloc(COPY_BLOCK);
    if (!buffer)
        return -2;
    DosStream* out = dos_fopen_replace_as(target, in);
    int16_t result = out ? copy_blocks(in, out, size, buffer) : -1;
    mem_free(buffer);
    if (out && result == 0)
        result = dos_fcommit(out) == 0 ? 0 : -1;
    else if (out)
        dos_fclose(out);
    return result;
}

// The source is newer: a later date, or the same date and a later time.
bool source_is_newer() {
    const FileInfo& s = list_totals.source_info;
    const FileInfo& t = list_totals.target_info;
    return s.date > t.date || (s.date == t.date && s.time > t.time);
}

// Whether an existing target is copied over under a policy the dialog has set.
bool policy_copies(CopyPolicy policy) {
    return policy == COPY_OVERWRITE || (policy == COPY_WHEN_NEWER && source_is_newer());
}

// Reads the packed time and date of `path` by a read/write handle. 0 or -1.
int16_t read_file_time(const char* path, uint16_t& time, uint16_t& date) {
    int handle = dos_open(path, ACCESS_READ_WRITE);
    if (handle < 0)
        return -1;
    int result = dos_get_file_time(handle, &time, &date);
    dos_close(handle);
    return result == 0 ? 0 : -1;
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

int16_t copy_file_data(const char* source_dir, const char* dest_dir, const char* name) {
    DosText source;
    DosText target;
    if (join_path(source, source_dir, name) != 0 || join_path(target, dest_dir, name) != 0)
        return -1;
    // Any other path form, a link or an alias of the source itself: replacing it would
    // destroy the data being read.
    if (dos_same_file(source, target) != 0)
        return -1;
    DosStream* in = dos_fopen(source, "rb");
    if (!in)
        return -1;
    int16_t result = copy_into(in, target);
    dos_fclose(in);
    return result;
}

int16_t copy_one(const char* source_dir, const char* dest_dir, const char* name,
                 CopyPolicy& policy) {
    if (policy == COPY_STOP)
        return 0;
    DosText source;
    DosText target;
    if (join_path(source, source_dir, name) != 0 || join_path(target, dest_dir, name) != 0)
        return -1;
    if (get_file_info(source, list_totals.source_info) != 0)
        return -1;
    // A destination that reaches the source itself: there is nothing to ask about, and the
    // data step would refuse it anyway.
    if (dos_same_file(source, target) != 0)
        return -1;
    if (get_file_info(target, list_totals.target_info) == 0) {
        if (policy == COPY_ASK && ask_overwrite(name, policy) != 0)
            return 1;
        if (!policy_copies(policy))
            return 0;
    }
    if (copy_file_data(source_dir, dest_dir, name) != 0)
        return -1;
    uint16_t time = 0;
    uint16_t date = 0;
    if (read_file_time(source, time, date) != 0)
        return -1;
    return write_file_time(target, time, date);
}
