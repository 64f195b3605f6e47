#include "platform/dos/dos.h"
#include "platform/dos/host/host_paths.h"
#include "support/dos_listing.h"
#include "support/screen_text.h"
#include "support/temp_drive.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>

namespace {
// What a host name is listed as: its own spelling, or an alias of a readable start, "~",
// four digits of base 36 and an extension.
struct NameCase {
    std::string host;  // bytes of the host name
    std::string start; // UTF-8: the DOS name itself, or the readable start of the alias
    bool alias;
    std::string ext; // UTF-8, with its dot: the alias's extension
};

const NameCase NAMES[] = {
    {"README", "README", false, ""},
    {"memo.txt", "memo.txt", false, ""},
    {"LONGNAME.TXT", "LONGNAME.TXT", false, ""},
    {"A.B", "A.B", false, ""},
    {"メモ.TXT", "メモ.TXT", false, ""},
    {"表.txt", "表.txt", false, ""},
    {"ソフト", "ソフト", false, ""},
    {"ﾒﾓ.ｶﾅ", "ﾒﾓ.ｶﾅ", false, ""},
    {"日本語のとても長いファイル名.txt", "日", true, ".txt"},
    {"カ\u3099ス.txt", "カ", true, ".txt"},
    {"\u301Cwave.txt", "wav", true, ".txt"},
    {"\u00A5100.txt", "100", true, ".txt"},
    {"\xFF\xFEok\x80.txt", "ok", true, ".txt"},
    {".bashrc", "bas", true, ""},
    {".config", "con", true, ""},
    {"x.jpeg", "x", true, ".jpe"},
    {"foo.tar.gz", "foo", true, ".gz"},
    {"a b.txt", "ab", true, ".txt"},
    {"NINECHARS", "NIN", true, ""},
    {"plus+.c", "plu", true, ".c"},
    {"trail.", "tra", true, ""},
    {std::string(251, 'n') + ".txt", "nnn", true, ".txt"},
    // Not UTF-8 but valid code page 932 (old archives, FAT media): Shift-JIS as it stands.
    {"\x93\xfa\x96\x7b.TXT", "日本.TXT", false, ""},
    {"\x83\x81\x83\x82", "メモ", false, ""},
    {"\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b.TXT", "日", true, ".TXT"},
    {"\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9.txt", "ｱｲｳ", true, ".txt"},
    // Neither: an alias of whole characters only, never of a second byte such as "{".
    {"\x93\xfa\x96\x7b\xff.TXT", "", true, ".TXT"},
    {"\x96\x7bok\xff.txt", "ok", true, ".txt"},
};

bool is_base36_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

bool looks_like_alias(const std::string& dos, const NameCase& c) {
    std::string head = sjis(c.start) + "~";
    std::string tail = sjis(c.ext);
    if (dos.size() != head.size() + 4 + tail.size() || dos.compare(0, head.size(), head) != 0 ||
        dos.compare(dos.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(dos.begin() + head.size(), dos.begin() + head.size() + 4, is_base36_digit);
}

// Host name -> DOS name of every entry of the current directory, each listed name resolved
// back to its entry.
std::map<std::string, std::string> listed_names() {
    std::map<std::string, std::string> by_host;
    for (const auto& dos : dos_listed_names("*.*")) {
        if (dos == "." || dos == "..")
            continue;
        HostTarget t;
        EXPECT_EQ(resolve_dos_path(dos.c_str(), ResolveLast::existing, &t), 0) << dos;
        if (t.exists) {
            EXPECT_TRUE(by_host.emplace(t.name, dos).second) << "two names for " << t.name;
        }
        release_host_target(&t);
    }
    return by_host;
}

TEST(DosNames, HostNamesKeepTheirSpellingOrGetAnAlias) {
    TempDrive drive;
    for (const auto& c : NAMES)
        drive.write_file(c.host, "x");
    auto names = listed_names();
    ASSERT_EQ(names.size(), std::size(NAMES));
    for (const auto& c : NAMES) {
        const std::string& dos = names[c.host];
        if (c.alias)
            EXPECT_TRUE(looks_like_alias(dos, c)) << c.host << " -> " << dos;
        else
            EXPECT_EQ(dos, sjis(c.start)) << c.host;
    }
}

TEST(DosNames, TheSecondByteOfADoubleByteCharacterIsNoSeparator) {
    TempDrive drive;
    drive.make_dir("表");
    drive.write_file("表/ソ.txt", "x");
    HostTarget t;
    ASSERT_EQ(resolve_dos_path(sjis("\\表\\ソ.TXT").c_str(), ResolveLast::existing, &t), 0);
    EXPECT_STREQ(t.name, "ソ.txt");
    release_host_target(&t);
    ASSERT_EQ(dos_change_dir(sjis("表").c_str()), 0);
    char buf[80];
    ASSERT_EQ(dos_current_dir(buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf), sjis("A:\\表"));
}

TEST(DosNames, CaseTwinsAreToldApartAndOnlyThey) {
    TempDrive drive;
    for (const char* n : {"a.txt", "A.TXT", "b.txt", "Read.Me"})
        drive.write_file(n, "x");
    auto names = listed_names();
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names["A.TXT"], "A.TXT");
    EXPECT_TRUE(looks_like_alias(names["a.txt"], {"a.txt", "a", true, ".txt"})) << names["a.txt"];
    EXPECT_EQ(names["b.txt"], "b.txt");
    EXPECT_EQ(names["Read.Me"], "Read.Me");
}

TEST(DosNames, AHostNameOfItsOwnSpellingKeepsItAgainstAnAlias) {
    TempDrive drive;
    drive.write_file("x.jpeg", "x");
    std::string alias = listed_names()["x.jpeg"];
    drive.write_file(alias, "x");
    auto names = listed_names();
    EXPECT_EQ(names[alias], alias);
    EXPECT_NE(names["x.jpeg"], alias);
    EXPECT_TRUE(looks_like_alias(names["x.jpeg"], {"x.jpeg", "x", true, ".jpe"}));
}

TEST(DosNames, AliasesStayWhenSiblingsComeGoOrAreListedInAnotherOrder) {
    TempDrive drive;
    const std::vector<std::string> hosts = {"x.jpeg", ".bashrc", "メモ帳のファイル.txt", "keep.txt",
                                            "another long name.html"};
    drive.make_dir("one");
    drive.make_dir("two");
    for (const auto& h : hosts)
        drive.write_file("one/" + h, "x");
    for (auto it = hosts.rbegin(); it != hosts.rend(); ++it)
        drive.write_file("two/" + *it, "x");
    ASSERT_EQ(dos_change_dir("ONE"), 0);
    auto before = listed_names();
    ASSERT_EQ(dos_change_dir("..\\TWO"), 0);
    EXPECT_EQ(listed_names(), before);

    drive.write_file("one/x.jpg", "x");
    drive.write_file("one/other long name.html", "x");
    unlink(drive.host("one/keep.txt").c_str());
    before.erase("keep.txt");
    ASSERT_EQ(dos_change_dir("..\\ONE"), 0);
    auto after = listed_names();
    for (const auto& [host, dos] : before)
        EXPECT_EQ(after[host], dos) << host;
}

TEST(DosNames, ANewNameIsTheTypedTextInItsCaseOrTheEntryOfThatHostName) {
    TempDrive drive;
    drive.write_file("x.jpeg", "x");
    drive.write_file("old.txt", "x");
    struct Case {
        std::string typed; // Shift-JIS
        int result;
        bool exists;
        std::string host;
    } cases[] = {
        {"NewFile.Txt", 0, false, "NewFile.Txt"},
        {sjis("新しい名前のファイル.txt"), 0, false, "新しい名前のファイル.txt"},
        {"OLD.TXT", 0, true, "old.txt"},
        {"x.jpeg", 0, true,
         "x.jpeg"}, // a host name typed whole names its entry, listed as an alias
        {"\x85\x40.txt", -1, false, ""}, // not in code page 932
        {"a*.txt", -1, false, ""},
        {"ab\x81", -1, false, ""}, // a first byte without its second
    };
    for (const auto& c : cases) {
        HostTarget t{};
        ASSERT_EQ(resolve_dos_path(c.typed.c_str(), ResolveLast::maybe_new, &t), c.result)
            << c.typed;
        if (c.result != 0)
            continue;
        EXPECT_EQ(t.exists, c.exists) << c.typed;
        EXPECT_EQ(std::string(t.name), c.host);
        release_host_target(&t);
    }
}
} // namespace
