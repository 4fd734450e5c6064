/*
 * Works on file descriptors. UniqueFd owns one descriptor and closes it. removeTreeAt deletes a
 * folder tree only through openat, fstatat and unlinkat relative to open folder descriptors, and
 * never follows a link. makePrivatePath creates the missing folders of a path with mode 0700, and
 * errnoText turns an errno into the system's text.
 */
#include "app/utils/folder_fd.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

// Deeper nesting than this is not something the application made.
constexpr int kMaxDepth = 32;

// fdopendir takes ownership of the descriptor it gets, and closedir closes it, so a dup is listed
// while dirFd stays the caller's. Beyond depth 32 the walk stops with ELOOP.
int removeContents(int dirFd, int depth, int* removedFiles)
{
    if (depth > kMaxDepth)
        return ELOOP;
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return errno;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int err = errno;
        ::close(listFd);
        return err;
    }
    int result = 0;
    // errno is reset before each readdir, because readdir returns null both at the end and on an
    // error. After the loop, a non-zero errno tells the two apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link to a folder report as a link, not as a folder. Such a
        // link goes to the plain unlinkat branch and is removed itself. An entry that vanished
        // meanwhile (ENOENT) is skipped.
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            result = errno;
            break;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                result = errno;
                break;
            }
            result = removeContents(child, depth + 1, removedFiles);
            ::close(child);
            // A subfolder is removed only when everything in it was removed. Otherwise the error
            // from inside it is kept and the walk stops.
            if (result == 0 && ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                result = errno;
        } else if (::unlinkat(dirFd, name, 0) == 0) {
            if (removedFiles)
                ++*removedFiles;
        } else if (errno != ENOENT) {
            result = errno;
        }
        if (result != 0)
            break;
        errno = 0;
    }
    if (result == 0 && errno != 0)
        result = errno;
    ::closedir(dir);
    return result;
}

} // namespace

void UniqueFd::reset(int fd)
{
    // The descriptor held before is closed first, so reset(-1), which the destructor uses, closes
    // it and leaves the object empty.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

UniqueFd openFolderAt(int parentFd, const QString& name)
{
    return UniqueFd(
        ::openat(parentFd, QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

int removeTreeAt(int parentFd, const QString& name, int* removedFiles)
{
    // openFolderAt leaves errno set on failure, and that errno is what gets returned.
    const UniqueFd dir = openFolderAt(parentFd, name);
    if (!dir.valid())
        return errno;
    if (const int err = removeContents(dir.get(), 0, removedFiles))
        return err;
    if (::unlinkat(parentFd, QFile::encodeName(name).constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return errno;
    return 0;
}

// Walks upward and collects the folders that do not exist, then creates them from the top down.
// For "/a/b/c" where only "/a" exists, it makes "/a/b" and then "/a/b/c", each with 0700. EEXIST
// is tolerated, so a folder that appears meanwhile does not count as a failure.
int makePrivatePath(const QString& path)
{
    QStringList missing;
    for (QString at = QFileInfo(path).absoluteFilePath(); !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).path();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString& folder : std::as_const(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    return 0;
}

} // namespace mirvanto
