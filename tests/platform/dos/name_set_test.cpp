// The rule that tells a directory's names apart, shared by the kinds: names told apart on
// their own (as an archive's members are) come out with the very DOS names, in the very order,
// that a host directory of the same names lists.
#include "platform/dos/dos_names.h"
#include "platform/dos/host/name_cache.h"
#include "platform/dos/name_set.h"
#include "support/temp_drive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
using Pairs = std::vector<std::pair<std::string, std::string>>; // host name, DOS name

Pairs listed_by_host(const std::string& dir) {
    clear_dir_cache();
    Pairs out;
    int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const DirListing* l = fd >= 0 ? directory_listing(fd) : nullptr;
    for (size_t i = 0; l && i < listed_count(l); ++i) {
        ListedName n = listed_at(l, i);
        out.emplace_back(std::string(n.host), n.dos);
    }
    if (fd >= 0)
        close(fd);
    return out;
}

Pairs told_apart(const std::vector<std::string>& hosts) {
    std::vector<NameToTell> names;
    for (const std::string& h : hosts) {
        NameToTell n;
        n.host = h;
        n.own_spelling = dos_name_of(h, 0, n.dos);
        names.push_back(std::move(n));
    }
    tell_names_apart(names);
    Pairs out;
    for (const NameToTell& n : names)
        out.emplace_back(n.host, n.dos);
    return out;
}

struct NameSetCase {
    const char* what;
    std::vector<std::string> hosts;
};

const NameSetCase CASES[] = {
    {"no_clash", {"KEEP.TXT", "other.doc", "b"}},
    {"case_twins", {"CASE", "case", "Case", "cASE"}},
    {"own_spelling_before_alias", {"readme.txt", "README.TXT", "readme.txt.bak"}},
    {"aliases_that_clash", {"a long name.text", "a long name.txt", "a long nameX.text", "A~1"}},
};

class NameSetRule : public ::testing::TestWithParam<NameSetCase> {};

TEST_P(NameSetRule, ToldApartAsAHostDirectoryListsThem) {
    TempDrive drive;
    for (const std::string& h : GetParam().hosts)
        drive.write_file(h, "x");
    drive.start_in();
    EXPECT_EQ(told_apart(GetParam().hosts), listed_by_host(drive.root()));
}

INSTANTIATE_TEST_SUITE_P(Names, NameSetRule, ::testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.what); });
} // namespace
