// The tree of an archive's members: each stored path taken apart into components that stay
// inside the tree, the directories the archive implies but does not list made, members taken
// in archive order as unpacking takes them (a later member of the same path takes the place of
// an earlier one, a hard link shares the data its target has at that point), and every
// directory's names told apart and ordered as the directory search hands them out.
#include "platform/dos/archive/archive_format.h"
#include "platform/dos/archive/archive_names.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_time.h"
#include "platform/dos/name_set.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

namespace {
// The key of a name in a directory: the directory's node and the name (a stored component, or
// a folded DOS name). Keyed by its directory rather than by its whole path, a path of many
// components costs no more than its length.
std::string name_key(int32_t dir, const std::string& name) {
    return std::to_string(dir) + '/' + name;
}

struct TreeBuilder {
    Archive& a;
    std::unordered_map<std::string, int32_t> dirs;  // name_key -> directory node
    std::unordered_map<std::string, int32_t> files; // name_key -> other node
    uint16_t implied_time = 0;
    uint16_t implied_date = 0;
};

int32_t add_node(TreeBuilder& b, int32_t parent, const std::string& stored, uint8_t attribute) {
    ArchiveNode n{};
    n.stored = stored;
    n.attribute = attribute;
    n.parent = parent;
    n.member = -1;
    n.time = b.implied_time;
    n.date = b.implied_date;
    auto index = static_cast<int32_t>(b.a.nodes.size());
    b.a.nodes.push_back(std::move(n));
    b.a.nodes[static_cast<size_t>(parent)].children.push_back(index);
    return index;
}

// The directory node of the first `count` components, made (with those above it) when the
// archive has not listed it.
int32_t directory_of(TreeBuilder& b, const std::vector<std::string>& comps, size_t count) {
    int32_t node = 0;
    for (size_t i = 0; i < count; ++i) {
        std::string key = name_key(node, comps[i]);
        auto it = b.dirs.find(key);
        if (it != b.dirs.end()) {
            node = it->second;
            continue;
        }
        node = add_node(b, node, comps[i], DOS_ATTR_DIRECTORY);
        b.dirs.emplace(std::move(key), node);
    }
    return node;
}

// The file node of the path `comps`, -1 when the archive has none there.
int32_t file_at(const TreeBuilder& b, const std::vector<std::string>& comps) {
    if (comps.empty())
        return -1;
    int32_t node = 0;
    for (size_t i = 0; i + 1 < comps.size(); ++i) {
        auto it = b.dirs.find(name_key(node, comps[i]));
        if (it == b.dirs.end())
            return -1;
        node = it->second;
    }
    auto it = b.files.find(name_key(node, comps.back()));
    return it == b.files.end() ? -1 : it->second;
}

void set_facts(ArchiveNode& n, const MemberFacts& m, int32_t member) {
    n.member = member;
    n.attribute = m.attribute;
    n.size = dos_is_directory(m.attribute) ? 0 : m.size;
    if (m.dos_time) {
        n.time = m.time;
        n.date = m.date;
    } else {
        pack_dos_time(m.mtime, &n.time, &n.date);
    }
}

// A hard link: the node of the file its target path names at this point, as unpacking links it
// to the file there then (an earlier member of the link's own path too); -1 when nothing
// readable is there, such as a target that comes later.
int32_t link_target(const TreeBuilder& b, const MemberFacts& m) {
    int32_t at = file_at(b, split_stored_path(m.link_to, true));
    if (at < 0)
        return -1;
    const ArchiveNode& target = b.a.nodes[static_cast<size_t>(at)];
    return target.member >= 0 && (target.attribute & DOS_ATTR_ARCHIVE) ? at : -1;
}

void add_member(TreeBuilder& b, int32_t member) {
    const MemberFacts& m = b.a.members[static_cast<size_t>(member)];
    const bool directory = dos_is_directory(m.attribute);
    std::vector<std::string> comps = split_stored_path(m.path, !directory);
    if (comps.empty())
        return; // the top itself ("./"): nothing to list
    if (directory) {
        int32_t node = directory_of(b, comps, comps.size());
        set_facts(b.a.nodes[static_cast<size_t>(node)], m, member);
        return;
    }
    // A hard link reads its target's data, of its target's size; the rest of it is its own.
    int32_t data = member;
    uint64_t size = m.size;
    if (!m.link_to.empty()) {
        const int32_t target = link_target(b, m);
        data = target < 0 ? -1 : b.a.nodes[static_cast<size_t>(target)].member;
        size = target < 0 ? 0 : b.a.nodes[static_cast<size_t>(target)].size;
    }
    int32_t parent = directory_of(b, comps, comps.size() - 1);
    std::string key = name_key(parent, comps.back());
    auto it = b.files.find(key);
    int32_t node =
        it != b.files.end() ? it->second : add_node(b, parent, comps.back(), m.attribute);
    if (it == b.files.end())
        b.files.emplace(std::move(key), node);
    ArchiveNode& n = b.a.nodes[static_cast<size_t>(node)];
    set_facts(n, m, data);
    n.size = size;
    if (data < 0)
        n.attribute = DOS_ATTR_SYSTEM; // an entry that cannot be read
}

bool is_dir(const ArchiveNode& n) {
    return dos_is_directory(n.attribute);
}

// The DOS names of one directory's entries, told apart, and the entries in search order:
// directories first, then the others, each by DOS name.
void name_children(Archive& a, int32_t dir_index) {
    ArchiveNode& dir = a.nodes[static_cast<size_t>(dir_index)];
    std::vector<NameToTell> names;
    names.reserve(dir.children.size());
    std::unordered_map<std::string, std::vector<int32_t>> by_host;
    for (int32_t c : dir.children) {
        ArchiveNode& n = a.nodes[static_cast<size_t>(c)];
        StoredName s;
        name_stored_bytes(n.stored, &s);
        n.name = std::move(s.show);
        n.name_exact = s.exact;
        NameToTell l;
        l.host = std::move(s.host);
        std::memcpy(l.dos, s.dos, sizeof l.dos);
        l.own_spelling = s.own_spelling;
        by_host[l.host].push_back(c);
        names.push_back(std::move(l));
    }
    tell_names_apart(names);
    // Two entries can share a host reading (a directory and a file of one name, two stored
    // spellings of one name): they take the told-apart names in the order they came.
    std::vector<int32_t> order;
    order.reserve(names.size());
    for (const auto& l : names) {
        auto& nodes = by_host[l.host];
        int32_t c = nodes.front();
        nodes.erase(nodes.begin());
        ArchiveNode& n = a.nodes[static_cast<size_t>(c)];
        std::memcpy(n.dos, l.dos, sizeof n.dos);
        n.own_spelling = l.own_spelling;
        order.push_back(c);
    }
    std::stable_partition(order.begin(), order.end(),
                          [&](int32_t c) { return is_dir(a.nodes[static_cast<size_t>(c)]); });
    dir.children = std::move(order);
    for (int32_t c : dir.children) {
        const char* dos = a.nodes[static_cast<size_t>(c)].dos;
        a.by_name[name_key(dir_index, dos_key(dos, std::strlen(dos)))] = c;
    }
}
} // namespace

int build_archive_tree(Archive& a) {
    try {
        TreeBuilder b{a, {}, {}};
        pack_dos_time(a.file_mtime, &b.implied_time, &b.implied_date);
        a.nodes.clear();
        ArchiveNode root{};
        root.name = "";
        root.attribute = DOS_ATTR_DIRECTORY;
        root.parent = -1;
        root.member = -1;
        root.time = b.implied_time;
        root.date = b.implied_date;
        a.nodes.push_back(std::move(root));
        for (size_t i = 0; i < a.members.size(); ++i)
            add_member(b, static_cast<int32_t>(i));
        a.by_name.clear();
        for (size_t i = 0; i < a.nodes.size(); ++i)
            if (is_dir(a.nodes[i]))
                name_children(a, static_cast<int32_t>(i));
        return 0;
    } catch (const std::bad_alloc&) {
        a.nodes.clear();
        return -3;
    }
}

std::string archive_name_key(int32_t dir, const char* dos) {
    return name_key(dir, dos_key(dos, std::strlen(dos)));
}

int archive_node_count(const Archive* a) {
    return static_cast<int>(a->nodes.size());
}

const ArchiveNode& archive_node(const Archive* a, int node) {
    return a->nodes[static_cast<size_t>(node)];
}

int archive_child(const Archive* a, int dir, const char* dos_name) {
    if (dir < 0 || static_cast<size_t>(dir) >= a->nodes.size())
        return -1;
    auto it = a->by_name.find(name_key(dir, dos_key(dos_name, std::strlen(dos_name))));
    return it == a->by_name.end() ? -1 : it->second;
}
