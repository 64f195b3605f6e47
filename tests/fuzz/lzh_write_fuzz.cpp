// Fuzz target of the LZH writer: the bytes are read as a small tree to write (a header level,
// then members: directories and files of Shift-JIS, kana and long names, their data made of
// literal bytes, repeats from up to a little past the window's reach, and long runs), written
// with the writer into a memory file, and read back through the archive reader: every member
// must be listed under its stored names and decode to exactly its data. Built with libFuzzer
// (JD_FUZZ) or replayed over the seed corpus by the tests.
#include "platform/codepage.h"
#include "platform/dos/archive/archive.h"
#include "platform/dos/archive/lzh_write.h"
#include "platform/dos/dos_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t MAX_DATA = 1u << 20; // bytes of data per input
constexpr int MAX_MEMBERS = 64;
constexpr size_t FAR_REPEAT = 9000; // a little past the 8 KiB the coder reaches back

// Pieces of names, as UTF-8: second bytes 0x5C (表, ソ), kana of both widths, a long one.
const char* const PIECES[] = {
    "README.TXT", "表",   "表示.TXT", "ソフト", "ソ.DOC",
    "ｶﾅ.TXT",     "かな", "DATA",     "X",      "長いなまえのファイルです.TXT",
    "A.B",
};

struct Input {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    uint8_t next() {
        return at < n ? p[at++] : 0;
    }
    bool done() const {
        return at >= n;
    }
};

std::string sjis_piece(uint8_t b) {
    const char* utf8 = PIECES[b % (sizeof PIECES / sizeof *PIECES)];
    char out[128];
    const int len = utf8_to_cp932(utf8, std::char_traits<char>::length(utf8), out, sizeof out);
    return len < 0 ? "X" : std::string(out, static_cast<size_t>(len));
}

// Data made by the input's operations, up to an end mark or the end of the input.
std::string make_data(Input& in, size_t* budget) {
    std::string d;
    while (!in.done() && d.size() < *budget) {
        const uint8_t op = in.next();
        if (op >= 0xE0)
            break;
        if (op < 0x80) {
            for (int k = 0; k <= op && !in.done(); ++k)
                d += static_cast<char>(in.next());
        } else if (op < 0xC0 && !d.empty()) {
            const size_t reach = d.size() < FAR_REPEAT ? d.size() : FAR_REPEAT;
            const size_t dist = (in.next() << 8 | in.next()) % reach + 1;
            const size_t len = (static_cast<size_t>(in.next()) + 3) * ((op & 0x3F) + 1);
            for (size_t k = 0; k < len && d.size() < *budget; ++k)
                d += d[d.size() - dist];
        } else if (op >= 0xC0) {
            const char c = static_cast<char>(in.next());
            d.append(static_cast<size_t>(in.next()) * 64, c);
        }
    }
    if (d.size() > *budget)
        d.resize(*budget);
    *budget -= d.size();
    return d;
}

struct Written {
    std::vector<std::string> components;
    bool directory;
    std::string data;
};

// The node of the stored components, or -1.
int node_of(const Archive* a, const std::vector<std::string>& components) {
    int node = 0;
    for (const std::string& c : components) {
        int found = -1;
        for (int child : archive_node(a, node).children)
            if (archive_node(a, child).stored == c)
                found = child;
        if (found < 0)
            return -1;
        node = found;
    }
    return node;
}

std::string decoded(Archive* a, int node) {
    int fd = -1;
    if (archive_extract(a, node, &fd) != 0)
        abort(); // a member the writer wrote that the reader cannot decode
    std::string out;
    static char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

void check_read_back(int fd, const std::vector<Written>& written) {
    Archive* a = nullptr;
    char why[ARCHIVE_WHY_BYTES];
    if (archive_open(fd, &a, why) != 0) {
        if (written.empty())
            return; // an archive of no member is only its end mark, which lists as none
        abort();
    }
    for (const Written& w : written) {
        const int node = node_of(a, w.components);
        if (node < 0)
            abort(); // a member listed under another name than it was written with
        if (w.directory != (archive_node(a, node).attribute == 0x10))
            abort();
        if (!w.directory && decoded(a, node) != w.data)
            abort(); // data read back other than written
    }
    archive_close(a);
}
// False for a path written before, and for a file where a directory is or the other way
// round: what no tree holds.
bool fits_the_tree(const std::vector<Written>& written, const std::vector<std::string>& paths,
                   const std::string& path, bool directory) {
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        if (p == path || (!directory && p.rfind(path + "\\", 0) == 0) ||
            (!written[i].directory && path.rfind(p + "\\", 0) == 0))
            return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const int level = in.next() % 3;
    const int fd = memfd_create("lzh_write_fuzz", 0);
    if (fd < 0)
        return 0;
    LzhWriter* w = lzh_writer_new(fd);
    if (!w) {
        close(fd);
        return 0;
    }
    std::vector<Written> written;
    std::vector<std::string> paths;
    size_t budget = MAX_DATA;
    while (!in.done() && written.size() < MAX_MEMBERS) {
        const uint8_t kind = in.next();
        Written m;
        m.directory = (kind & 0x03) == 0;
        std::string path;
        for (int c = 0; c <= (kind >> 2) % 3; ++c) {
            m.components.push_back(sjis_piece(in.next()));
            path += (c > 0 ? "\\" : "") + m.components.back();
        }
        if (!m.directory)
            m.data = make_data(in, &budget);
        if (!fits_the_tree(written, paths, path, m.directory))
            continue;
        LzhEntry e;
        e.dos_path = path.c_str();
        e.level = level;
        e.attribute = m.directory ? 0x10 : 0x20;
        e.method = static_cast<LzhMethod>((kind >> 4) % 3);
        dos_set_error(DOS_ERR_NONE);
        if (lzh_write_member(w, e, m.data.data(), m.data.size()) != 0) {
            if (dos_last_error() != DOS_ERR_BAD_NAME)
                abort(); // a memory file took no write
            continue;
        }
        paths.push_back(path);
        written.push_back(std::move(m));
    }
    if (lzh_writer_finish(w) != 0)
        abort();
    lzh_writer_free(w);
    check_read_back(fd, written);
    close(fd);
    return 0;
}
