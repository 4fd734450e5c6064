#pragma once

#include <QString>

namespace mirvanto {

// An open file descriptor, closed when it goes out of scope.
class UniqueFd final {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {
    }
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(other.release())
    {
    }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Opens the folder `name` inside the open folder `parentFd` without following
// a symbolic link: a link, or anything that is not a directory, fails with
// errno ELOOP or ENOTDIR. An invalid UniqueFd on failure, errno set.
UniqueFd openFolderAt(int parentFd, const QString& name);

// Deletes the folder `name` inside `parentFd` with all its content. Links
// inside are removed themselves, never followed, so nothing outside the
// folder is touched; a link at `name` itself is refused (ELOOP). Returns 0,
// or the errno of the first failure (the walk stops there). `removedFiles`,
// when given, counts the non-folder entries removed.
int removeTreeAt(int parentFd, const QString& name, int* removedFiles = nullptr);

// Creates the folder `path` and every missing folder above it, each with mode
// 0700 (what already exists is left as it is). Returns 0, or the errno of
// the first folder that could not be made.
int makePrivatePath(const QString& path);

QString errnoText(int err);

} // namespace mirvanto
