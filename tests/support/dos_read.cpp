// A whole file read through the DOS streams.
#include "support/dos_read.h"
#include "platform/dos/stream.h"

std::string read_dos(const std::string& path) {
    DosStream* s = dos_fopen(path.c_str(), "rb");
    if (!s)
        return "<cannot open>";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = dos_fread(buf, sizeof buf, s)) > 0)
        out.append(buf, n);
    dos_fclose(s);
    return out;
}
