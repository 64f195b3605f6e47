#include "support/archive_member.h"
#include "platform/dos/dos_error.h"

std::string member_error(int code) {
    return "ERROR " + std::to_string(code);
}

std::string member_bytes(Archive* a, int node) {
    ArchiveStream* s = nullptr;
    dos_set_error(DOS_ERR_NONE);
    if (archive_stream_open(a, node, &s) != 0)
        return member_error(dos_last_error());
    std::string out;
    char buf[4096];
    long n;
    while ((n = archive_stream_read(s, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    archive_stream_close(s);
    return n < 0 ? member_error(dos_last_error()) : out;
}
