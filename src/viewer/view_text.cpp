// Reading the viewed file in blocks: a few blocks of the file are kept, the one used last
// first, and the others replaced in turn, so a page, a step back and a search that runs over
// the whole file all read each block once. A file is read only as far as it is shown: the
// member of an archive is decoded up to there, no further.
#include "viewer/view_text.h"
#include "console/message.h"
#include "core/report.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "viewer/viewer_texts.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr uint64_t NO_BLOCK = UINT64_MAX;
constexpr int MESSAGE_BYTES = 160; // a message row of Shift-JIS and more, cut by the row

void forget_blocks(ViewText& t) {
    for (uint64_t& s : t.block_start)
        s = NO_BLOCK;
    t.recent = 0;
    t.victim = 0;
    t.marks.line = UINT64_MAX;
}

// Where the text ends: before a last byte 0x1A, the end-of-text mark of MS-DOS text files.
uint64_t text_end(ViewText& t) {
    return t.size > 0 && text_byte(t, t.size - 1) == END_OF_TEXT_MARK ? t.size - 1 : t.size;
}

// A read stopped by the user: the text ends before the block until the action is over, and
// nothing more is read meanwhile.
void stop_at(ViewText& t, uint64_t start) {
    if (!t.stopped) {
        t.stopped = true;
        t.held_size = t.size;
        t.held_end = t.end;
    }
    t.size = start;
    if (t.end > start)
        t.end = start;
}

// A read that failed: the text ends where its bytes stopped, so no later page reads there
// again, and the message row says why.
void cut_at(ViewText& t, uint64_t end, const char* message) {
    t.size = end;
    if (t.end > t.size)
        t.end = t.size;
    show_message(message);
}

// The block that holds `at`, read into memory if it is not there; its index. The block that
// holds the last byte settles where the text ends.
int block_of(ViewText& t, uint64_t at) {
    uint64_t start = at - at % TEXT_BLOCK_BYTES;
    for (int i = 0; i < TEXT_BLOCKS; ++i)
        if (t.block_start[i] == start)
            return t.recent = i;
    if (t.victim == t.recent)
        t.victim = (t.victim + 1) % TEXT_BLOCKS;
    int i = t.victim;
    t.victim = (t.victim + 1) % TEXT_BLOCKS;
    uint8_t* block = t.blocks + static_cast<uint32_t>(i) * TEXT_BLOCK_BYTES;
    size_t got = 0;
    if (!t.stopped && dos_fseek(t.file, static_cast<long>(start), SEEK_SET) == 0)
        got = dos_fread(block, TEXT_BLOCK_BYTES, t.file);
    std::memset(block + got, 0, TEXT_BLOCK_BYTES - got);
    if (t.stopped || dos_fstopped(t.file)) {
        stop_at(t, start);
        t.block_start[i] = NO_BLOCK;
        return t.recent = i;
    }
    const uint64_t left = t.size - start;
    if (dos_fstalled(t.file)) {
        cut_at(t, start + got, MSG_READ_STALLED); // the file stopped answering
    } else if (got < left && got < TEXT_BLOCK_BYTES && dos_ferror(t.file)) {
        char line[MESSAGE_BYTES];
        std::snprintf(line, sizeof line, FMT_READ_FAILED, reason_text(dos_last_error()));
        cut_at(t, start + got, line); // a member that fails its check, a read error
    }
    t.block_start[i] = start;
    if (t.size > start && got == t.size - start)
        t.end = block[got - 1] == END_OF_TEXT_MARK ? t.size - 1 : t.size;
    return t.recent = i;
}

// The file's size and time now.
bool look_at_file(ViewText& t, uint64_t* size, uint16_t* time, uint16_t* date) {
    long long now = -1;
    *time = *date = 0;
    if (dos_fnow(t.file, &now, time, date) != 0 || now < 0)
        return false;
    *size = static_cast<uint64_t>(now);
    return true;
}

// The text is the file as it is: its size, and its end settled when its last block is read.
void take_file_size(ViewText& t, uint64_t size) {
    t.size = size;
    t.end = size;
}
} // namespace

// The first block, read at once: a file its drive cannot read (a member of an archive that is
// encrypted, or small and failing its CRC) is not shown at all.
int text_open(ViewText& t, const char* path) {
    t = {};
    t.blocks =
        static_cast<uint8_t*>(mem_alloc(static_cast<size_t>(TEXT_BLOCKS) * TEXT_BLOCK_BYTES));
    if (!t.blocks)
        return -2;
    forget_blocks(t);
    t.file = dos_fopen(path, "rb");
    if (!t.file || !look_at_file(t, &t.file_size, &t.file_time, &t.file_date)) {
        text_close(t);
        return -1;
    }
    take_file_size(t, t.file_size);
    if (t.size > 0)
        text_byte(t, 0);
    if (dos_ferror(t.file)) {
        text_close(t);
        return -1;
    }
    return 0;
}

void text_in_memory(ViewText& t, const uint8_t* bytes, uint64_t size) {
    t = {};
    t.memory = bytes;
    t.size = size;
    forget_blocks(t);
    t.end = text_end(t);
}

void text_action_begin(ViewText& t) {
    if (t.file)
        dos_work_begin();
}

bool text_action_end(ViewText& t) {
    if (t.file)
        dos_work_end();
    if (!t.stopped)
        return false;
    t.stopped = false;
    t.size = t.held_size;
    t.end = t.held_end;
    t.marks.line = UINT64_MAX; // rows cut while the text ended early are not the text's
    show_message(reason_text(DOS_ERR_STOPPED));
    return true;
}

bool text_reread_if_changed(ViewText& t) {
    uint64_t size;
    uint16_t time, date;
    if (!t.file || !look_at_file(t, &size, &time, &date) ||
        (size == t.file_size && time == t.file_time && date == t.file_date))
        return false;
    t.file_size = size;
    t.file_time = time;
    t.file_date = date;
    forget_blocks(t);
    take_file_size(t, size);
    show_message(MSG_FILE_CHANGED);
    return true;
}

void text_close(ViewText& t) {
    if (t.file)
        dos_fclose(t.file);
    mem_free(t.blocks);
    t.file = nullptr;
    t.blocks = nullptr;
}

void text_set_code(ViewText& t, TextCode code) {
    static const uint8_t BOM[3] = {0xEF, 0xBB, 0xBF};
    t.code = code;
    t.start = 0;
    t.marks.line = UINT64_MAX; // the rows fall elsewhere in another encoding
    if (code == CODE_UTF8 && t.end >= 3 && text_byte(t, 0) == BOM[0] && text_byte(t, 1) == BOM[1] &&
        text_byte(t, 2) == BOM[2])
        t.start = 3;
}

uint8_t text_byte_from_block(ViewText& t, uint64_t at) {
    if (at >= t.size)
        return 0;
    int i = block_of(t, at);
    return t.blocks[static_cast<uint32_t>(i) * TEXT_BLOCK_BYTES + at % TEXT_BLOCK_BYTES];
}

const uint8_t* text_span(ViewText& t, uint64_t at, uint32_t* n) {
    if (at >= t.size) {
        *n = 0;
        return nullptr;
    }
    if (t.memory) {
        uint64_t left = t.size - at;
        *n = left < TEXT_BLOCK_BYTES ? static_cast<uint32_t>(left) : TEXT_BLOCK_BYTES;
        return t.memory + at;
    }
    int i = block_of(t, at);
    uint32_t from = static_cast<uint32_t>(at % TEXT_BLOCK_BYTES);
    uint64_t left = t.size - at;
    uint32_t in_block = TEXT_BLOCK_BYTES - from;
    *n = left < in_block ? static_cast<uint32_t>(left) : in_block;
    return t.blocks + static_cast<uint32_t>(i) * TEXT_BLOCK_BYTES + from;
}
