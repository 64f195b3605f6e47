#pragma once
// Inside the DOS services: the entries of a host directory with their DOS names, kept per
// directory while the directory is unchanged.
#include "platform/dos/dos_names.h"

#include <memory>
#include <string>
#include <vector>

struct ListedName {
    std::string host;         // the host name, any bytes
    char dos[DOS_NAME_BYTES]; // its DOS name, unique in the directory without ASCII case
    std::string key;          // dos_key of `dos`
    bool own_spelling;        // the DOS name is the host name itself, not an alias
};

struct DirListing {
    std::vector<ListedName> names; // ordered by key; no "." or ".."
};

// Gives the names whose DOS names clash (without ASCII case) distinct aliases and orders the
// names by key. Each name's `dos`, `key` and `own_spelling` must be set already; the aliases
// come from `host` (dos_name_of with a salt above 0).
void tell_names_apart(std::vector<ListedName>& names);

// The listing of the directory `dir_fd` (any descriptor of it, O_PATH included); nullptr
// when it cannot be read. Taken from the cache when the directory's device, inode and
// modification and change times are those of the cached listing.
std::shared_ptr<const DirListing> directory_listing(int dir_fd);

// The entry whose DOS name equals `dos_name` without ASCII case; nullptr when none.
const ListedName* find_listed(const DirListing& listing, const std::string& dos_name);

// Forgets every cached listing (start-up).
void clear_dir_cache();
