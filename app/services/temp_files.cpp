#include "app/services/temp_files.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

constexpr auto kRuntimeSubfolder = "mirvanto";
constexpr auto kCacheSubfolder = "tmp";
// A burst of names made within one millisecond moves on by one millisecond
// per taken name; this many tries means something else owns the folder.
constexpr int kMaxNameTries = 10000;

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString chooseDirectory()
{
    // Tests get Qt's test locations, so they never share a folder with a
    // running application.
    if (!QStandardPaths::isTestModeEnabled()) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        if (!runtime.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(runtime))) {
            struct stat st {};
            if (::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
                return QString::fromLocal8Bit(runtime) + QLatin1Char('/') + QLatin1String(kRuntimeSubfolder);
        }
    }
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/') + QLatin1String(kCacheSubfolder);
    // Test executables run side by side and share Qt's test locations; each
    // gets a folder of its own so one test's clean-up never takes another's files.
    if (QStandardPaths::isTestModeEnabled())
        dir += QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    return dir;
}

// Makes `dir` exist as a real directory of ours with mode 0700.
void makePrivate(const QString& dir)
{
    const QFileInfo info(dir);
    if (!QDir().mkpath(info.absolutePath()))
        throw TempFileError(QStringLiteral("cannot create %1").arg(info.absolutePath()));
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw TempFileError(QStringLiteral("cannot create %1: %2").arg(dir, errnoText(errno)));
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        throw TempFileError(QStringLiteral("cannot inspect %1: %2").arg(dir, errnoText(errno)));
    if (!S_ISDIR(st.st_mode))
        throw TempFileError(QStringLiteral("%1 is not a directory").arg(dir));
    if (st.st_uid != ::getuid())
        throw TempFileError(QStringLiteral("%1 belongs to another user").arg(dir));
    if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw TempFileError(QStringLiteral("cannot make %1 private: %2").arg(dir, errnoText(errno)));
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

TempFiles& TempFiles::self()
{
    // Destroyed at process exit, which removes what is still tracked even when
    // the event loop never ran to its end.
    static struct Holder {
        TempFiles files;
        ~Holder()
        {
            for (const QString& path : std::as_const(files.m_tracked))
                ::unlink(QFile::encodeName(path).constData());
        }
    } holder;
    return holder.files;
}

void TempFiles::ensureQuitHook()
{
    TempFiles& s = self();
    // Caller holds no lock; the hook is installed once a QCoreApplication exists.
    QMutexLocker lock(&s.m_mutex);
    if (s.m_quitHookInstalled || !QCoreApplication::instance())
        return;
    s.m_quitHookInstalled = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { TempFiles::removeAll(); });
}

QString TempFiles::directory()
{
    TempFiles& s = self();
    QMutexLocker lock(&s.m_mutex);
    if (s.m_directory.isEmpty()) {
        const QString dir = chooseDirectory();
        makePrivate(dir);
        s.m_directory = dir;
    } else if (!QFileInfo(s.m_directory).isDir()) {
        // Removed behind our back (a cleaner of the runtime folder): make it again.
        makePrivate(s.m_directory);
    }
    return s.m_directory;
}

QString TempFiles::createExclusive(const QString& prefix, const QString& suffix, const QByteArray& content)
{
    ensureQuitHook();
    const QString dir = directory();
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt, ++stamp) {
        const QString path = dir + QLatin1Char('/') + prefix + QString::number(stamp) + suffix;
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw TempFileError(QStringLiteral("cannot create a temporary file: %1").arg(errnoText(errno)));
        }
        const bool written = writeAll(fd, content);
        const int writeErr = errno;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed) {
            ::unlink(native.constData());
            throw TempFileError(QStringLiteral("cannot write a temporary file: %1").arg(errnoText(written ? errno : writeErr)));
        }
        TempFiles& s = self();
        QMutexLocker lock(&s.m_mutex);
        s.m_tracked.insert(path);
        return path;
    }
    throw TempFileError(QStringLiteral("no free temporary file name"));
}

bool TempFiles::remove(const QString& path, QString* error)
{
    {
        TempFiles& s = self();
        QMutexLocker lock(&s.m_mutex);
        s.m_tracked.remove(path);
    }
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = errnoText(errno);
    return false;
}

void TempFiles::removeAll()
{
    QSet<QString> tracked;
    {
        TempFiles& s = self();
        QMutexLocker lock(&s.m_mutex);
        tracked.swap(s.m_tracked);
    }
    for (const QString& path : std::as_const(tracked))
        ::unlink(QFile::encodeName(path).constData());
}

bool TempFiles::isTracked(const QString& path)
{
    TempFiles& s = self();
    QMutexLocker lock(&s.m_mutex);
    return s.m_tracked.contains(path);
}

} // namespace mirvanto
