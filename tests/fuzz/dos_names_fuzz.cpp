// The fuzz target of the mapping between host names and DOS names: any set of host names
// (hostile bytes, case twins, names that clash by their aliases), made in two directories in
// opposite orders. The mapping is one-to-one (no two entries share a DOS name without ASCII
// case, each name leads back to its entry) and stable (the same set gives the same names
// whatever the order); after some of the names are removed and others made, the listing
// changed in place equals a fresh reading of the directory.
#include "platform/dos/dos_names.h"
#include "platform/dos/host/name_cache.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
constexpr size_t NAMES_MAX = 24;
constexpr size_t NAME_BYTES_MAX = 255;

std::string dirs[2];

void set_up_once() {
    if (!dirs[0].empty())
        return;
    for (std::string& d : dirs) {
        char templ[] = "/tmp/jdfuzz.XXXXXX";
        if (!mkdtemp(templ))
            std::abort();
        d = templ;
    }
}

void empty(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    std::vector<std::string> names;
    for (dirent* e; d && (e = readdir(d));)
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.push_back(e->d_name);
    if (d)
        closedir(d);
    for (const std::string& n : names)
        unlink((dir + "/" + n).c_str());
}

void make(const std::string& dir, const std::string& name) {
    int fd = open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

using Mapping = std::map<std::string, std::string>; // host name to DOS name

// The listing of `dir`, checked to be one-to-one.
Mapping mapping_of(const std::string& dir) {
    Mapping m;
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const DirListing* l = fd >= 0 ? directory_listing(fd) : nullptr;
    if (!l)
        std::abort();
    std::set<std::string> keys;
    for (size_t i = 0; i < listed_count(l); ++i) {
        ListedName n = listed_at(l, i);
        std::string host(n.host);
        size_t len = strnlen(n.dos, sizeof n.dos);
        if (len == 0 || len == sizeof n.dos || !is_valid_dos_name(n.dos, len))
            std::abort();
        if (!keys.insert(dos_key(n.dos, len)).second)
            std::abort();
        ListedName back;
        if (!find_listed(l, std::string(n.dos, len), &back) || back.host != n.host)
            std::abort();
        if (!find_listed_host(l, host, &back) || std::strcmp(back.dos, n.dos) != 0)
            std::abort();
        m[host] = n.dos;
    }
    close(fd);
    return m;
}

std::vector<std::string> names_of(const uint8_t* data, size_t size) {
    std::set<std::string> seen;
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i <= size && names.size() < NAMES_MAX; ++i) {
        if (i < size && data[i] != '/' && data[i] != 0) {
            if (name.size() < NAME_BYTES_MAX)
                name += static_cast<char>(data[i]);
            continue;
        }
        if (!name.empty() && name != "." && name != ".." && seen.insert(name).second)
            names.push_back(name);
        name.clear();
    }
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    set_up_once();
    const uint8_t removal_mask = data[0];
    std::vector<std::string> names = names_of(data + 1, size - 1);
    for (const std::string& d : dirs)
        empty(d);
    clear_dir_cache();
    for (const std::string& n : names)
        make(dirs[0], n);
    for (size_t i = names.size(); i-- > 0;)
        make(dirs[1], names[i]);
    Mapping first = mapping_of(dirs[0]);
    if (first.size() != names.size() || first != mapping_of(dirs[1]))
        std::abort();

    // Some names go and others come while the listing is kept; it must equal a fresh reading.
    for (size_t i = 0; i < names.size(); ++i) {
        if (removal_mask >> (i % 8) & 1)
            unlink((dirs[0] + "/" + names[i]).c_str());
        else if (i % 3 == 0)
            make(dirs[0], first[names[i]]); // a host name spelled as another's DOS name
    }
    Mapping in_place = mapping_of(dirs[0]);
    clear_dir_cache();
    if (in_place != mapping_of(dirs[0]))
        std::abort();
    return 0;
}
