// Finding a terminfo entry in the database folders of this machine.
#include "support/terminfo_entry.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

bool has_terminfo_entry(const char* term) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    const char* home = std::getenv("HOME");
    std::string dirs[] = {home ? std::string(home) + "/.terminfo" : "", "/etc/terminfo",
                          "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"};
    for (const std::string& dir : dirs) {
        if (dir.empty())
            continue;
        for (const std::string& sub : {std::string(1, term[0]), std::string(hex)})
            if (access((dir + "/" + sub + "/" + term).c_str(), R_OK) == 0)
                return true;
    }
    return false;
}
