#include "support/temp_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The system's temporary directory: TMPDIR when it is set, else /tmp.
std::string temp_root() {
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

std::string make_temp_dir() {
    std::string templ = temp_root() + "/jdtest.XXXXXX";
    char* dir = mkdtemp(templ.data());
    if (!dir) {
        ADD_FAILURE() << "mkdtemp failed";
        std::abort();
    }
    return dir;
}

int remove_one(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700);
    return remove(path);
}

void remove_tree(const std::string& dir) {
    if (!dir.empty())
        nftw(dir.c_str(), remove_one, 16, FTW_DEPTH | FTW_PHYS);
}

void clear_drive_env() {
    for (char c = 'A'; c <= 'Z'; ++c) {
        std::string name = std::string("JD_DRIVE_") + c;
        unsetenv(name.c_str());
    }
}
} // namespace

TempDrive::TempDrive() : root_(make_temp_dir()) {
    clear_drive_env();
    setenv("JD_DRIVE_A", root_.c_str(), 1);
    start_in();
}

TempDrive::~TempDrive() {
    if (chdir(temp_root().c_str()) != 0)
        ADD_FAILURE() << "chdir to the temporary directory failed";
    remove_tree(root_);
    for (auto& d : extra_)
        remove_tree(d);
    clear_drive_env();
}

std::string TempDrive::host(const std::string& rel) const {
    return rel.empty() ? root_ : root_ + "/" + rel;
}

std::string TempDrive::add_drive(char letter) {
    std::string dir = make_temp_dir();
    extra_[letter - 'A'] = dir;
    std::string name = std::string("JD_DRIVE_") + letter;
    setenv(name.c_str(), dir.c_str(), 1);
    start_in();
    return dir;
}

void TempDrive::start_in(const std::string& rel) {
    if (chdir(host(rel).c_str()) != 0)
        ADD_FAILURE() << "chdir " << host(rel) << " failed";
    start_drives();
}

void TempDrive::write_file(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(host(rel), std::ios::binary);
    out << bytes;
}

std::string TempDrive::read_file(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void TempDrive::make_dir(const std::string& rel) const {
    mkdir(host(rel).c_str(), 0755);
}

bool TempDrive::exists(const std::string& rel) const {
    struct stat st;
    return lstat(host(rel).c_str(), &st) == 0;
}

std::set<std::string> TempDrive::names_in(const std::string& rel) const {
    std::set<std::string> names;
    DIR* d = opendir(host(rel).c_str());
    while (const dirent* e = d ? readdir(d) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.insert(e->d_name);
    if (d)
        closedir(d);
    return names;
}
