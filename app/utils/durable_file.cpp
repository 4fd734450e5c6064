/*
 * Writes a file so that a crash leaves either its old or its new complete content. The bytes first
 * go to a partial file named <name>.tmp, created exclusively with mode 0600 inside an already open
 * folder descriptor. That file is fsynced, closed, renamed over the target with renameat, and then
 * the folder itself is fsynced. writeAt and copyAt share the pair createPartialAt and finishAt,
 * and on a failure abandonAt closes and unlinks the partial file. writeFile opens the target's
 * folder first, and commitPartialFile does the same finishing steps for a partial file that a
 * QFile writes.
 */
#include "app/utils/durable_file.h"

#include "app/utils/folder_fd.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto::durable {

namespace {

// copyAt reads the source through one buffer of 1 MiB (2^20 bytes), so memory use stays the same
// whatever the file's size.
constexpr qsizetype kCopyChunk = 1 << 20;

// The message is "what: system text", for example "cannot sync x.tmp: No space left on device".
[[noreturn]] void fail(const QString& what, int err)
{
    throw DurableFileError(QStringLiteral("%1: %2").arg(what, errnoText(err)));
}

QByteArray native(const QString& name) { return QFile::encodeName(name); }

// write may take fewer bytes than asked, so the loop goes on from where it stopped: a 3 MiB buffer
// whose first call writes 1 MiB is followed by a call for the remaining 2 MiB. A call cut short by
// a signal (EINTR) is simply retried.
void writeAll(int fd, const char* data, qsizetype size, const QString& what)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("cannot write %1").arg(what), errno);
        }
        data += n;
        size -= n;
    }
}

} // namespace

void syncFile(int fd, const QString& what)
{
    if (::fsync(fd) != 0)
        fail(QStringLiteral("cannot sync %1").arg(what), errno);
}

void syncFolder(const QString& dir)
{
    // O_DIRECTORY makes the open fail when the path is not a folder, so only a real folder gets
    // fsynced.
    const UniqueFd fd(::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail(QStringLiteral("cannot open %1").arg(dir), errno);
    syncFile(fd.get(), dir);
}

// The order matters: flush moves Qt's buffer to the kernel, and only then does fsync reach the
// disk. After close, error() is checked once more before the rename. The rename has to be the last
// write, so the target never names a file that is incomplete.
void commitPartialFile(QFile& partial, const QString& target)
{
    const QString path = partial.fileName();
    if (!partial.flush())
        throw DurableFileError(QStringLiteral("cannot write %1: %2").arg(path, partial.errorString()));
    syncFile(partial.handle(), path);
    partial.close();
    if (partial.error() != QFileDevice::NoError)
        throw DurableFileError(QStringLiteral("cannot write %1: %2").arg(path, partial.errorString()));
    if (::rename(native(path).constData(), native(target).constData()) != 0)
        fail(QStringLiteral("cannot replace %1").arg(target), errno);
    // The folder of the target holds the new name, so syncing that folder is what makes the rename
    // survive a power loss.
    syncFolder(QFileInfo(target).absolutePath());
}

int createPartialAt(int dirFd, const QString& name)
{
    const QByteArray tmp = native(name + QLatin1String(kPartialSuffix));
    // A leftover of an earlier crash, or a link planted at this name: the
    // exclusive create below refuses both, so the name is cleared first
    // (unlink removes a link itself, never what it points to).
    if (::unlinkat(dirFd, tmp.constData(), 0) != 0 && errno != ENOENT)
        fail(QStringLiteral("cannot replace %1").arg(QString::fromLocal8Bit(tmp)), errno);
    // With O_EXCL and O_NOFOLLOW the open fails if anything exists at the name, a link included.
    // That is why the name was cleared first.
    const int fd = ::openat(dirFd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(tmp)), errno);
    // The umask may have taken bits off; the mode is exact whatever it is.
    if (::fchmod(fd, 0600) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlinkat(dirFd, tmp.constData(), 0);
        fail(QStringLiteral("cannot set the mode of %1").arg(QString::fromLocal8Bit(tmp)), err);
    }
    return fd;
}

// Takes ownership of partialFd and closes it on every path: through abandonAt when the sync fails,
// or by close before the rename. dirFd stays the caller's.
void finishAt(int dirFd, int partialFd, const QString& name)
{
    const QByteArray tmp = native(name + QLatin1String(kPartialSuffix));
    try {
        syncFile(partialFd, QString::fromLocal8Bit(tmp));
    } catch (...) {
        abandonAt(dirFd, partialFd, name);
        throw;
    }
    // close can report a write error that was held back until now. The partial file is then
    // removed, because its content is not known to be complete.
    if (::close(partialFd) != 0) {
        const int err = errno;
        ::unlinkat(dirFd, tmp.constData(), 0);
        fail(QStringLiteral("cannot write %1").arg(QString::fromLocal8Bit(tmp)), err);
    }
    if (::renameat(dirFd, tmp.constData(), dirFd, native(name).constData()) != 0) {
        // Keep the rename's own error: the clean-up below may set errno too.
        const int err = errno;
        ::unlinkat(dirFd, tmp.constData(), 0);
        fail(QStringLiteral("cannot replace %1").arg(name), err);
    }
    // If this last sync throws, the rename has already happened and the target already holds the
    // new bytes.
    syncFile(dirFd, QStringLiteral("the folder of %1").arg(name));
}

// errno is saved and put back, so a caller that reads errno after the clean-up still sees the
// error of the original failure. A negative partialFd means there is nothing to close.
void abandonAt(int dirFd, int partialFd, const QString& name) noexcept
{
    const int saved = errno;
    if (partialFd >= 0)
        ::close(partialFd);
    ::unlinkat(dirFd, native(name + QLatin1String(kPartialSuffix)).constData(), 0);
    errno = saved;
}

void writeAt(int dirFd, const QString& name, const QByteArray& bytes)
{
    // The partial file is created before any byte is written. A failure inside writeAll abandons
    // it, and the exception is thrown again unchanged.
    const int fd = createPartialAt(dirFd, name);
    try {
        writeAll(fd, bytes.constData(), bytes.size(), name + QLatin1String(kPartialSuffix));
    } catch (...) {
        abandonAt(dirFd, fd, name);
        throw;
    }
    finishAt(dirFd, fd, name);
}

void copyAt(int dirFd, const QString& name, const QString& sourcePath)
{
    // O_NONBLOCK keeps the open itself from waiting on a FIFO or a device. The fstat check below
    // then refuses any source that is not a regular file, before a partial file is made.
    const UniqueFd source(::open(native(sourcePath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (source.get() < 0)
        fail(QStringLiteral("cannot read %1").arg(sourcePath), errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0)
        fail(QStringLiteral("cannot read %1").arg(sourcePath), errno);
    if (!S_ISREG(st.st_mode))
        throw DurableFileError(QStringLiteral("cannot read %1: not a regular file").arg(sourcePath));
    const int fd = createPartialAt(dirFd, name);
    try {
        // The buffer is allocated inside the try block, so a failed allocation also removes the
        // partial file.
        QByteArray buffer(kCopyChunk, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(source.get(), buffer.data(), size_t(buffer.size()));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail(QStringLiteral("cannot read %1").arg(sourcePath), errno);
            }
            // A read that returns 0 is the end of the source. The partial file then holds every
            // byte that was read.
            if (n == 0)
                break;
            writeAll(fd, buffer.constData(), n, name + QLatin1String(kPartialSuffix));
        }
    } catch (...) {
        abandonAt(dirFd, fd, name);
        throw;
    }
    finishAt(dirFd, fd, name);
}

void writeFile(const QString& target, const QByteArray& bytes)
{
    const QFileInfo info(target);
    const QString dir = info.absolutePath();
    // O_NOFOLLOW refuses only a link as the last part of the folder path. QFileInfo::absolutePath
    // resolves a relative target against the current directory.
    const UniqueFd dirFd(::open(native(dir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0)
        fail(QStringLiteral("cannot open %1").arg(dir), errno);
    writeAt(dirFd.get(), info.fileName(), bytes);
}

} // namespace mirvanto::durable
