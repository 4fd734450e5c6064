/*
 * Keeps the on-disk document library and its in-memory list in step. init() creates the library
 * folder and loads index.json into m_documents, or rebuilds the list from the scans folders when
 * the index is missing or unreadable. It then removes unlisted folders, but only when the index
 * was read intact. Each mutating coroutine first calls ensureInitialized, changes the shared
 * document list and then rewrites the index through saveIndex. Files that replace others are
 * staged in a sibling ending in .tmp and renamed into place, and every id becomes a path only
 * through folderOf, which rejects ids not of the generated form.
 */
#include "app/services/library_service.h"

#include "app/services/image_pdf_writer.h"
#include "app/services/pdf_service.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace mirvanto {

namespace fs = std::filesystem;

namespace {

// Appended to a target's path to name the sibling a replacement is staged in; the writers truncate
// and the copier overwrites, so a .tmp left by a failed run is reused on the next try.
constexpr auto kTmpSuffix = ".tmp";

// QFile::encodeName gives the bytes the file system expects for a QString path, so non-ASCII names
// reach std::filesystem in the platform's file-name encoding.
fs::path nativePath(const QString& path) { return fs::path(QFile::encodeName(path).toStdString()); }

QString describe(const std::error_code& ec) { return QString::fromLocal8Bit(ec.message().c_str()); }

// Every file-system failure of the library surfaces as LibraryIoError, so callers can tell it
// apart from the logic errors thrown for bad ids and paths.
[[noreturn]] void fail(const QString& what) { throw LibraryIoError(what.toStdString()); }

// Separates "absent" (false) from "could not tell", which throws, so that a permission error is
// not mistaken for a missing index, which would send loadIndex into a rebuild.
bool exists(const QString& path)
{
    std::error_code ec;
    const bool found = fs::exists(nativePath(path), ec);
    if (ec)
        fail(QStringLiteral("cannot test %1: %2").arg(path, describe(ec)));
    return found;
}

// On failure the staged file is deleted so no .tmp stays beside the target, and the target keeps
// its previous content.
void renameOver(const QString& from, const QString& to)
{
    std::error_code ec;
    fs::rename(nativePath(from), nativePath(to), ec);
    if (ec) {
        fs::remove(nativePath(from), ec);
        fail(QStringLiteral("cannot replace %1: %2").arg(to, describe(ec)));
    }
}

// Writes `bytes` to <target>.tmp, flushes it to disk and renames it over
// `target`: the target holds either its previous or its new content.
void writeBesideAndRename(const QString& target, const QByteArray& bytes)
{
    const QString tmp = target + QLatin1String(kTmpSuffix);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1: %2").arg(tmp, file.errorString()));
    // Owner read and write only, set before any content is written; the rename keeps these
    // permissions on the target.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Each step must succeed: a short write, a failed flush of Qt's buffer or a failed fsync marks
    // the write as failed. fsync after flush pushes the bytes out of the OS cache, so the rename
    // does not publish content that is still only in memory.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    // close() can fail while flushing, and error() reports that. In either case the partial .tmp
    // is removed and the target is not touched.
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(tmp);
        fail(QStringLiteral("cannot write %1: %2").arg(tmp, file.errorString()));
    }
    renameOver(tmp, target);
}

// Same staging as writeBesideAndRename, but it copies an existing file; overwrite_existing
// replaces a .tmp left by an earlier failed attempt.
void copyBesideAndRename(const QString& source, const QString& target)
{
    const QString tmp = target + QLatin1String(kTmpSuffix);
    std::error_code ec;
    fs::copy_file(nativePath(source), nativePath(tmp), fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(nativePath(tmp), ec);
        fail(QStringLiteral("cannot copy %1: %2").arg(source, describe(ec)));
    }
    renameOver(tmp, target);
}

// Throws on the first error, so callers can log or count the folders that stayed.
void removeTree(const QString& path)
{
    std::error_code ec;
    // remove_all deletes a symbolic link itself, never what it points to.
    fs::remove_all(nativePath(path), ec);
    if (ec)
        fail(describe(ec));
}

// Direct sub-folders (not links to folders) of `dir`, in listing order.
QStringList subfolders(const QString& dir)
{
    QStringList names;
    std::error_code ec;
    fs::directory_iterator it(nativePath(dir), ec);
    if (ec)
        fail(QStringLiteral("cannot list %1: %2").arg(dir, describe(ec)));
    for (const fs::directory_entry& entry : it) {
        std::error_code kindEc;
        // symlink_status does not follow links, so a link to a folder is never listed. It is
        // therefore never counted as a document by the rebuild and never removed by the sweep.
        if (entry.symlink_status(kindEc).type() == fs::file_type::directory)
            names.append(QFile::decodeName(entry.path().filename().string().c_str()));
        // An entry whose type cannot be read aborts the whole listing instead of being skipped, so
        // neither the rebuild nor the sweep works from a partial list.
        if (kindEc)
            fail(QStringLiteral("cannot inspect %1: %2").arg(dir, describe(kindEc)));
    }
    return names;
}

// Lower-case hex without a prefix, left-padded to 8 digits; longer values keep all their digits,
// e.g. 255 -> "000000ff".
QString hex8(quint64 v) { return QString::number(v, 16).rightJustified(8, QLatin1Char('0')); }

} // namespace

// Function-local static built on the first call with an empty directory, so its library lives
// under the platform's application-support location.
LibraryService& LibraryService::instance()
{
    static LibraryService service;
    return service;
}

LibraryService::LibraryService(QString appSupportDir)
    : m_appSupportDir(std::move(appSupportDir))
{
}

// Both dereference m_rootPath, so they are valid only after init() has set it.
QString LibraryService::indexFile() const { return *m_rootPath + QLatin1Char('/') + QLatin1String(kIndexFileName); }
QString LibraryService::indexTmp() const { return *m_rootPath + QLatin1Char('/') + QLatin1String(kIndexTmpFileName); }

QString LibraryService::folderOf(const QString& id) const
{
    // Only ids of the generated form name a folder; anything else could be a
    // path of its own ("..", "a/b").
    if (!LibraryDocument::isValidId(id))
        throw std::invalid_argument("not a library id");
    return *m_rootPath + QLatin1Char('/') + QLatin1String(kScansFolder) + QLatin1Char('/') + id;
}

QString LibraryService::resolve(const QString& relativePath) const
{
    if (!m_rootPath)
        throw std::logic_error(kNotInitializedMessage);
    if (!LibraryDocument::isInsideLibrary(relativePath))
        throw std::invalid_argument("path leaves the library folder");
    return *m_rootPath + QLatin1Char('/') + relativePath;
}

// Returns false instead of throwing for an uninitialized service or a stored path that would leave
// the library, so callers can ask about any document.
bool LibraryService::hasOriginal(const LibraryDocument& document) const
{
    if (!m_rootPath || !LibraryDocument::isInsideLibrary(document.originalFilePath))
        return false;
    return QFileInfo::exists(resolve(document.originalFilePath));
}

// Checks m_initialized rather than m_rootPath: init sets the root before loading the index, and a
// load that throws leaves the service unusable even though a root is known.
void LibraryService::ensureInitialized() const
{
    if (!m_initialized)
        throw LibraryStateError(kNotInitializedMessage);
}

// Linear search that returns the shared entry itself, so changes made through it are what
// saveIndex later writes.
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
    return hex8(quint64(QDateTime::currentMSecsSinceEpoch())) + QLatin1Char('-') + hex8(QRandomGenerator::global()->generate());
}

// Stable, so documents with equal createdAt keep their relative order from the index or the
// rebuild.
void LibraryService::sortNewestFirst()
{
    std::stable_sort(m_documents.begin(), m_documents.end(),
                     [](const LibraryDocumentPtr& a, const LibraryDocumentPtr& b) { return a->createdAt > b->createdAt; });
}

// A second call returns at once. m_rootPath must be set before loadIndex, m_initialized is set
// only once the index has loaded or been rebuilt, and the sweep runs last because it relies on the
// m_indexTrusted and m_documents that the load produced.
QCoro::Task<void> LibraryService::init()
{
    if (m_initialized)
        co_return;
    const QString base = m_appSupportDir.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : m_appSupportDir;
    const QString root = base + QLatin1Char('/') + QLatin1String(kLibraryFolder);
    // mkpath creates library and scans in one call and succeeds when they already exist.
    if (!QDir().mkpath(root + QLatin1Char('/') + QLatin1String(kScansFolder)))
        fail(QString::fromLatin1("cannot create %1").arg(root));
    m_rootPath = root;
    loadIndex();
    m_initialized = true;
    qDebug().noquote() << QString::fromLatin1("LibraryService: initialized at %1 (%2 documents)").arg(root).arg(m_documents.size());
    sweepOrphanFolders();
}

// m_indexTrusted turns true only after the whole file has parsed as an array of documents. A
// missing or unreadable index leaves it false after the rebuild, which keeps the sweep from
// deleting anything.
void LibraryService::loadIndex()
{
    m_indexTrusted = false;
    if (!exists(indexFile())) {
        qDebug().noquote() << QStringLiteral("LibraryService: index.json missing, rebuilding");
        rebuildIndex();
        return;
    }
    try {
        QFile file(indexFile());
        if (!file.open(QIODevice::ReadOnly))
            throw LibraryIndexError(("cannot read index.json: " + file.errorString()).toStdString());
        const QByteArray text = file.readAll();
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text.constData(), text.constData() + text.size());
        if (!json.is_array())
            throw LibraryIndexError("index.json does not hold an array");
        QList<LibraryDocumentPtr> loaded;
        // One bad element rejects the whole index: loaded replaces m_documents only after every
        // element has converted.
        for (const auto& element : json)
            loaded.append(std::make_shared<LibraryDocument>(LibraryDocument::fromJson(element)));
        m_documents = loaded;
        sortNewestFirst();
        m_indexTrusted = true;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: index load failed, rebuilding: ") + QString::fromUtf8(e.what());
        rebuildIndex();
    }
}

// Recovers entries from the folders alone: each folder with a valid id and an original or redacted
// PDF becomes an entry titled kRecoveredTitle. The rebuilt list is saved at once, so the next
// start reads it as an intact, trusted index.
void LibraryService::rebuildIndex()
{
    m_documents = {};
    const QString scans = *m_rootPath + QLatin1Char('/') + QLatin1String(kScansFolder);
    if (!exists(scans))
        return;
    for (const QString& id : subfolders(scans)) {
        if (!LibraryDocument::isValidId(id))
            continue; // not ours to list; an intact index lets the sweep remove it
        const QString dir = folderOf(id);
        const QString original = dir + QLatin1Char('/') + QLatin1String(kOriginalFileName);
        const QString redacted = dir + QLatin1Char('/') + QLatin1String(kRedactedFileName);
        const bool hasOriginalFile = exists(original);
        const bool hasRedactedFile = exists(redacted);
        // A folder holding neither PDF gets no entry and stays on disk.
        if (!hasOriginalFile && !hasRedactedFile)
            continue;
        // Stays 1 when the PDF cannot be loaded or reports no pages, so a damaged file still
        // yields an entry. The redacted file is counted when both files exist.
        int pageCount = 1;
        {
            QPdfDocument pdf;
            if (pdf.load(hasRedactedFile ? redacted : original) == QPdfDocument::Error::None && pdf.pageCount() > 0)
                pageCount = pdf.pageCount();
            pdf.close();
        }
        // createdAt comes from the original's modification time, or from the redacted file's when
        // no original exists.
        const QDateTime modified = QFileInfo(hasOriginalFile ? original : redacted).lastModified().toLocalTime();
        // This throws out of rebuildIndex and so fails init.
        if (!modified.isValid())
            fail(QStringLiteral("cannot read the modification time in %1").arg(dir));
        auto d = std::make_shared<LibraryDocument>();
        d->id = id;
        d->title = QString::fromLatin1(kRecoveredTitle);
        d->createdAt = modified;
        d->updatedAt = QDateTime::currentDateTimeUtc();
        d->pageCount = pageCount;
        // Set even when only the redacted file exists; hasOriginal then reports false because the
        // file is missing.
        d->originalFilePath = LibraryDocument::relativePath(id, kOriginalFileName);
        if (hasRedactedFile)
            d->redactedFilePath = LibraryDocument::relativePath(id, kRedactedFileName);
        d->thumbnailPath = LibraryDocument::relativePath(id, kThumbnailFileName);
        d->status = hasRedactedFile ? DocumentStatus::redacted : DocumentStatus::notRedacted;
        m_documents.append(d);
        // A thumbnail is made only when none exists. generateThumbnail logs its own failures, so
        // one bad PDF does not stop the rebuild.
        if (!exists(dir + QLatin1Char('/') + QLatin1String(kThumbnailFileName)))
            generateThumbnail(*d, hasRedactedFile);
    }
    sortNewestFirst();
    saveIndex();
    qDebug().noquote() << QString::fromLatin1("LibraryService: rebuilt index with %1 documents").arg(m_documents.size());
}

// Deletes each scans folder whose name is not an id in m_documents, but only when the index was
// read intact or has just been written empty by deleteAllDocuments. After a rebuild, unlisted
// folders (such as ones without a PDF) are kept. Errors are logged, never thrown, so init and
// deleteAllDocuments still complete.
void LibraryService::sweepOrphanFolders()
{
    try {
        const QString scans = *m_rootPath + QLatin1Char('/') + QLatin1String(kScansFolder);
        if (!exists(scans))
            return;
        const QStringList folders = subfolders(scans);
        if (!m_indexTrusted) {
            if (!folders.isEmpty())
                qDebug().noquote() << QString::fromUtf8(
                    "LibraryService: orphan sweep SKIPPED — index not trusted and scans/ contains folders. Will not auto-delete.");
            return;
        }
        QSet<QString> ids;
        for (const LibraryDocumentPtr& d : std::as_const(m_documents))
            ids.insert(d->id);
        int swept = 0;
        for (const QString& name : folders) {
            if (ids.contains(name))
                continue;
            // Each folder has its own try, so a folder that cannot be removed does not stop the
            // others.
            try {
                // The name comes from listing "scans": one segment, inside it.
                removeTree(scans + QLatin1Char('/') + name);
                ++swept;
            } catch (const std::exception& e) {
                qDebug().noquote() << QStringLiteral("LibraryService: orphan sweep failed for %1: %2").arg(name, QString::fromUtf8(e.what()));
            }
        }
        if (swept > 0)
            qDebug().noquote() << QStringLiteral("LibraryService: swept %1 orphan folder(s)").arg(swept);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: orphan sweep error: ") + QString::fromUtf8(e.what());
    }
}

// Rewrites the whole list on every change, in m_documents order; dump(-1) writes it without
// indentation.
void LibraryService::saveIndex()
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const LibraryDocumentPtr& d : std::as_const(m_documents))
        array.push_back(d->toJson());
    // Titles come from QString and are valid UTF-8; replace anything else
    // rather than fail the save.
    const std::string text = array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    writeBesideAndRename(indexFile(), QByteArray::fromStdString(text));
}

// Writes one PDF page per image, in imagePaths order, into <target>.tmp and renames it over
// targetPath. Any failure closes and removes the partial file before rethrowing.
void LibraryService::buildPdfFromImages(const QStringList& imagePaths, const QString& targetPath)
{
    const QString tmp = targetPath + QLatin1String(kTmpSuffix);
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(QStringLiteral("cannot write %1: %2").arg(tmp, file.errorString()));
    try {
        // The writer gets an empty title and the current local time, and writes through file until
        // finish().
        ImagePdfWriter writer(&file, QString(), QDateTime::currentDateTime());
        for (const QString& path : imagePaths) {
            QFile image(path);
            if (!image.open(QIODevice::ReadOnly))
                fail(QStringLiteral("cannot read a page image: %1").arg(image.errorString()));
            writer.addPage(PdfImage::fromFileBytes(image.readAll()));
        }
        // Flushing after finish() surfaces buffered write errors before the rename.
        writer.finish();
        if (!file.flush())
            fail(QStringLiteral("cannot write %1: %2").arg(tmp, file.errorString()));
        file.close();
    } catch (...) {
        file.close();
        QFile::remove(tmp);
        throw;
    }
    renameOver(tmp, targetPath);
}

// Renders page 1 of the redacted PDF (when asked for and recorded) or of the original to a JPEG
// kThumbnailWidth pixels wide, stored at thumbnailPath. A missing source just returns; every other
// failure is logged and swallowed, so the calling operation completes without a thumbnail.
void LibraryService::generateThumbnail(const LibraryDocument& document, bool fromRedacted)
{
    try {
        const QString source = resolve(fromRedacted && document.redactedFilePath ? *document.redactedFilePath : document.originalFilePath);
        if (!QFileInfo::exists(source))
            return;
        QPdfDocument pdf;
        if (pdf.load(source) != QPdfDocument::Error::None || pdf.pageCount() < 1)
            throw std::runtime_error("the PDF cannot be opened");
        const QSizeF points = pdf.pagePointSize(0);
        // The negated comparisons also reject NaN sizes, which plain <= 0 tests would let through.
        if (!(points.width() > 0) || !(points.height() > 0))
            throw std::runtime_error("page 1 has no size");
        // The height keeps the page's aspect ratio and is truncated: a 612x792-point page gives
        // 150x194 pixels.
        const QSize size(kThumbnailWidth, int(points.height() * kThumbnailWidth / points.width()));
        const QImage image = PdfService::renderOnWhite(pdf, 0, size);
        pdf.close();
        // An empty encoding leaves any earlier thumbnail in place.
        const QByteArray jpeg = image.isNull() ? QByteArray() : PdfService::encodeJpeg(image, kThumbnailJpegQuality);
        if (!jpeg.isEmpty())
            writeBesideAndRename(resolve(document.thumbnailPath), jpeg);
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("LibraryService: thumbnail generation failed: ") + QString::fromUtf8(e.what());
    }
}

// Reserves a new folder, then puts the original PDF in it: copied from sourcePath, or built from
// imagePaths when no source is given. It then adds the entry at the front of the list, makes its
// thumbnail and saves the index. pageCount is stored as passed, not counted from the file.
QCoro::Task<LibraryDocumentPtr> LibraryService::createDocument(int pageCount, std::optional<QStringList> imagePaths, std::optional<QString> sourcePath,
                                                               QString title)
{
    ensureInitialized();
    QString id;
    QString dir;
    // A fresh id never names an existing folder, so no document's files are
    // written over.
    for (int attempt = 0;; ++attempt) {
        id = generateId();
        dir = folderOf(id);
        std::error_code ec;
        // create_directories returns true only when it made the folder; false without an error
        // means the folder already existed, so another id is drawn.
        if (fs::create_directories(nativePath(dir), ec))
            break;
        // Gives up on a real error, or after 18 draws that all named existing folders.
        if (ec || attempt > 16)
            fail(QString::fromLatin1("cannot create the document folder: %1").arg(ec ? describe(ec) : QString::fromLatin1("taken")));
    }
    const QString original = dir + QLatin1Char('/') + QLatin1String(kOriginalFileName);
    // If the copy or build throws, the reserved folder stays without an entry; a later sweep over
    // a trusted index removes it.
    if (sourcePath)
        copyBesideAndRename(*sourcePath, original);
    else if (imagePaths && !imagePaths->isEmpty())
        buildPdfFromImages(*imagePaths, original);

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
    // prepend puts the new entry first, matching the newest-first order that sortNewestFirst
    // gives.
    m_documents.prepend(d);
    generateThumbnail(*d, false);
    saveIndex();
    co_return d;
}

// Unknown ids are ignored. The exported PDF is copied, not moved, over any earlier redacted file,
// and the thumbnail is regenerated from it before the index is saved.
QCoro::Task<void> LibraryService::updateWithRedaction(QString id, QString exportedPdfPath)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    copyBesideAndRename(exportedPdfPath, folderOf(id) + QLatin1Char('/') + QLatin1String(kRedactedFileName));
    d->redactedFilePath = LibraryDocument::relativePath(id, kRedactedFileName);
    d->status = DocumentStatus::redacted;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    generateThumbnail(*d, true);
    saveIndex();
}

// Removes the original PDF and the redactions file, keeps the redacted version and marks the entry
// exported. A file already gone is skipped; one that exists but cannot be removed throws before
// the status changes, so the index keeps the earlier state.
QCoro::Task<void> LibraryService::deleteOriginalAfterExport(QString id)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const QString dir = folderOf(id);
    for (const char* name : {kOriginalFileName, kRedactionsFileName}) {
        const QString path = dir + QLatin1Char('/') + QLatin1String(name);
        if (exists(path) && !QFile::remove(path))
            fail(QString::fromLatin1("cannot delete %1").arg(path));
    }
    d->status = DocumentStatus::exported;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    saveIndex();
}

// Unknown ids are ignored; the title is stored as given.
QCoro::Task<void> LibraryService::rename(QString id, QString title)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    d->title = title;
    d->updatedAt = QDateTime::currentDateTimeUtc();
    saveIndex();
}

// lastSharedAt and updatedAt receive the same instant.
QCoro::Task<void> LibraryService::markShared(QString id)
{
    ensureInitialized();
    const LibraryDocumentPtr d = findById(id);
    if (!d)
        co_return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    d->lastSharedAt = now;
    d->updatedAt = now;
    saveIndex();
}

// The entry leaves the list and the index is saved before the folder goes. A failed removal
// therefore leaves an unlisted folder for the sweep, not an entry without files.
QCoro::Task<void> LibraryService::deleteDocument(QString id)
{
    ensureInitialized();
    m_documents.removeIf([&](const LibraryDocumentPtr& d) { return d->id == id; });
    saveIndex();
    if (!LibraryDocument::isValidId(id))
        co_return; // no folder can be named by it
    const QString dir = folderOf(id);
    if (exists(dir))
        removeTree(dir);
}

// Empties and saves the index first, then removes each former entry's folder separately.
// m_indexTrusted is set because an empty index was just written, which lets the closing sweep
// remove folders the list never named.
QCoro::Task<int> LibraryService::deleteAllDocuments()
{
    ensureInitialized();
    const QList<LibraryDocumentPtr> snapshot = m_documents;
    m_documents = {};
    saveIndex();
    m_indexTrusted = true;
    int failures = 0;
    for (const LibraryDocumentPtr& d : snapshot) {
        // A folder that fails is logged and counted, and the loop goes on.
        try {
            const QString dir = folderOf(d->id);
            if (exists(dir))
                removeTree(dir);
        } catch (const std::exception& e) {
            qDebug().noquote() << QStringLiteral("LibraryService: failed to delete %1: %2").arg(d->id, QString::fromUtf8(e.what()));
            ++failures;
        }
    }
    qDebug().noquote()
        << QString::fromLatin1("LibraryService: cleared all documents (%1 deleted, %2 failures)").arg(snapshot.size()).arg(failures);
    sweepOrphanFolders();
    co_return failures;
}

} // namespace mirvanto
