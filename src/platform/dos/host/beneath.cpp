// Host paths opened beneath a drive root: by openat2 where the kernel can keep to the root,
// and by a walk of our own for the absolute links that point back into the drive, which the
// kernel refuses beneath any root but "/".
#include "platform/dos/drives.h"
#include "platform/dos/host/host_paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int OPEN_RETRIES = 8; // openat2 asks to retry when a rename raced the walk
constexpr int MAX_LINKS = 40;   // as the kernel allows in one path

int kernel_open(int root, const std::string& rel, int flags, uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = resolve | RESOLVE_NO_MAGICLINKS;
    const char* path = rel.empty() ? "." : rel.c_str();
    for (int i = 0; i < OPEN_RETRIES; ++i) {
        long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            return static_cast<int>(fd);
    }
    return -1;
}

// The directories walked so far below the root, each held open, closed on the way out.
class DirStack {
public:
    explicit DirStack(int root) : root_(root) {}
    ~DirStack() {
        clear();
    }
    DirStack(const DirStack&) = delete;
    DirStack& operator=(const DirStack&) = delete;
    int top() const {
        return fds_.empty() ? root_ : fds_.back();
    }
    void push(int fd) {
        fds_.push_back(fd);
    }
    bool pop() {
        if (fds_.empty())
            return false;
        close(fds_.back());
        fds_.pop_back();
        return true;
    }
    void clear() {
        while (pop()) {
        }
    }

private:
    int root_;
    std::vector<int> fds_;
};

void push_front(std::deque<std::string>& pending, const std::string& path) {
    std::deque<std::string> comps;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        comps.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    pending.insert(pending.begin(), comps.begin(), comps.end());
}

// Puts the target of the link `fd` in front of the components still to walk; an absolute
// target restarts the walk at the root when it names a place inside the drive.
bool follow_link(int drive, int fd, DirStack& dirs, std::deque<std::string>& pending) {
    char target[PATH_MAX];
    ssize_t n = readlinkat(fd, "", target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target)
        return false;
    std::string text(target, static_cast<size_t>(n));
    if (text[0] == '/') {
        std::string rel;
        if (!host_path_below_root(drive, text, &rel)) {
            errno = EXDEV;
            return false;
        }
        dirs.clear();
        text = rel;
    }
    push_front(pending, text);
    return true;
}

// The object reached last, opened with the caller's flags and checked to be the same.
int open_last(int dir, const std::string& name, const struct stat& st, int flags) {
    if ((flags & O_DIRECTORY) && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return -1;
    }
    int fd = openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

bool only_dots(const std::deque<std::string>& pending) {
    return std::all_of(pending.begin(), pending.end(),
                       [](const std::string& c) { return c.empty() || c == "."; });
}

// The walk of one path, component by component with O_NOFOLLOW, every link followed by hand.
class HandWalk {
public:
    HandWalk(int drive, const std::string& rel) : drive_(drive), dirs_(drive_root_fd(drive)) {
        push_front(pending_, rel);
    }

    int run(int flags) {
        std::string comp;
        bool escaped = false;
        while (next(&comp, &escaped)) {
            int result = -1;
            if (enter(comp, flags, &result))
                return result;
        }
        if (escaped)
            return -1;
        return openat(dirs_.top(), ".", flags | O_CLOEXEC);
    }

private:
    // The next name to open, with "." and ".." applied; false at the end, or when ".." would
    // leave the root (`escaped`, errno EXDEV).
    bool next(std::string* comp, bool* escaped) {
        while (!pending_.empty()) {
            *comp = pending_.front();
            pending_.pop_front();
            if (*comp == "..") {
                if (!dirs_.pop()) {
                    errno = EXDEV;
                    *escaped = true;
                    return false;
                }
            } else if (!comp->empty() && *comp != ".") {
                return true;
            }
        }
        return false;
    }

    // Opens one name: a link puts its target in front, a directory on the way is entered, the
    // last object is opened for the caller. true when the walk ends with `result`.
    bool enter(const std::string& comp, int flags, int* result) {
        int fd = openat(dirs_.top(), comp.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return end_with(fd, -1, errno, result);
        if (S_ISLNK(st.st_mode)) {
            if (++links_ > MAX_LINKS)
                return end_with(fd, -1, ELOOP, result);
            if (!follow_link(drive_, fd, dirs_, pending_))
                return end_with(fd, -1, errno, result);
            close(fd);
            return false;
        }
        if (only_dots(pending_)) {
            int last = open_last(dirs_.top(), comp, st, flags);
            return end_with(fd, last, errno, result);
        }
        if (!S_ISDIR(st.st_mode))
            return end_with(fd, -1, ENOTDIR, result);
        dirs_.push(fd);
        return false;
    }

    static bool end_with(int fd, int value, int error, int* result) {
        if (fd >= 0)
            close(fd);
        *result = value;
        errno = error;
        return true;
    }

    int drive_;
    DirStack dirs_;
    std::deque<std::string> pending_;
    int links_ = 0;
};
} // namespace

int open_beneath(int drive, const std::string& rel, int flags) {
    int root = drive_root_fd(drive);
    if (root < 0) {
        errno = ENOENT;
        return -1;
    }
    if (drive_root_is_host_root(drive))
        return kernel_open(root, rel, flags, RESOLVE_IN_ROOT);
    int fd = kernel_open(root, rel, flags, RESOLVE_BENEATH);
    if (fd >= 0 || errno != EXDEV)
        return fd;
    return HandWalk(drive, rel).run(flags);
}
