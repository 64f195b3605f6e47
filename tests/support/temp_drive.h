#pragma once
// A real temporary directory serving as drive A: (and more drives on request), so that no
// test ever reaches the real file system. The process's working directory is its root while
// it lives; everything is removed afterwards.
#include <set>
#include <string>

class TempDrive {
public:
    TempDrive();
    ~TempDrive();
    TempDrive(const TempDrive&) = delete;
    TempDrive& operator=(const TempDrive&) = delete;

    // Host path of the drive root, and of a path relative to it ("sub/a.txt").
    const std::string& root() const {
        return root_;
    }
    std::string host(const std::string& rel) const;

    // Makes another temporary directory drive `letter` (JD_DRIVE_<letter>) and restarts the
    // DOS services so they see it; returns its host root.
    std::string add_drive(char letter);

    // Restarts the DOS services from the host working directory `rel` below the root.
    void start_in(const std::string& rel = "");

    // Files and directories by host path relative to the root.
    void write_file(const std::string& rel, const std::string& bytes) const;
    std::string read_file(const std::string& rel) const;
    void make_dir(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // The host names in a directory (by host path relative to the root), without "." and "..".
    std::set<std::string> names_in(const std::string& rel = "") const;

private:
    std::string root_;
    std::string extra_[26];
};
