#include "app/workspace/temp_files.h"

#include "app/utils/folder_fd.h"
#include "toolkit/background_work.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

constexpr auto kRuntimeSubfolder = "mirvanto";
constexpr auto kCacheSubfolder = "tmp";
constexpr auto kRunPrefix = "run-";
constexpr auto kLockSuffix = ".lock";
constexpr auto kOwnFilePrefix = "mirvanto_";
constexpr auto kPartialExportPrefix = ".export_"; // as the export service names them
constexpr auto kPartialExportSuffix = ".pdf.part";
// A burst of names made within one millisecond moves on by one millisecond
// per taken name; this many tries means something else owns the folder.
constexpr int kMaxNameTries = 10000;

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
    // Test executables share Qt's test locations; like application
    // processes, each has a run folder of its own there.
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QLatin1Char('/')
        + QLatin1String(kCacheSubfolder);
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

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool isRunName(const QString& name)
{
    return name.startsWith(QLatin1String(kRunPrefix)) && name.size() > int(std::strlen(kRunPrefix));
}

// Whether the process that locked `lockName` inside `baseFd` has ended: its
// flock is gone with it. On true the lock is held through `lockFd` until the
// caller closes it, so no one else decides about the same run meanwhile.
bool runHasEnded(int baseFd, const QString& lockName, UniqueFd& lockFd)
{
    lockFd = UniqueFd(::openat(baseFd, native(lockName).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lockFd.valid())
        return errno == ENOENT; // a run takes its lock before it makes its folder
    struct stat st {};
    if (::fstat(lockFd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::flock(lockFd.get(), LOCK_EX | LOCK_NB) == 0;
}

} // namespace

TempFiles& TempFiles::self()
{
    // Destroyed at process exit, which removes what is still tracked even when
    // the event loop never ran to its end.
    static struct Holder {
        TempFiles files;
        Holder()
        {
            toolkit::BackgroundWork::addQuitStep([] { TempFiles::close(); });
        }
        ~Holder()
        {
            for (const QString& path : std::as_const(files.m_tracked))
                ::unlink(QFile::encodeName(path).constData());
            files.endRun();
        }
    } holder;
    return holder.files;
}

void TempFiles::makeRegister() { self(); }

void TempFiles::close()
{
    TempFiles& s = self();
    QMutexLocker lock(&s.m_mutex);
    s.m_closed = true;
    for (const QString& path : std::as_const(s.m_tracked))
        ::unlink(QFile::encodeName(path).constData());
    s.m_tracked.clear();
    s.endRun();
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
    if (s.m_closed)
        throw TempFileError(QStringLiteral("the application is quitting"));
    if (s.m_directory.isEmpty()) {
        const QString base = chooseDirectory();
        makePrivate(base);
        s.m_base = base;
        s.startRun();
    } else if (!QFileInfo(s.m_directory).isDir()) {
        // Removed behind our back (a cleaner of the runtime folder): make it
        // again, with a lock of its own if that went too.
        makePrivate(s.m_base);
        struct stat st {};
        if (s.m_lockFd < 0 || ::fstat(s.m_lockFd, &st) != 0 || st.st_nlink == 0)
            s.startRun();
        else
            makePrivate(s.m_directory);
    }
    return s.m_directory;
}

void TempFiles::startRun()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
    for (int attempt = 0; attempt < kMaxNameTries; ++attempt) {
        const QString name = QLatin1String(kRunPrefix) + QString::number(QCoreApplication::applicationPid())
            + QLatin1Char('-')
            + QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
        const QString lock = m_base + QLatin1Char('/') + name + QLatin1String(kLockSuffix);
        const int fd = ::open(native(lock).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw TempFileError(QStringLiteral("cannot create %1: %2").arg(lock, errnoText(errno)));
        }
        // The lock comes first and the folder second: a folder is never seen
        // without the lock of its live owner.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(native(lock).constData());
            throw TempFileError(QStringLiteral("cannot lock %1: %2").arg(lock, errnoText(err)));
        }
        m_lockFd = fd;
        m_runName = name;
        m_directory = m_base + QLatin1Char('/') + name;
        makePrivate(m_directory);
        return;
    }
    throw TempFileError(QStringLiteral("no free run folder name"));
}

void TempFiles::endRun()
{
    if (m_lockFd < 0)
        return;
    const UniqueFd base(::open(native(m_base).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (base.valid()) {
        removeTreeAt(base.get(), m_runName);
        ::unlinkat(base.get(), native(m_runName + QLatin1String(kLockSuffix)).constData(), 0);
    }
    ::close(m_lockFd);
    m_lockFd = -1;
}

int TempFiles::removeLeftoversOfEndedProcesses()
{
    QString baseDir;
    QString ownRun;
    try {
        directory(); // our own run is locked before anything is judged
        TempFiles& s = self();
        QMutexLocker lock(&s.m_mutex);
        baseDir = s.m_base;
        ownRun = s.m_runName;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("Temp cleanup: leftovers not checked: ") + QString::fromUtf8(e.what());
        return 0;
    }
    const UniqueFd base(::open(native(baseDir).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base.valid())
        return 0;
    const int listFd = ::dup(base.get());
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    QStringList names;
    while (dirent* entry = ::readdir(dir))
        names.append(QFile::decodeName(entry->d_name));
    ::closedir(dir);

    int removed = 0;
    int failures = 0;
    for (const QString& name : std::as_const(names)) {
        struct stat st {};
        if (::fstatat(base.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (name.startsWith(QLatin1String(kOwnFilePrefix)) && !S_ISDIR(st.st_mode)) {
            // A file of the layout before run folders: no live run owns it.
            if (::unlinkat(base.get(), native(name).constData(), 0) == 0)
                ++removed;
            else
                ++failures;
            continue;
        }
        if (!isRunName(name) || name == ownRun || name == ownRun + QLatin1String(kLockSuffix))
            continue;
        if (name.endsWith(QLatin1String(kLockSuffix))) {
            // A lock whose folder is gone: drop it once its owner has ended.
            const QString run = name.chopped(int(std::strlen(kLockSuffix)));
            UniqueFd held;
            if (!names.contains(run) && runHasEnded(base.get(), name, held) && held.valid())
                ::unlinkat(base.get(), native(name).constData(), 0);
            continue;
        }
        if (!S_ISDIR(st.st_mode))
            continue;
        UniqueFd held;
        if (!runHasEnded(base.get(), name + QLatin1String(kLockSuffix), held))
            continue; // a live process's page images stay
        if (removeTreeAt(base.get(), name, &removed) != 0)
            ++failures;
        else if (held.valid())
            ::unlinkat(base.get(), native(name + QLatin1String(kLockSuffix)).constData(), 0);
    }
    if (removed > 0 || failures > 0)
        qDebug().noquote() << QStringLiteral("Temp cleanup: removed %1 leftover file(s) of ended runs (%2 failures)")
                                  .arg(removed)
                                  .arg(failures);
    return removed;
}

int TempFiles::removeStalePartialExports(const QString& documentsDir)
{
    // A link in place of the documents folder is the user's own choice of
    // folder, which export writes through: it is followed to a folder of
    // this user. Entries inside it are never followed.
    const UniqueFd folder(::open(native(documentsDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat own {};
    if (!folder.valid() || ::fstat(folder.get(), &own) != 0 || own.st_uid != ::getuid())
        return 0;
    const int listFd = ::dup(folder.get());
    DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    QStringList names;
    while (dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(QLatin1String(kPartialExportPrefix)) && name.endsWith(QLatin1String(kPartialExportSuffix)))
            names.append(name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const QString& name : std::as_const(names)) {
        struct stat st {};
        if (::fstatat(folder.get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
            continue;
        if (::unlinkat(folder.get(), native(name).constData(), 0) == 0)
            ++removed;
    }
    if (removed > 0)
        qDebug().noquote() << QStringLiteral("Temp cleanup: removed %1 partial export file(s)").arg(removed);
    return removed;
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
            throw TempFileError(
                QStringLiteral("cannot write a temporary file: %1").arg(errnoText(written ? errno : writeErr)));
        }
        TempFiles& s = self();
        QMutexLocker lock(&s.m_mutex);
        // The run ended while this file was written: it goes at once.
        if (s.m_closed) {
            ::unlink(native.constData());
            throw TempFileError(QStringLiteral("the application is quitting"));
        }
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
