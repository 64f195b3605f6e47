// The DOS names of one directory's entries, told apart, and kept so as names come and go.
//
// The DOS names of a directory depend only on its set of host names. Each host name has a
// base DOS name (its own spelling, or an alias). Names whose base names clash form a group;
// the group's first (its own spelling before an alias, then in byte order) keeps the base
// name, and each of the others (the losers), taken in byte order of their host names, takes
// the first further alias that no base name and no earlier loser holds. A change applied in
// place keeps exactly that: a name without a clash touches nothing else; a change within a
// group, or one that frees or takes a loser's alias, hands the losers their aliases again.
#include "platform/dos/name_set.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t NONE = UINT32_MAX;
// Removed entries are dropped from the arrays once they outnumber the live ones by this much.
constexpr size_t COMPACT_SLACK = 1024;

std::string_view view_of(const char* s) {
    return {s, std::strlen(s)};
}

// Byte order, as unsigned bytes.
bool bytes_less(std::string_view a, std::string_view b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c != 0 ? c < 0 : a.size() < b.size();
}

uint64_t hash_of(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s)
        h = (h ^ c) * 0x100000001b3ULL;
    return h ^ (h >> 29);
}

constexpr uint8_t OWN = 1;   // the base name is the host name's own spelling
constexpr uint8_t LOSER = 2; // carries a further alias: its base name went to another
constexpr uint8_t GONE = 4;  // removed; its slot waits for the next compaction

// host_at of an entry whose host name is its DOS name byte for byte: the name is kept once.
// Only an entry that keeps its base name may share it, since an alias replaces `dos`.
constexpr uint32_t SAME = UINT32_MAX;

// The order of the folded DOS names, as strcmp would give for their keys, without making them.
int compare_keys(const char* a, const char* b) {
    for (bool trail_a = false, trail_b = false;; ++a, ++b) {
        auto x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
        uint8_t fx = !trail_a && x >= 'a' && x <= 'z' ? static_cast<uint8_t>(x - 'a' + 'A') : x;
        uint8_t fy = !trail_b && y >= 'a' && y <= 'z' ? static_cast<uint8_t>(y - 'a' + 'A') : y;
        if (fx != fy)
            return fx < fy ? -1 : 1;
        if (x == 0)
            return 0;
        trail_a = !trail_a && is_dos_lead_byte(x);
        trail_b = !trail_b && is_dos_lead_byte(y);
    }
}

// The folded DOS name of `dos`, in `bytes` (DOS_NAME_BYTES of them).
std::string_view fold_into(const char* dos, char* bytes) {
    size_t n = strnlen(dos, DOS_NAME_BYTES - 1);
    std::memcpy(bytes, dos, n);
    bytes[n] = '\0';
    fold_dos_key(bytes, n);
    return {bytes, n};
}
} // namespace

std::string_view NameSet::key_of(const NameSet& s, uint32_t e, KeyRoom& room) {
    return fold_into(s.entries_[e].dos, room.bytes);
}

std::string_view NameSet::host_of(const NameSet& s, uint32_t e, KeyRoom&) {
    return s.host_view(s.entries_[e]);
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
void NameSet::Index<KeyOf>::reset(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2)
        capacity *= 2;
    slots_.assign(capacity, 0);
    count_ = 0;
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
uint32_t NameSet::Index<KeyOf>::find(const NameSet& s, std::string_view k) const {
    size_t mask = slots_.size() - 1;
    KeyRoom room;
    for (size_t i = hash_of(k) & mask;; i = (i + 1) & mask) {
        uint32_t slot = slots_[i];
        if (slot == 0)
            return NONE;
        if (KeyOf(s, slot - 1, room) == k)
            return slot - 1;
    }
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
void NameSet::Index<KeyOf>::insert(const NameSet& s, uint32_t e) {
    if ((count_ + 1) * 2 > slots_.size())
        grow(s);
    place(s, e);
    ++count_;
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
void NameSet::Index<KeyOf>::erase(const NameSet& s, uint32_t e) {
    size_t mask = slots_.size() - 1;
    KeyRoom room;
    size_t i = hash_of(KeyOf(s, e, room)) & mask;
    while (slots_[i] != e + 1) {
        if (slots_[i] == 0)
            return;
        i = (i + 1) & mask;
    }
    slots_[i] = 0;
    --count_;
    for (size_t j = (i + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
        size_t home = hash_of(KeyOf(s, slots_[j] - 1, room)) & mask;
        // The entry at j may move back to i when i lies on its way from home to j.
        bool on_way = i <= j ? (home <= i || home > j) : (home <= i && home > j);
        if (on_way) {
            slots_[i] = slots_[j];
            slots_[j] = 0;
            i = j;
        }
    }
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
void NameSet::Index<KeyOf>::place(const NameSet& s, uint32_t e) {
    size_t mask = slots_.size() - 1;
    KeyRoom room;
    size_t i = hash_of(KeyOf(s, e, room)) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = e + 1;
}

template <std::string_view (*KeyOf)(const NameSet&, uint32_t, NameSet::KeyRoom&)>
void NameSet::Index<KeyOf>::grow(const NameSet& s) {
    std::vector<uint32_t> old;
    old.swap(slots_);
    slots_.assign(old.size() * 2, 0);
    for (uint32_t slot : old)
        if (slot != 0)
            place(s, slot - 1);
}

std::string_view NameSet::host_view(const Entry& n) const {
    if (n.host_at == SAME)
        return {n.dos, strnlen(n.dos, DOS_NAME_BYTES - 1)};
    return view_of(arena_.data() + n.host_at);
}

ListedName NameSet::name_at(uint32_t e) const {
    ListedName n{};
    const Entry& entry = entries_[e];
    n.host = host_view(entry);
    std::memcpy(n.dos, entry.dos, sizeof n.dos);
    n.own_spelling = entry.flags & OWN;
    n.kind = entry.kind;
    return n;
}

void NameSet::expect(size_t expected) {
    entries_.reserve(expected);
}

void NameSet::add_read(std::string_view host, ListedKind kind) {
    entries_.push_back(make_entry(host, kind));
}

void NameSet::add_given(std::string_view host, const char (&dos)[DOS_NAME_BYTES], bool own) {
    Entry n{};
    std::memcpy(n.dos, dos, sizeof n.dos);
    n.dos[DOS_NAME_BYTES - 1] = '\0';
    n.flags = own ? OWN : 0;
    n.kind = ListedKind::unknown;
    keep_host(n, host);
    entries_.push_back(n);
}

// The names read are put in the order of their keys, each group of a clash with its first on
// top; the others of a group are its losers. The indexes are made only when a name is looked
// up, unless losers need them for their aliases now.
void NameSet::settle_read() {
    // Nothing is a loser yet, so a group's first is told by the records alone.
    std::sort(entries_.begin(), entries_.end(), [&](const Entry& x, const Entry& y) {
        int c = compare_keys(x.dos, y.dos);
        if (c != 0)
            return c < 0;
        if ((x.flags & OWN) != (y.flags & OWN))
            return (x.flags & OWN) != 0;
        return bytes_less(host_view(x), host_view(y));
    });
    KeyRoom a, b;
    for (uint32_t e = 1; e < entries_.size(); ++e)
        if (key_of(*this, e, a) == key_of(*this, e - 1, b))
            make_loser(e);
    live_ = entries_.size();
    live_bytes_ = 0;
    for (uint32_t e = 0; e < entries_.size(); ++e)
        live_bytes_ += host_of(*this, e, a).size() + 1;
    in_place_order_ = losers_.empty();
    if (!losers_.empty()) {
        index_all();
        hand_out_aliases();
    }
}

bool NameSet::find_by_key(std::string_view key, ListedName* out) {
    uint32_t e = find_key(key);
    if (e == NONE)
        return false;
    *out = name_at(e);
    return true;
}

bool NameSet::find_by_host(std::string_view host, ListedName* out) {
    uint32_t e = find_host(host);
    if (e == NONE)
        return false;
    *out = name_at(e);
    return true;
}

ListedName NameSet::listed(size_t i) {
    return name_at(in_order(i));
}

uint32_t NameSet::find_key(std::string_view key) {
    index_all();
    return by_key_.find(*this, key);
}

uint32_t NameSet::find_host(std::string_view host) {
    index_all();
    return by_host_.find(*this, host);
}

uint32_t NameSet::in_order(size_t i) {
    if (in_place_order_)
        return static_cast<uint32_t>(i);
    if (!order_valid_) {
        order_ = live_by_keys();
        order_valid_ = true;
    }
    return order_[i];
}

void NameSet::insert(std::string_view host, ListedKind kind) {
    changed();
    uint32_t e = find_host(host);
    if (e != NONE) {
        // Moved over an entry of the same name: another object now.
        entries_[e].kind = kind;
        return;
    }
    e = static_cast<uint32_t>(entries_.size());
    entries_.push_back(make_entry(host, kind));
    ++live_;
    live_bytes_ += host.size() + 1;
    by_host_.insert(*this, e);
    KeyRoom room;
    uint32_t holder = find_key(key_of(*this, e, room));
    if (holder == NONE) {
        by_key_.insert(*this, e); // no clash: nobody else's name changes
        return;
    }
    if (entries_[holder].flags & LOSER) {
        // A loser's alias is this entry's base name, which no alias may hold.
        by_key_.erase(*this, holder);
        by_key_.insert(*this, e);
    } else if (beats(e, holder)) {
        by_key_.erase(*this, holder);
        make_loser(holder);
        by_key_.insert(*this, e);
    } else {
        make_loser(e);
    }
    hand_out_aliases();
}

bool NameSet::remove(std::string_view host) {
    uint32_t e = find_host(host);
    if (e == NONE)
        return false;
    changed();
    KeyRoom room;
    live_bytes_ -= host_of(*this, e, room).size() + 1;
    by_host_.erase(*this, e);
    std::string_view key = key_of(*this, e, room);
    if (find_key(key) == e)
        by_key_.erase(*this, e);
    Entry& gone = entries_[e];
    gone.flags |= GONE;
    --live_;
    ++gone_;
    if (gone.flags & LOSER) {
        losers_.erase(std::find(losers_.begin(), losers_.end(), e));
    } else {
        promote_successor(std::string(key));
    }
    if (!losers_.empty())
        hand_out_aliases();
    if (gone_ > live_ + COMPACT_SLACK)
        compact();
    return true;
}

NameSet::Entry NameSet::make_entry(std::string_view host, ListedKind kind) {
    Entry n{};
    n.kind = kind;
    bool own = dos_name_of(std::string(host), 0, n.dos);
    n.flags = own ? OWN : 0;
    keep_host(n, host);
    return n;
}

// The host name goes into the arena unless it is the entry's DOS name itself.
void NameSet::keep_host(Entry& n, std::string_view host) {
    if (host == std::string_view(n.dos, strnlen(n.dos, DOS_NAME_BYTES - 1))) {
        n.host_at = SAME;
        return;
    }
    n.host_at = static_cast<uint32_t>(arena_.size());
    arena_.append(host);
    arena_.push_back('\0');
}

void NameSet::set_base_name(Entry& n) {
    std::string host(arena_.data() + n.host_at);
    bool own = dos_name_of(host, 0, n.dos);
    n.flags = static_cast<uint8_t>((n.flags & GONE) | (own ? OWN : 0));
}

void NameSet::changed() {
    order_valid_ = false;
    in_place_order_ = false;
}

// The live entries' numbers in the order of their keys (which no two of them share).
std::vector<uint32_t> NameSet::live_by_keys() const {
    std::vector<uint32_t> ids;
    ids.reserve(live_);
    for (uint32_t e = 0; e < entries_.size(); ++e)
        if (!(entries_[e].flags & GONE))
            ids.push_back(e);
    std::sort(ids.begin(), ids.end(), [&](uint32_t a, uint32_t b) {
        return compare_keys(entries_[a].dos, entries_[b].dos) < 0;
    });
    return ids;
}

// Both indexes, made from the entries on first need and kept up to date from then on. A loser
// whose key its group's first holds is left to hand_out_aliases.
void NameSet::index_all() {
    if (indexed_)
        return;
    indexed_ = true;
    by_key_.reset(live_);
    by_host_.reset(live_);
    KeyRoom room;
    for (uint32_t e = 0; e < entries_.size(); ++e) {
        if (entries_[e].flags & GONE)
            continue;
        by_host_.insert(*this, e);
        if (!(entries_[e].flags & LOSER))
            by_key_.insert(*this, e);
    }
    for (uint32_t l : losers_)
        if (by_key_.find(*this, key_of(*this, l, room)) == NONE)
            by_key_.insert(*this, l);
}

// Within a group, its own spelling before an alias, then the host names in byte order.
bool NameSet::beats(uint32_t a, uint32_t b) const {
    bool own_a = base_is_own(a), own_b = base_is_own(b);
    if (own_a != own_b)
        return own_a;
    KeyRoom ra, rb;
    return bytes_less(host_of(*this, a, ra), host_of(*this, b, rb));
}

bool NameSet::base_is_own(uint32_t e) const {
    if (!(entries_[e].flags & LOSER))
        return entries_[e].flags & OWN;
    char dos[DOS_NAME_BYTES];
    KeyRoom room;
    return dos_name_of(std::string(host_of(*this, e, room)), 0, dos);
}

std::string NameSet::base_key(uint32_t e) const {
    char dos[DOS_NAME_BYTES];
    KeyRoom room;
    dos_name_of(std::string(host_of(*this, e, room)), 0, dos);
    return dos_key(dos, std::strlen(dos));
}

// A loser's DOS name becomes an alias, so its host name moves into the arena first.
void NameSet::make_loser(uint32_t e) {
    Entry& n = entries_[e];
    if (n.host_at == SAME) {
        n.host_at = static_cast<uint32_t>(arena_.size());
        arena_.append(n.dos);
        arena_.push_back('\0');
    }
    n.flags |= LOSER;
    losers_.push_back(e);
}

// The group of the base name `key` lost its first: the next of the group takes it.
void NameSet::promote_successor(const std::string& key) {
    uint32_t best = NONE;
    for (uint32_t l : losers_)
        if (base_key(l) == key && (best == NONE || beats(l, best)))
            best = l;
    if (best == NONE)
        return;
    losers_.erase(std::find(losers_.begin(), losers_.end(), best));
    KeyRoom room;
    if (find_key(key_of(*this, best, room)) == best)
        by_key_.erase(*this, best);
    entries_[best].flags &= static_cast<uint8_t>(~LOSER);
    set_base_name(entries_[best]);
    by_key_.insert(*this, best);
}

// Every loser, in byte order of its host name, takes the first further alias that no base
// name and no earlier loser holds.
void NameSet::hand_out_aliases() {
    std::sort(losers_.begin(), losers_.end(), [&](uint32_t a, uint32_t b) {
        KeyRoom ra, rb;
        return bytes_less(host_of(*this, a, ra), host_of(*this, b, rb));
    });
    KeyRoom room;
    for (uint32_t l : losers_)
        if (find_key(key_of(*this, l, room)) == l)
            by_key_.erase(*this, l);
    for (uint32_t l : losers_) {
        Entry& n = entries_[l];
        std::string host(arena_.data() + n.host_at);
        for (unsigned salt = 1;; ++salt) {
            dos_name_of(host, salt, n.dos);
            if (find_key(key_of(*this, l, room)) == NONE)
                break;
        }
        n.flags &= static_cast<uint8_t>(~OWN);
        by_key_.insert(*this, l);
    }
}

// Drops the removed entries: new numbers, a new arena, the indexes built again.
void NameSet::compact() {
    std::vector<Entry> kept;
    std::string names;
    std::vector<uint32_t> renumber(entries_.size(), NONE);
    for (uint32_t e = 0; e < entries_.size(); ++e) {
        if (entries_[e].flags & GONE)
            continue;
        Entry n = entries_[e];
        if (n.host_at != SAME) {
            n.host_at = static_cast<uint32_t>(names.size());
            names.append(arena_.data() + entries_[e].host_at);
            names.push_back('\0');
        }
        renumber[e] = static_cast<uint32_t>(kept.size());
        kept.push_back(n);
    }
    entries_.swap(kept);
    arena_.swap(names);
    for (uint32_t& l : losers_)
        l = renumber[l];
    by_key_.reset(entries_.size());
    by_host_.reset(entries_.size());
    for (uint32_t e = 0; e < entries_.size(); ++e) {
        by_key_.insert(*this, e);
        by_host_.insert(*this, e);
    }
    gone_ = 0;
    order_valid_ = false;
}

void tell_names_apart(std::vector<NameToTell>& names) {
    NameSet set;
    for (const NameToTell& n : names)
        set.add_given(n.host, n.dos, n.own_spelling);
    set.settle_read();
    std::vector<NameToTell> told;
    told.reserve(names.size());
    for (size_t i = 0; i < set.count(); ++i) {
        ListedName n = set.listed(i);
        NameToTell t;
        t.host = std::string(n.host);
        std::memcpy(t.dos, n.dos, sizeof t.dos);
        t.own_spelling = n.own_spelling;
        told.push_back(std::move(t));
    }
    names.swap(told);
}
