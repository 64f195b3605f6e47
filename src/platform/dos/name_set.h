#pragma once
// Inside the DOS services: the DOS names of one directory's entries, told apart. Every kind
// whose names come from host names (the host directories, the archives) names its entries so,
// so that a set of names gets the same DOS names wherever it is listed.
//
// Each host name has a base DOS name (its own spelling, or an alias). Names whose base names
// clash without ASCII case form a group; the group's first keeps the base name, and each of
// the others takes a further alias (name_set.cpp tells the rule in full). A set can be changed
// in place, one name at a time, and then equals a set made afresh of the same names.
#include "platform/dos/dos_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the directory told of an entry's kind: a directory itself (never a link to one), any
// other entry, or nothing.
enum class ListedKind : uint8_t { unknown, directory, other };

struct ListedName {
    std::string_view host;    // the host name, any bytes
    char dos[DOS_NAME_BYTES]; // its DOS name, unique in the directory without ASCII case
    bool own_spelling;        // the DOS name is the host name itself, not an alias
    ListedKind kind;
};

// The names of one directory. Every ListedName handed out stays valid until the set changes.
class NameSet {
public:
    // Making the set: room for about `expected` names, so that the entries are not copied as
    // they grow (what is never filled is never touched); then the names as the directory lists
    // them, each with the DOS name made from its host name, or with the DOS name it has on its
    // own given; then settle_read, once, which tells them apart.
    void expect(size_t expected);
    void add_read(std::string_view host, ListedKind kind);
    void add_given(std::string_view host, const char (&dos)[DOS_NAME_BYTES], bool own);
    void settle_read();

    // The entry whose folded DOS name (dos_key) is `key`, or whose host name is `host`.
    // false when there is none.
    bool find_by_key(std::string_view key, ListedName* out);
    bool find_by_host(std::string_view host, ListedName* out);

    // The entries in the order of their folded DOS names: count() of them, listed(0 ..).
    // host_bytes() counts their host names, each with a zero byte.
    size_t count() const {
        return live_;
    }
    size_t host_bytes() const {
        return live_bytes_;
    }
    ListedName listed(size_t i);

    // An entry named `host` appeared (made, or moved here), or went (removed, or moved away);
    // remove is false when the set holds no such name.
    void insert(std::string_view host, ListedKind kind);
    bool remove(std::string_view host);

private:
    // 20 bytes an entry: a set of 100,000 names takes 2 MB besides the host names that are
    // not their own DOS names. The folded key is made from `dos` when it is needed.
    struct Entry {
        uint32_t host_at; // offset of the host name (NUL-terminated) in the arena, or SAME
        uint8_t flags;
        ListedKind kind;
        char dos[DOS_NAME_BYTES];
    };
    static_assert(sizeof(Entry) == 20);

    // Room for a key made on the spot.
    struct KeyRoom {
        char bytes[DOS_NAME_BYTES];
    };

    static std::string_view key_of(const NameSet& s, uint32_t e, KeyRoom& room);
    static std::string_view host_of(const NameSet& s, uint32_t e, KeyRoom& room);

    // Entry numbers by one key of each entry: open addressing, linear probing, removal by
    // shifting back, so no marks of removed slots pile up.
    template <std::string_view (*KeyOf)(const NameSet&, uint32_t, KeyRoom&)>
    class Index {
    public:
        void reset(size_t expected);
        uint32_t find(const NameSet& s, std::string_view k) const;
        void insert(const NameSet& s, uint32_t e);
        void erase(const NameSet& s, uint32_t e);

    private:
        void place(const NameSet& s, uint32_t e);
        void grow(const NameSet& s);

        std::vector<uint32_t> slots_ = std::vector<uint32_t>(16, 0);
        size_t count_ = 0;
    };

    std::string_view host_view(const Entry& n) const;
    ListedName name_at(uint32_t e) const;
    uint32_t find_key(std::string_view key);
    uint32_t find_host(std::string_view host);
    uint32_t in_order(size_t i);
    Entry make_entry(std::string_view host, ListedKind kind);
    void keep_host(Entry& n, std::string_view host);
    void set_base_name(Entry& n);
    void changed();
    std::vector<uint32_t> live_by_keys() const;
    void index_all();
    bool beats(uint32_t a, uint32_t b) const;
    bool base_is_own(uint32_t e) const;
    std::string base_key(uint32_t e) const;
    void make_loser(uint32_t e);
    void promote_successor(const std::string& key);
    void hand_out_aliases();
    void compact();

    std::vector<Entry> entries_;
    std::string arena_;
    Index<key_of> by_key_;   // every live entry by its folded DOS name
    Index<host_of> by_host_; // every live entry by its host name
    bool indexed_ = false;
    std::vector<uint32_t> losers_;
    std::vector<uint32_t> order_;
    bool order_valid_ = false;
    bool in_place_order_ = false; // the entries stand in the order of their keys, none removed
    size_t live_ = 0;
    size_t live_bytes_ = 0; // the host names of the live entries with their zero bytes
    size_t gone_ = 0;
};

// A name to be told apart from its siblings: its host name and the DOS name it would have on
// its own (its own spelling or not).
struct NameToTell {
    std::string host;
    char dos[DOS_NAME_BYTES];
    bool own_spelling;
};

// Tells the names of one directory apart exactly as a name set does (an archive's members are
// named so): a name whose DOS name clashes with a sibling's (without ASCII case) and that is
// not the first of its clash takes an alias from its host name. The names come out in the
// order of their folded DOS names.
void tell_names_apart(std::vector<NameToTell>& names);
