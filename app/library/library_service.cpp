#include "app/library/library_service.h"

#include "app/utils/durable_file.h"
#include "app/utils/folder_fd.h"
#include "app/utils/logging.h"
#include "app/workspace/export_service.h"
#include "app/workspace/image_pdf_writer.h"
#include "app/workspace/pdf_service.h"
#include "toolkit/background_work.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvanto {

namespace {

constexpr auto kBadSuffix = ".bad-";
constexpr auto kBadStampFormat = "yyyyMMdd-HHmmsszzz";
constexpr mode_t kFolderMode = 0700;
// A thumbnail is a few kilobytes; a larger file at its name is not one.
constexpr qint64 kMaxThumbnailBytes = qint64(8) << 20;

QByteArray native(const QString& name) { return QFile::encodeName(name); }

[[noreturn]] void fail(const QString& what) { throw LibraryIoError(what.toStdString()); }
[[noreturn]] void failErrno(const QString& what, int err) { fail(QStringLiteral("%1: %2").arg(what, errnoText(err))); }

// Runs a durable write and reports its failure as the library's own error.
template<typename F>
void durably(F&& write)
{
    try {
        write();
    } catch (const DurableFileError& e) {
        throw LibraryIoError(e.what());
    }
}

QString scansEntry(const QString& name) { return QLatin1String(kScansFolder) + QLatin1Char('/') + name; }

// Only names of the form export gives its files are ever deleted from the
// documents folder, whatever an index says: one segment, an export prefix,
// ".pdf" at the end.
bool isExportFileName(const QString& name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0'))
        || native(name).size() > kMaxFileNameBytes)
        return false;
    const bool prefixed =
        name.startsWith(QLatin1String(kRedactedPrefix)) || name.startsWith(QLatin1String(kUnredactedCopyPrefix));
    return prefixed && name.endsWith(QLatin1String(".pdf")) && name.size() > 4;
}

QString linkLeftAlone(const QString& relative)
{
    return QStringLiteral("%1 is a link or another kind of file, not a folder of the library; left alone")
        .arg(relative);
}

enum class EntryKind { missing, folder, link, other };

EntryKind kindAt(int dirFd, const QString& name, struct stat* out = nullptr)
{
    struct stat st {};
    if (::fstatat(dirFd, native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return EntryKind::missing;
        failErrno(QStringLiteral("cannot inspect %1").arg(name), errno);
    }
    if (out)
        *out = st;
    if (S_ISLNK(st.st_mode))
        return EntryKind::link;
    return S_ISDIR(st.st_mode) ? EntryKind::folder : EntryKind::other;
}

bool isRegularFileAt(int dirFd, const QString& name)
{
    struct stat st {};
    return ::fstatat(dirFd, native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// A folder of the library must be ours: a real directory of this user, mode
// 0700 (older versions made them 0755; the mode is repaired here).
void checkOwnFolder(int fd, const QString& relative)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        failErrno(QStringLiteral("cannot inspect %1").arg(relative), errno);
    if (st.st_uid != ::geteuid())
        fail(QStringLiteral("%1 belongs to another user").arg(relative));
    if ((st.st_mode & 07777) != kFolderMode && ::fchmod(fd, kFolderMode) != 0)
        failErrno(QStringLiteral("cannot make %1 private").arg(relative), errno);
}

// Renames the entry `name` inside `dirFd` (a link, a file or a folder; never
// followed) to <name>.bad-<stamp> and answers the new name.
QString moveAside(int dirFd, const QString& name)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QString::fromLatin1(kBadStampFormat));
    for (int n = 0; n < 100; ++n) {
        const QString aside =
            name + QLatin1String(kBadSuffix) + stamp + (n ? QLatin1Char('-') + QString::number(n) : QString());
        if (::renameat2(dirFd, native(name).constData(), dirFd, native(aside).constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno != EEXIST)
            failErrno(QStringLiteral("cannot move %1 aside").arg(name), errno);
    }
    fail(QStringLiteral("cannot move %1 aside: no free name").arg(name));
}

// Makes sure `name` inside `parentFd` is a folder of the library and opens
// it. Something else at that name (a link placed by another program, a file)
// is not the library's: it is moved aside, untouched, and a fresh folder is
// made.
UniqueFd ensureOwnFolderAt(int parentFd, const QString& name, const QString& relative)
{
    if (::mkdirat(parentFd, native(name).constData(), kFolderMode) != 0 && errno != EEXIST)
        failErrno(QStringLiteral("cannot create %1").arg(relative), errno);
    UniqueFd fd = openFolderAt(parentFd, name);
    if (!fd.valid() && (errno == ELOOP || errno == ENOTDIR)) {
        const QString aside = moveAside(parentFd, name);
        qDebug().noquote()
            << QStringLiteral("LibraryService: %1 was a link or another kind of file, not a folder; moved aside as %2")
                   .arg(relative, aside);
        if (::mkdirat(parentFd, native(name).constData(), kFolderMode) != 0)
            failErrno(QStringLiteral("cannot create %1").arg(relative), errno);
        fd = openFolderAt(parentFd, name);
    }
    if (!fd.valid())
        failErrno(QStringLiteral("cannot open %1").arg(relative), errno);
    checkOwnFolder(fd.get(), relative);
    return fd;
}

// Names directly inside an open folder, in listing order.
QStringList listNames(int dirFd, const QString& relative)
{
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        failErrno(QStringLiteral("cannot list %1").arg(relative), errno);
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        const int err = errno;
        ::close(listFd);
        failErrno(QStringLiteral("cannot list %1").arg(relative), err);
    }
    ::rewinddir(dir);
    QStringList names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QFile::decodeName(entry->d_name));
        errno = 0;
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0)
        failErrno(QStringLiteral("cannot list %1").arg(relative), err);
    return names;
}

// Removes what an interrupted write left inside a document folder
// ("<file>.tmp"); links of that form go too, never followed.
void removePartialFilesAt(int docFd, const QString& relative)
{
    for (const QString& name : listNames(docFd, relative)) {
        if (!name.endsWith(QLatin1String(durable::kPartialSuffix)))
            continue;
        if (kindAt(docFd, name) != EntryKind::folder && ::unlinkat(docFd, native(name).constData(), 0) != 0
            && errno != ENOENT)
            failErrno(QStringLiteral("cannot remove %1/%2").arg(relative, name), errno);
    }
}

// A stored file read through QFile, its descriptor closed by this code
// rather than inside Qt: the thread-sanitizer build does not see what Qt
// does inside itself, and a close it cannot see would make the next thread
// that gets the same descriptor number look as if it raced with this one.
class StoredFile final : public QFile {
public:
    explicit StoredFile(int fd)
        : m_fd(fd)
    {
    }
    ~StoredFile() override { QFile::close(); }

    bool openForReading() { return open(m_fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle); }

private:
    // Destroyed after the destructor's body, so after QFile is done with it.
    UniqueFd m_fd;
};

// A file of a document folder, opened without following a link; empty when
// absent. Throws for a link or anything that is not a regular file.
std::unique_ptr<QFile> openDocumentFile(int docFd, const QString& name, const QString& relative)
{
    const int fd = ::openat(docFd, native(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return nullptr;
        if (errno == ELOOP)
            fail(QStringLiteral("%1/%2 is a link; not read").arg(relative, name));
        failErrno(QStringLiteral("cannot read %1/%2").arg(relative, name), errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(QStringLiteral("%1/%2 is not a regular file; not read").arg(relative, name));
    }
    auto file = std::make_unique<StoredFile>(fd);
    if (!file->openForReading())
        fail(QStringLiteral("cannot read %1/%2").arg(relative, name));
    return file;
}

// The library's heavy file steps (copying an original, building one from
// page images, rendering a thumbnail, each with its syncs) run here, off the
// UI thread; one thread, so they run one after another in the order asked.
// At quit its step in hand is waited for (toolkit::BackgroundWork), and at
// process exit its destructor waits for what is queued.
class FileThread final : public QThreadPool {
public:
    FileThread()
    {
        setMaxThreadCount(1);
        toolkit::BackgroundWork::addPool(this);
    }
    ~FileThread() override
    {
        waitForDone();
        toolkit::BackgroundWork::removePool(this);
    }
};

QThreadPool& fileThread()
{
    static FileThread pool;
    return pool;
}

// Runs `step` on the file thread and answers what it threw, for the caller
// to rethrow on its own thread.
template<typename F>
QFuture<std::exception_ptr> onFileThread(F step)
{
    return QtConcurrent::run(&fileThread(), [step = std::move(step)]() mutable -> std::exception_ptr {
        try {
            step();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

// Marks a document as being stored for as long as createDocument runs,
// also when it fails.
class CreatingMark final {
public:
    CreatingMark(QSet<QString>& creating, QString id)
        : m_creating(creating)
        , m_id(std::move(id))
    {
        m_creating.insert(m_id);
    }
    ~CreatingMark() { m_creating.remove(m_id); }
    CreatingMark(const CreatingMark&) = delete;
    CreatingMark& operator=(const CreatingMark&) = delete;

private:
    QSet<QString>& m_creating;
    QString m_id;
};

QString hex8(quint64 v) { return QString::number(v, 16).rightJustified(8, QLatin1Char('0')); }

} // namespace

struct LibraryService::Folders {
    UniqueFd root;
    UniqueFd scans;
};

struct LibraryService::Loaded {
    QList<LibraryDocumentPtr> documents;
    bool trusted = false;
};

LibraryService& LibraryService::instance()
{
    static LibraryService service;
    static const bool finishesAtQuit = [] {
        toolkit::BackgroundWork::addQuitStep([] { service.finishAtQuit(); });
        return true;
    }();
    (void)finishesAtQuit;
    return service;
}

void LibraryService::finishAtQuit()
{
    // Runs on the event loop's thread after it has ended. While the file
    // thread is still busy nothing may write beside it; the next start's
    // sweep then removes what a half-stored document left.
    if (!m_initialized || m_creating.isEmpty() || fileThread().activeThreadCount() > 0)
        return;
    try {
        const Folders folders = openFolders();
        bool listed = false;
        for (const QString& id : std::as_const(m_creating)) {
            if (findById(id)) {
                listed = true; // its files are stored; only the index lacks it
                continue;
            }
            // Stored only in part, and named by nothing.
            if (const int err = removeTreeAt(folders.scans.get(), id); err != 0 && err != ENOENT)
                qDebug().noquote() << QStringLiteral("LibraryService: a document stored in part was left: ")
                        + errnoText(err);
        }
        if (listed)
            writeIndex(folders, indexText(m_documents));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: the index could not be saved at quit: ")
                + QString::fromUtf8(e.what());
    }
}

LibraryService::LibraryService(QString appSupportDir)
    : m_appSupportDir(std::move(appSupportDir))
{
}

LibraryService::Folders LibraryService::openFolders() const { return openFolders(*m_rootPath); }

LibraryService::Folders LibraryService::openFolders(const QString& rootPath)
{
    Folders folders;
    folders.root = UniqueFd(::open(native(rootPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folders.root.valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            fail(linkLeftAlone(rootPath));
        failErrno(QStringLiteral("cannot open %1").arg(rootPath), errno);
    }
    checkOwnFolder(folders.root.get(), QString::fromLatin1(kLibraryFolder));
    folders.scans = openFolderAt(folders.root.get(), QString::fromLatin1(kScansFolder));
    if (!folders.scans.valid()) {
        if (errno == ELOOP || errno == ENOTDIR)
            fail(linkLeftAlone(QString::fromLatin1(kScansFolder)));
        failErrno(QStringLiteral("cannot open %1").arg(QString::fromLatin1(kScansFolder)), errno);
    }
    checkOwnFolder(folders.scans.get(), QString::fromLatin1(kScansFolder));
    return folders;
}

UniqueFd LibraryService::openDocumentFolder(const Folders& folders, const QString& id, bool missingIsFine)
{
    // Only ids of the generated form name a folder; anything else could be a
    // path of its own ("..", "a/b").
    if (!LibraryDocument::isValidId(id))
        throw std::invalid_argument("not a library id");
    UniqueFd fd = openFolderAt(folders.scans.get(), id);
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT && missingIsFine)
            return fd;
        if (err == ELOOP || err == ENOTDIR) {
            const QString message = linkLeftAlone(scansEntry(id));
            qDebug().noquote() << QStringLiteral("LibraryService: ") + message;
            fail(message);
        }
        failErrno(QStringLiteral("cannot open %1").arg(scansEntry(id)), err);
    }
    checkOwnFolder(fd.get(), scansEntry(id));
    return fd;
}

QString LibraryService::resolve(const QString& relativePath) const
{
    if (!m_rootPath)
        throw std::logic_error(kNotInitializedMessage);
    if (!LibraryDocument::isInsideLibrary(relativePath))
        throw std::invalid_argument("path leaves the library folder");
    return *m_rootPath + QLatin1Char('/') + relativePath;
}

bool LibraryService::hasOriginal(const LibraryDocument& document) const
{
    if (!m_rootPath || !LibraryDocument::isValidId(document.id))
        return false;
    // Asked on every redraw of the viewer: a few system calls, no reading.
    const UniqueFd root(::open(native(*m_rootPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid())
        return false;
    const UniqueFd scans = openFolderAt(root.get(), QString::fromLatin1(kScansFolder));
    if (!scans.valid())
        return false;
    const UniqueFd folder = openFolderAt(scans.get(), document.id);
    return folder.valid() && isRegularFileAt(folder.get(), QString::fromLatin1(kOriginalFileName));
}

void LibraryService::ensureInitialized() const
{
    if (!m_initialized)
        throw LibraryStateError(kNotInitializedMessage);
}

LibraryDocumentPtr LibraryService::findById(const QString& id) const
{
    for (const LibraryDocumentPtr& d : m_documents)
        if (d->id == id)
            return d;
    return nullptr;
}

QString LibraryService::generateId()
{
    // Milliseconds since the epoch and a random 32-bit number, both in
    // lower-case hexadecimal of at least 8 digits.
    return hex8(quint64(QDateTime::currentMSecsSinceEpoch())) + QLatin1Char('-')
        + hex8(QRandomGenerator::global()->generate());
}

void LibraryService::sortNewestFirst(QList<LibraryDocumentPtr>& documents)
{
    std::stable_sort(documents.begin(), documents.end(), [](const LibraryDocumentPtr& a, const LibraryDocumentPtr& b) {
        return a->createdAt > b->createdAt;
    });
}

QCoro::Task<void> LibraryService::init()
{
    // One start at a time: a second one would read the folders while the
    // first rebuilds them.
    while (m_initializing) {
        const QFuture<void> running = m_initializing->future();
        co_await running;
    }
    if (m_initialized)
        co_return;
    const auto done = std::make_shared<QFutureInterface<void>>();
    done->reportStarted();
    m_initializing = done;
    // However this start ends, the next one may begin.
    const auto finish = qScopeGuard([this, done] {
        m_initializing.reset();
        done->reportFinished();
    });
    const QString base =
        m_appSupportDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : m_appSupportDir;
    const QString root = base + QLatin1Char('/') + QLatin1String(kLibraryFolder);
    // Made private like the library itself: it also holds the exports.
    if (const int err = makePrivatePath(base))
        failErrno(QStringLiteral("cannot create %1").arg(base), err);
    {
        const UniqueFd baseFd(::open(native(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!baseFd.valid())
            failErrno(QStringLiteral("cannot open %1").arg(base), errno);
        // Older versions left it 0755, and it holds the exports beside the
        // library: made private like them. A folder of another user is not
        // ours to change.
        struct stat st {};
        if (::fstat(baseFd.get(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 07777) != kFolderMode
            && ::fchmod(baseFd.get(), kFolderMode) != 0)
            failErrno(QStringLiteral("cannot make %1 private").arg(base), errno);
        const UniqueFd rootFd =
            ensureOwnFolderAt(baseFd.get(), QString::fromLatin1(kLibraryFolder), QString::fromLatin1(kLibraryFolder));
        ensureOwnFolderAt(rootFd.get(), QString::fromLatin1(kScansFolder), QString::fromLatin1(kScansFolder));
    }
    m_rootPath = root;
    m_documentsPath = base + QLatin1Char('/') + QLatin1String(kDocumentsFolder);
    // Reading the index (or rebuilding it: every PDF opened, thumbnails
    // rendered) and the sweep run on the file thread; the window goes on
    // painting meanwhile.
    const auto loaded = std::make_shared<Loaded>();
    QFuture<std::exception_ptr> starting = onFileThread([this, loaded] { *loaded = start(); });
    const std::exception_ptr startError = co_await starting;
    if (startError)
        std::rethrow_exception(startError);
    m_documents = loaded->documents;
    m_indexTrusted = loaded->trusted;
    m_initialized = true;
}

LibraryService::Loaded LibraryService::start() const
{
    const Folders folders = openFolders();
    removeStaleIndexTmp(folders);
    Loaded loaded = loadIndex(folders);
    qDebug().noquote() << QString::fromLatin1("LibraryService: initialized at %1 (%2 documents)")
                              .arg(*m_rootPath)
                              .arg(loaded.documents.size());
    // With the list just read: no operation can have made a folder yet,
    // since none runs before init completes.
    QSet<QString> listed;
    for (const LibraryDocumentPtr& d : std::as_const(loaded.documents))
        listed.insert(d->id);
    sweepOrphanFolders(folders, loaded.trusted, listed, {});
    return loaded;
}

void LibraryService::removeStaleIndexTmp(const Folders& folders)
{
    // Only a save writes it, and no save runs before init: what is there was
    // left by a process that died while saving.
    const QString tmp = QString::fromLatin1(kIndexTmpFileName);
    if (kindAt(folders.root.get(), tmp) != EntryKind::folder
        && ::unlinkat(folders.root.get(), native(tmp).constData(), 0) != 0 && errno != ENOENT)
        failErrno(QStringLiteral("cannot remove %1").arg(tmp), errno);
}

QByteArray LibraryService::readIndexBytes(const Folders& folders)
{
    // Never blocks (a FIFO), never follows a link (one to /dev/zero), never
    // reads more than the cap.
    const int fd = ::openat(folders.root.get(), kIndexFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP)
            throw LibraryIndexError("index.json is a symbolic link");
        throw LibraryIndexError(QStringLiteral("cannot open index.json: %1").arg(errnoText(errno)).toStdString());
    }
    const UniqueFd file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw LibraryIndexError(QStringLiteral("cannot inspect index.json: %1").arg(errnoText(errno)).toStdString());
    if (!S_ISREG(st.st_mode))
        throw LibraryIndexError("index.json is not a regular file");
    if (st.st_size > kMaxIndexBytes)
        throw LibraryIndexError("index.json is larger than the index size limit");
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() > kMaxIndexBytes)
                throw LibraryIndexError("index.json is larger than the index size limit");
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kMaxIndexBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw LibraryIndexError(QStringLiteral("cannot read index.json: %1").arg(errnoText(errno)).toStdString());
        }
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

LibraryService::Loaded LibraryService::loadIndex(const Folders& folders) const
{
    Loaded result;
    const QString index = QString::fromLatin1(kIndexFileName);
    if (kindAt(folders.root.get(), index) == EntryKind::missing) {
        qDebug().noquote() << QStringLiteral("LibraryService: index.json missing, rebuilding");
        result.documents = rebuildIndex(folders);
        return result;
    }
    try {
        const QByteArray text = readIndexBytes(folders);
        nlohmann::ordered_json json;
        try {
            json = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
        } catch (const nlohmann::ordered_json::exception& e) {
            // The JSON library's text quotes the file around the fault
            // (titles, names): it goes to the content category only.
            qCDebug(lcContent).noquote() << QStringLiteral("LibraryService: index load failed: ")
                    + QString::fromUtf8(e.what());
            throw LibraryIndexError("index.json is damaged");
        }
        if (!json.is_array())
            throw LibraryIndexError("index.json does not hold an array");
        QList<LibraryDocumentPtr> loaded;
        QSet<QString> ids;
        for (const auto& element : json) {
            auto d = std::make_shared<LibraryDocument>(LibraryDocument::fromJson(element));
            // Two entries of one id would share one folder, and every change
            // would reach only the first of them.
            if (ids.contains(d->id))
                throw LibraryIndexError("index entry: \"id\" appears twice");
            ids.insert(d->id);
            loaded.append(std::move(d));
        }
        sortNewestFirst(loaded);
        result.documents = loaded;
        result.trusted = true;
    } catch (const LibraryIndexError& e) {
        // Our own texts name a key or the file, never a value.
        qDebug().noquote() << QStringLiteral("LibraryService: index load failed, rebuilding: ")
                + QString::fromUtf8(e.what());
        // Kept, not overwritten by the rebuild: it may hold titles the
        // folders cannot give back.
        if (kindAt(folders.root.get(), index) != EntryKind::missing) {
            const QString aside = moveAside(folders.root.get(), index);
            qDebug().noquote() << QStringLiteral("LibraryService: unreadable index moved aside as ") + aside;
        }
        result.documents = rebuildIndex(folders);
    }
    return result;
}

QList<LibraryDocumentPtr> LibraryService::rebuildIndex(const Folders& folders) const
{
    QList<LibraryDocumentPtr> documents;
    const QString original = QString::fromLatin1(kOriginalFileName);
    const QString redacted = QString::fromLatin1(kRedactedFileName);
    const QString thumbnail = QString::fromLatin1(kThumbnailFileName);
    for (const QString& id : listNames(folders.scans.get(), QString::fromLatin1(kScansFolder))) {
        // Links and files are skipped (the sweep reports links); so are
        // folders whose name is no id: an intact index lets the sweep remove those.
        if (kindAt(folders.scans.get(), id) != EntryKind::folder || !LibraryDocument::isValidId(id))
            continue;
        UniqueFd dir;
        try {
            dir = openDocumentFolder(folders, id, true);
        } catch (const LibraryIoError& e) {
            // Replaced or not ours since the listing: not a document to list.
            qDebug().noquote()
                << QStringLiteral("LibraryService: skipped %1: %2").arg(scansEntry(id), QString::fromUtf8(e.what()));
            continue;
        }
        if (!dir.valid())
            continue;
        const QString relative = scansEntry(id);
        // A link at one of these names is not the document's file.
        struct stat originalStat {};
        struct stat redactedStat {};
        const bool hasOriginalFile =
            kindAt(dir.get(), original, &originalStat) == EntryKind::other && S_ISREG(originalStat.st_mode);
        const bool hasRedactedFile =
            kindAt(dir.get(), redacted, &redactedStat) == EntryKind::other && S_ISREG(redactedStat.st_mode);
        if (!hasOriginalFile && !hasRedactedFile)
            continue;
        int pageCount = 1;
        try {
            const std::unique_ptr<QFile> file =
                openDocumentFile(dir.get(), hasRedactedFile ? redacted : original, relative);
            QPdfDocument pdf;
            if (file) {
                pdf.load(file.get());
                if (pdf.status() == QPdfDocument::Status::Ready && pdf.pageCount() > 0)
                    pageCount = pdf.pageCount();
                pdf.close();
            }
        } catch (const LibraryIoError&) {
            // Changed since the listing: page count 1, as for a PDF that does not open.
        }
        const struct stat& dated = hasOriginalFile ? originalStat : redactedStat;
        const QDateTime modified =
            QDateTime::fromMSecsSinceEpoch(qint64(dated.st_mtim.tv_sec) * 1000 + dated.st_mtim.tv_nsec / 1000000)
                .toLocalTime();
        auto d = std::make_shared<LibraryDocument>();
        d->id = id;
        d->title = QString::fromLatin1(kRecoveredTitle);
        d->createdAt = modified;
        d->updatedAt = QDateTime::currentDateTimeUtc();
        d->pageCount = pageCount;
        d->originalFilePath = LibraryDocument::relativePath(id, kOriginalFileName);
        if (hasRedactedFile)
            d->redactedFilePath = LibraryDocument::relativePath(id, kRedactedFileName);
        d->thumbnailPath = LibraryDocument::relativePath(id, kThumbnailFileName);
        d->status = hasRedactedFile ? DocumentStatus::redacted : DocumentStatus::notRedacted;
        documents.append(d);
        if (kindAt(dir.get(), thumbnail) == EntryKind::missing)
            generateThumbnail(folders, *d, hasRedactedFile);
    }
    sortNewestFirst(documents);
    writeIndex(folders, indexText(documents));
    qDebug().noquote() << QString::fromLatin1("LibraryService: rebuilt index with %1 documents").arg(documents.size());
    return documents;
}

void LibraryService::sweepOrphanFolders(const Folders& folders, bool indexTrusted, const QSet<QString>& listed,
                                        const QSet<QString>& creating)
{
    try {
        QStringList documentFolders;
        for (const QString& name : listNames(folders.scans.get(), QString::fromLatin1(kScansFolder))) {
            const EntryKind kind = kindAt(folders.scans.get(), name);
            if (kind == EntryKind::link) {
                qDebug().noquote() << QStringLiteral("LibraryService: ") + linkLeftAlone(scansEntry(name));
                continue;
            }
            if (kind != EntryKind::folder)
                continue;
            documentFolders.append(name);
            // A document being stored writes its own partial files.
            if (creating.contains(name))
                continue;
            // Whatever the index says, a partial file is never a document's file.
            try {
                const UniqueFd dir = openFolderAt(folders.scans.get(), name);
                if (dir.valid()) {
                    checkOwnFolder(dir.get(), scansEntry(name));
                    removePartialFilesAt(dir.get(), scansEntry(name));
                }
            } catch (const LibraryIoError& e) {
                qDebug().noquote() << QStringLiteral("LibraryService: cleanup failed for %1: %2")
                                          .arg(name, QString::fromUtf8(e.what()));
            }
        }
        if (!indexTrusted) {
            if (!documentFolders.isEmpty())
                qDebug().noquote() << QString::fromUtf8(
                    "LibraryService: orphan sweep SKIPPED — index not trusted and scans/ contains folders. Will not auto-delete.");
            return;
        }
        int swept = 0;
        for (const QString& name : std::as_const(documentFolders)) {
            if (listed.contains(name) || creating.contains(name))
                continue;
            // The name comes from listing "scans": one segment, inside it; a
            // link put there since the listing is refused, not followed.
            if (const int err = removeTreeAt(folders.scans.get(), name))
                qDebug().noquote()
                    << QStringLiteral("LibraryService: orphan sweep failed for %1: %2").arg(name, errnoText(err));
            else
                ++swept;
        }
        if (swept > 0)
            qDebug().noquote() << QStringLiteral("LibraryService: swept %1 orphan folder(s)").arg(swept);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: orphan sweep error: ") + QString::fromUtf8(e.what());
    }
}

QByteArray LibraryService::indexText(const QList<LibraryDocumentPtr>& documents)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const LibraryDocumentPtr& d : documents)
        array.push_back(d->toJson());
    // Titles come from QString and are valid UTF-8; replace anything else
    // rather than fail the save.
    return QByteArray::fromStdString(array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void LibraryService::writeIndex(const Folders& folders, const QByteArray& text)
{
    durably([&] { durable::writeAt(folders.root.get(), QString::fromLatin1(kIndexFileName), text); });
}

QCoro::Task<void> LibraryService::saveIndex()
{
    // The list as it is now; the file thread writes the saves in the order
    // they were made, so the last one asked is the one on disk.
    const QByteArray text = indexText(m_documents);
    // Nothing of the service is touched there: the write goes on even if
    // the service is gone by then.
    QFuture<std::exception_ptr> saving =
        onFileThread([root = *m_rootPath, text] { writeIndex(openFolders(root), text); });
    const std::exception_ptr saveError = co_await saving;
    if (saveError)
        std::rethrow_exception(saveError);
}

void LibraryService::buildPdfFromImages(const QStringList& imagePaths, int docFd)
{
    const QString name = QString::fromLatin1(kOriginalFileName);
    int fd = -1;
    durably([&] { fd = durable::createPartialAt(docFd, name); });
    try {
        QFile file;
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            fail(QStringLiteral("cannot write %1: %2").arg(name, file.errorString()));
        ImagePdfWriter writer(&file, QString(), QDateTime::currentDateTime());
        for (const QString& path : imagePaths) {
            QFile image(path);
            if (!image.open(QIODevice::ReadOnly))
                fail(QStringLiteral("cannot read a page image: %1").arg(image.errorString()));
            writer.addPage(PdfImage::fromFileBytes(image.readAll()));
        }
        writer.finish();
        if (!file.flush())
            fail(QStringLiteral("cannot write %1: %2").arg(name, file.errorString()));
        file.close();
    } catch (...) {
        durable::abandonAt(docFd, fd, name);
        throw;
    }
    durably([&] { durable::finishAt(docFd, fd, name); });
}

void LibraryService::generateThumbnail(const Folders& folders, const LibraryDocument& document, bool fromRedacted) const
{
    try {
        const UniqueFd dir = openDocumentFolder(folders, document.id, true);
        if (!dir.valid())
            return;
        // The files of the document's own folder, whatever a path says.
        const bool useRedacted = fromRedacted && document.redactedFilePath;
        const QString relative = scansEntry(document.id);
        const std::unique_ptr<QFile> source = openDocumentFile(
            dir.get(), QString::fromLatin1(useRedacted ? kRedactedFileName : kOriginalFileName), relative);
        if (!source)
            return;
        QPdfDocument pdf;
        pdf.load(source.get());
        if (pdf.status() != QPdfDocument::Status::Ready || pdf.pageCount() < 1)
            throw std::runtime_error("the PDF cannot be opened");
        const QSizeF points = pdf.pagePointSize(0);
        if (!(points.width() > 0) || !(points.height() > 0))
            throw std::runtime_error("page 1 has no size");
        const QSize size(kThumbnailWidth, int(points.height() * kThumbnailWidth / points.width()));
        const QImage image = PdfService::renderOnWhite(pdf, 0, size);
        pdf.close();
        const QByteArray jpeg = image.isNull() ? QByteArray() : PdfService::encodeJpeg(image, kThumbnailJpegQuality);
        if (!jpeg.isEmpty())
            durably([&] { durable::writeAt(dir.get(), QString::fromLatin1(kThumbnailFileName), jpeg); });
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: thumbnail generation failed: ")
                + QString::fromUtf8(e.what());
    }
}

QCoro::Task<LibraryDocumentPtr> LibraryService::createDocument(int pageCount, std::optional<QStringList> imagePaths,
                                                               std::optional<QString> sourcePath, QString title)
{
    ensureInitialized();
    // The index never holds what its reading rules refuse.
    if (pageCount < 0)
        throw std::invalid_argument("a page count cannot be negative");
    const Folders folders = openFolders();
    // A fresh id never names an existing folder, so no document's files are
    // written over; the folder itself is made on the file thread, behind any
    // clearing asked for before, which then cannot sweep it away.
    QString id;
    for (int attempt = 0;; ++attempt) {
        id = generateId();
        if (kindAt(folders.scans.get(), id) == EntryKind::missing && !m_creating.contains(id))
            break;
        if (attempt > 16)
            fail(QStringLiteral("cannot create the document folder: no free id"));
    }
    const CreatingMark mark(m_creating, id);
    const std::optional<QString> source = sourcePath;
    const QStringList images = imagePaths.value_or(QStringList());
    QFuture<std::exception_ptr> writing = onFileThread([this, &folders, id, source, images] {
        if (::mkdirat(folders.scans.get(), native(id).constData(), kFolderMode) != 0)
            failErrno(QStringLiteral("cannot create the document folder"), errno);
        const UniqueFd dir = openDocumentFolder(folders, id, false);
        const int docFd = dir.get();
        if (source)
            durably([&] { durable::copyAt(docFd, QString::fromLatin1(kOriginalFileName), *source); });
        else if (!images.isEmpty())
            buildPdfFromImages(images, docFd);
    });
    const std::exception_ptr writeError = co_await writing;
    if (writeError)
        std::rethrow_exception(writeError);

    auto d = std::make_shared<LibraryDocument>();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    d->id = id;
    d->title = title;
    d->createdAt = now;
    d->updatedAt = now;
    d->pageCount = pageCount;
    d->originalFilePath = LibraryDocument::relativePath(id, kOriginalFileName);
    d->thumbnailPath = LibraryDocument::relativePath(id, kThumbnailFileName);
    d->status = DocumentStatus::notRedacted;
    m_documents.prepend(d);
    const LibraryDocument created = *d;
    QFuture<std::exception_ptr> thumbnailing =
        onFileThread([this, &folders, created] { generateThumbnail(folders, created, false); });
    co_await thumbnailing; // never fails: a thumbnail failure is only logged
    auto saving = saveIndex();
    co_await saving;
    co_return d;
}

QCoro::Task<void> LibraryService::updateWithRedaction(QString id, QString exportedPdfPath)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const Folders folders = openFolders();
    // The folder is not created here; a link in its place is left alone.
    const UniqueFd dir = openDocumentFolder(folders, id, false);
    const int docFd = dir.get();
    const QString source = exportedPdfPath;
    QFuture<std::exception_ptr> copying = onFileThread(
        [docFd, source] { durably([&] { durable::copyAt(docFd, QString::fromLatin1(kRedactedFileName), source); }); });
    const std::exception_ptr copyError = co_await copying;
    if (copyError)
        std::rethrow_exception(copyError);
    d->redactedFilePath = LibraryDocument::relativePath(id, kRedactedFileName);
    d->status = DocumentStatus::redacted;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    const LibraryDocument updated = *d;
    QFuture<std::exception_ptr> thumbnailing =
        onFileThread([this, &folders, updated] { generateThumbnail(folders, updated, true); });
    co_await thumbnailing;
    auto saving = saveIndex();
    co_await saving;
}

QCoro::Task<void> LibraryService::recordExport(QString id, QString exportedPdfPath)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const QFileInfo exported(exportedPdfPath);
    const QString name = exported.fileName();
    if (!m_documentsPath || QDir::cleanPath(exported.absolutePath()) != QDir::cleanPath(*m_documentsPath)
        || !isExportFileName(name)) {
        qDebug().noquote() << QStringLiteral(
            "LibraryService: an export outside the documents folder is not remembered");
        co_return;
    }
    // Two exports of one name in the same second: the file is the later one.
    for (const LibraryDocumentPtr& other : std::as_const(m_documents))
        if (other != d)
            other->exportFiles.removeAll(name);
    if (!d->exportFiles.contains(name))
        d->exportFiles.append(name);
    auto saving = saveIndex();
    co_await saving;
}

QCoro::Task<void> LibraryService::deleteOriginalAfterExport(QString id)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const Folders folders = openFolders();
    const UniqueFd dir = openDocumentFolder(folders, id, true);
    if (dir.valid()) {
        // unlinkat removes a link itself, never the file it names.
        for (const char* name : {kOriginalFileName, kRedactionsFileName})
            if (::unlinkat(dir.get(), name, 0) != 0 && errno != ENOENT)
                failErrno(QStringLiteral("cannot delete %1/%2").arg(scansEntry(id), QLatin1String(name)), errno);
        durably([&] { durable::syncFile(dir.get(), scansEntry(id)); });
    }
    d->status = DocumentStatus::exported;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    auto saving = saveIndex();
    co_await saving;
}

QCoro::Task<void> LibraryService::rename(QString id, QString title)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    d->title = title;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    auto saving = saveIndex();
    co_await saving;
}

QCoro::Task<void> LibraryService::markShared(QString id)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    d->lastSharedAt = now;
    d->updatedAt = now;
    auto saving = saveIndex();
    co_await saving;
}

void LibraryService::removeDocumentFolder(const Folders& folders, const QString& id) const
{
    const int err = removeTreeAt(folders.scans.get(), id);
    if (err == 0 || err == ENOENT)
        return;
    if (err == ELOOP || err == ENOTDIR) {
        if (kindAt(folders.scans.get(), id) == EntryKind::other)
            return; // a file of that name: no folder to delete
        const QString message = linkLeftAlone(scansEntry(id));
        qDebug().noquote() << QStringLiteral("LibraryService: ") + message;
        fail(message);
    }
    failErrno(QStringLiteral("cannot delete %1").arg(scansEntry(id)), err);
}

int LibraryService::removeExportFiles(const QStringList& names) const
{
    if (names.isEmpty() || !m_documentsPath)
        return 0;
    // A link in place of the documents folder is the user's own choice of
    // folder, and export writes through it: it is followed to a folder of
    // this user. Inside it unlinkat removes a link of an export's name
    // itself, never the file it names.
    const UniqueFd folder(::open(native(*m_documentsPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (errno == ENOENT)
            return 0;
        qDebug().noquote() << QStringLiteral("LibraryService: cannot open the documents folder: ") + errnoText(errno);
        return int(names.size());
    }
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        qDebug().noquote() << QStringLiteral("LibraryService: the documents folder is not this user's; exports left");
        return int(names.size());
    }
    int failures = 0;
    for (const QString& name : names) {
        if (!isExportFileName(name))
            continue;
        if (::unlinkat(folder.get(), native(name).constData(), 0) != 0 && errno != ENOENT) {
            const int err = errno;
            qDebug().noquote() << QStringLiteral("LibraryService: cannot delete an export: ") + errnoText(err);
            qCDebug(lcContent).noquote()
                << QStringLiteral("LibraryService: cannot delete the export %1: %2").arg(name, errnoText(err));
            ++failures;
        }
    }
    return failures;
}

QCoro::Task<void> LibraryService::deleteDocument(QString id)
{
    ensureInitialized();
    QStringList exports;
    QList<LibraryDocumentPtr> removed;
    for (const LibraryDocumentPtr& d : std::as_const(m_documents))
        if (d->id == id) {
            exports += d->exportFiles;
            removed.append(d);
        }
    m_documents.removeIf([&](const LibraryDocumentPtr& d) { return d->id == id; });
    // An index that cannot be written still lists the document, and the
    // next start would bring it back: it stays in the list too, with its
    // files, and the caller hears of the failure.
    std::exception_ptr saveError;
    try {
        auto saving = saveIndex();
        co_await saving;
    } catch (...) {
        saveError = std::current_exception();
    }
    if (saveError) {
        for (const LibraryDocumentPtr& d : std::as_const(removed))
            if (!findById(d->id))
                m_documents.append(d);
        sortNewestFirst(m_documents);
        std::rethrow_exception(saveError);
    }
    const Folders folders = openFolders();
    // No folder can be named by an id of another form.
    const bool ownFolder = LibraryDocument::isValidId(id);
    QFuture<std::exception_ptr> deleting = onFileThread([this, &folders, id, ownFolder, exports] {
        const int failed = removeExportFiles(exports);
        if (ownFolder)
            removeDocumentFolder(folders, id);
        if (failed > 0)
            fail(QStringLiteral("%1 export(s) of the document could not be deleted").arg(failed));
    });
    const std::exception_ptr deleteError = co_await deleting;
    if (deleteError)
        std::rethrow_exception(deleteError);
}

QCoro::Task<int> LibraryService::deleteAllDocuments()
{
    ensureInitialized();
    const Folders folders = openFolders();
    const QList<LibraryDocumentPtr> snapshot = m_documents;
    m_documents = {};
    // As for one document: an index that cannot be written keeps every
    // entry, in the list and on disk.
    std::exception_ptr saveError;
    try {
        auto saving = saveIndex();
        co_await saving;
    } catch (...) {
        saveError = std::current_exception();
    }
    if (saveError) {
        // Entries stored meanwhile stay too.
        for (const LibraryDocumentPtr& d : snapshot)
            if (!findById(d->id))
                m_documents.append(d);
        sortNewestFirst(m_documents);
        std::rethrow_exception(saveError);
    }
    m_indexTrusted = true;
    // Plain copies for the file thread: the entries stay shared with screens.
    QStringList ids;
    QStringList exports;
    for (const LibraryDocumentPtr& d : snapshot) {
        ids.append(d->id);
        exports += d->exportFiles;
    }
    // Documents being stored are not in the snapshot; their folders are
    // made, filled and listed after this clearing.
    const QSet<QString> keep = m_creating;
    int failures = 0;
    QFuture<std::exception_ptr> deleting = onFileThread([this, &folders, &failures, ids, exports, keep] {
        for (const QString& id : ids) {
            try {
                removeDocumentFolder(folders, id);
            } catch (const std::exception& e) {
                qDebug().noquote()
                    << QStringLiteral("LibraryService: failed to delete %1: %2").arg(id, QString::fromUtf8(e.what()));
                ++failures;
            }
        }
        failures += removeExportFiles(exports);
        // With an intact, empty index every other folder is an orphan, also
        // those that failed above.
        sweepOrphanFolders(folders, true, {}, keep);
    });
    const std::exception_ptr deleteError = co_await deleting;
    if (deleteError)
        std::rethrow_exception(deleteError);
    qDebug().noquote() << QString::fromLatin1("LibraryService: cleared all documents (%1 deleted, %2 failures)")
                              .arg(snapshot.size())
                              .arg(failures);
    co_return failures;
}

std::unique_ptr<QFile> LibraryService::openFile(const QString& relativePath) const
{
    if (!m_rootPath)
        throw std::logic_error(kNotInitializedMessage);
    return openStoredFile(*m_rootPath, relativePath);
}

std::unique_ptr<QFile> LibraryService::openStoredFile(const QString& rootPath, const QString& relativePath)
{
    if (!LibraryDocument::isInsideLibrary(relativePath))
        throw std::invalid_argument("path leaves the library folder");
    // Stored files are scans/<id>/<file>; nothing else is read for a screen.
    const QStringList parts = QDir::cleanPath(relativePath).split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0] != QLatin1String(kScansFolder) || !LibraryDocument::isValidId(parts[1])
        || parts[2].isEmpty())
        throw std::invalid_argument("not a stored file of the library");
    const Folders folders = openFolders(rootPath);
    const UniqueFd dir = openDocumentFolder(folders, parts[1], true);
    if (!dir.valid())
        return nullptr;
    return openDocumentFile(dir.get(), parts[2], scansEntry(parts[1]));
}

std::optional<QString> LibraryService::existingFile(const QString& relativePath) const
{
    try {
        if (openFile(relativePath))
            return resolve(relativePath);
    } catch (const std::exception&) {
        // a link, no regular file, or a path outside the library
    }
    return std::nullopt;
}

QImage LibraryService::readThumbnail(const LibraryDocument& document) const
{
    try {
        const std::unique_ptr<QFile> file = openFile(document.thumbnailPath);
        if (!file || file->size() > kMaxThumbnailBytes)
            return {};
        QBuffer buffer;
        buffer.setData(file->read(kMaxThumbnailBytes));
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(false);
        return reader.read();
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace mirvanto
