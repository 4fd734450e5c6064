/*
 * Stores the client's authentication state as one JSON file, using POSIX calls. load accepts the
 * file only if it is a regular file of the effective user, at most 1 MiB, with no group or other
 * permission bits; anything else reads as an empty object. save writes the object to a sibling
 * .tmp file, created exclusively with mode 0600, syncs it and renames it over the target, so a
 * reader finds either the old file or the new one whole. An empty object deletes the file instead.
 */
#include "app/accounts/auth_session_store.h"

#include "app/utils/service_errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

// A session is a few kilobytes of tokens.
constexpr qint64 kMaxSessionFileBytes = 1 << 20;

QString systemErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Loops because write may take only part of the buffer. EINTR retries the same slice; any other
// error throws, with `what` as the message prefix.
void writeAllOrThrow(int fd, const QByteArray& bytes, const QString& what)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw ServiceError(what + systemErrorText(errno));
        }
        done += n;
    }
}

} // namespace

FileAuthSessionStore::FileAuthSessionStore(QString path)
    : m_path(std::move(path))
{
}

QString FileAuthSessionStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/auth/session.json");
}

QJsonObject FileAuthSessionStore::load() const
{
    // Opened without following a link and without blocking, so a planted
    // link or FIFO can neither feed us tokens nor hang the start.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QFile file;
    // AutoCloseHandle gives fd to the QFile, so every later return closes it through the file's
    // destructor. Only a failed open here needs the explicit close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the file tested is the file read.
    // The size cap keeps readAll bounded.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
        || st.st_size > kMaxSessionFileBytes) {
        qDebug().noquote() << QStringLiteral(
            "Auth session: the stored session file is not one this application wrote; ignored");
        return {};
    }
    // A session file that others could read or change was not written by us
    // (we write 0600): its tokens may be known or planted. Tighten it so they
    // stop leaking, and drop it: the user signs in again.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        qDebug().noquote() << QStringLiteral(
            "Auth session: the stored session file was readable by others; tightened and dropped, sign in again");
        return {};
    }
    const auto doc = QJsonDocument::fromJson(file.readAll());
    // Unparsable JSON or a top-level array yields an empty object, the same as a missing file.
    return doc.isObject() ? doc.object() : QJsonObject{};
}

void FileAuthSessionStore::save(const QJsonObject& state)
{
    const QString failure = QStringLiteral("Could not store the session: ");
    // std::filesystem::remove reports no error for a file that does not exist, so clearing a store
    // that was already empty succeeds.
    if (state.isEmpty()) {
        std::error_code ec;
        std::filesystem::remove(QFile::encodeName(m_path).toStdString(), ec);
        if (ec) {
            throw ServiceError(failure + QString::fromStdString(ec.message()));
        }
        return;
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir)) {
        throw ServiceError(failure + QStringLiteral("cannot create its folder"));
    }
    ::chmod(QFile::encodeName(dir).constData(), S_IRWXU);

    const QByteArray target = QFile::encodeName(m_path);
    const QByteArray temp = target + ".tmp";
    ::unlink(temp.constData());
    // O_EXCL with O_NOFOLLOW refuses anything that reappeared at the temporary name, a link
    // included. Mode 0600 is applied at creation, so the tokens are never readable by others even
    // briefly.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        throw ServiceError(failure + systemErrorText(errno));
    }
    // If the write or the sync fails, the descriptor is closed and the partial temporary file
    // removed before the error goes on.
    try {
        writeAllOrThrow(fd, QJsonDocument(state).toJson(QJsonDocument::Compact), failure);
        if (::fsync(fd) != 0) {
            throw ServiceError(failure + systemErrorText(errno));
        }
    } catch (...) {
        ::close(fd);
        ::unlink(temp.constData());
        throw;
    }
    ::close(fd);
    // rename replaces the target in one step. errno is saved first, because unlink may overwrite
    // it.
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        throw ServiceError(failure + systemErrorText(code));
    }
}

} // namespace mirvanto
