#pragma once

#include "app/library/library_document.h"
#include "app/utils/folder_fd.h"

#include <QFutureInterface>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

class QFile;

namespace mirvanto {

inline constexpr auto kLibraryFolder = "library";
inline constexpr auto kIndexFileName = "index.json";
inline constexpr auto kIndexTmpFileName = "index.json.tmp";
inline constexpr auto kRecoveredTitle = "Recovered scan";
inline constexpr auto kNotInitializedMessage = "LibraryService not initialized. Call init() first.";
inline constexpr int kThumbnailWidth = 150;
inline constexpr int kThumbnailJpegQuality = 75;
// Far above the size of an index of 120,000 entries (about 45 MB); a larger
// "index.json" is not one the service wrote.
inline constexpr qsizetype kMaxIndexBytes = qsizetype(64) << 20;

// The library used before init() completed.
class LibraryStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A file operation of the library failed.
class LibraryIoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The on-disk library: one folder per document under "scans" and the index
// "index.json", in <application support>/library. Every change is written
// back to the index before the operation completes; a file that is replaced
// (the index, the original, the redacted version, the thumbnail) is written
// beside its target, synced and renamed over it, so a crash or power loss
// keeps the previous file. Ids and paths read from the index are checked
// before anything acts on them.
//
// The library's folders ("library", "scans", each "scans/<id>") must be real
// directories of this user, mode 0700; its files are written with mode 0600.
// Nothing is read, written or deleted through a symbolic link: every file
// operation goes through folder descriptors opened without following links.
// A link where "library" or "scans" should be is moved aside at init; a link
// in place of a document folder is left alone and reported (a log line, and
// an error to the operation that needed the folder).
//
// Reading the index, rebuilding it from the folders (opening every PDF,
// rendering missing thumbnails), the orphan sweep, copying or building an
// original, copying a redacted version, rendering a thumbnail, deleting
// documents and writing and syncing the index all run on one file thread of
// the library while the caller's event loop goes on. Entries are changed on
// the caller's thread only; each save serialises the list there and queues
// the write on the file thread, so saves reach the disk one after another,
// in order. The one file thread runs these steps in the order they were
// asked for, so "Clear all" never deletes the folder of a document that is
// being stored: that document is stored in full after the clearing.
//
// Each entry remembers the PDFs exported from it into the documents folder
// (<application support>/documents); deleting the document, or clearing the
// library, deletes them too. Copies saved elsewhere are the user's own.
class LibraryService final {
    Q_DISABLE_COPY_MOVE(LibraryService)
public:
    // The service of the process, created on first use.
    static LibraryService& instance();

    // A service over <appSupportDir>/library; empty means the platform's
    // application-support directory. Tests make their own.
    explicit LibraryService(QString appSupportDir = {});

    // Also removes what an interrupted save left: "index.json.tmp" in the
    // root and "*.tmp" inside the document folders (during the sweep).
    // "index.json" that is not a regular file of at most kMaxIndexBytes (a
    // link, a FIFO, a folder, a device) is moved aside as
    // "index.json.bad-<stamp>" and the index is rebuilt. A call made while
    // another is still running waits for it (and starts again if it failed).
    QCoro::Task<void> init();
    QCoro::Task<LibraryDocumentPtr> createDocument(int pageCount, std::optional<QStringList> imagePaths,
                                                   std::optional<QString> sourcePath, QString title);
    QCoro::Task<void> updateWithRedaction(QString id, QString exportedPdfPath);
    // Remembers `exportedPdfPath`, a PDF that export wrote into the documents
    // folder, as an export of the entry `id`, so it is deleted with it. A
    // file of the same name that another entry remembered now belongs to
    // this one (the export replaced it). A path outside the documents folder,
    // or of another form than an export's, is not remembered.
    QCoro::Task<void> recordExport(QString id, QString exportedPdfPath);
    QCoro::Task<void> deleteOriginalAfterExport(QString id);
    QCoro::Task<void> rename(QString id, QString title);
    QCoro::Task<void> markShared(QString id);
    // Throws LibraryIoError when the index cannot be written (the document
    // then stays, in the list and on disk) and when its folder or exports
    // cannot all be deleted (the entry is gone then).
    QCoro::Task<void> deleteDocument(QString id);
    // Returns the number of document folders and exports that could not be
    // deleted. Throws LibraryIoError when the index cannot be written; every
    // entry then stays.
    QCoro::Task<int> deleteAllDocuments();

    bool hasOriginal(const LibraryDocument& document) const;
    QList<LibraryDocumentPtr> documents() const { return m_documents; }
    // rootPath joined with a stored relative path. Throws std::invalid_argument
    // for a path that would leave the library folder.
    QString resolve(const QString& relativePath) const;

    // A stored file (a relative path of an entry) opened for reading the way
    // the service reads it: no symbolic link is followed anywhere below the
    // library folder. Null when the file does not exist; throws
    // LibraryIoError for a link or anything but a regular file, and
    // std::invalid_argument for a path that leaves the library. Reads no
    // member but the root, so any thread may call it after init.
    std::unique_ptr<QFile> openFile(const QString& relativePath) const;
    // The same for the library at `rootPath`, for a worker that holds no
    // reference to the service.
    static std::unique_ptr<QFile> openStoredFile(const QString& rootPath, const QString& relativePath);
    // The absolute path of a stored file that openFile finds, for handing to
    // a program that opens it by name; std::nullopt when it is missing, a
    // link or no regular file.
    std::optional<QString> existingFile(const QString& relativePath) const;
    // The entry's thumbnail read through openFile; null when it is missing
    // or does not decode.
    QImage readThumbnail(const LibraryDocument& document) const;

    const std::optional<QString>& rootPath() const { return m_rootPath; }
    // <application support>/documents, where export writes; set by init.
    const std::optional<QString>& documentsPath() const { return m_documentsPath; }
    bool initialized() const { return m_initialized; }
    bool indexTrusted() const { return m_indexTrusted; }

    // The entry the Scanner tab has open; written only by the workspace.
    std::optional<QString> openDocumentId;

private:
    struct Folders;

    // Opens the root and "scans" without following links; throws
    // LibraryIoError when either is not a folder of the library.
    Folders openFolders() const;
    static Folders openFolders(const QString& rootPath);
    // Opens "scans/<id>"; a link there is reported and refused. An invalid
    // descriptor for a missing folder when `missingIsFine`.
    static UniqueFd openDocumentFolder(const Folders& folders, const QString& id, bool missingIsFine);
    void removeDocumentFolder(const Folders& folders, const QString& id) const;
    // Deletes the named exports from the documents folder; runs on the file
    // thread. Answers how many could not be deleted (each is logged).
    int removeExportFiles(const QStringList& names) const;
    void ensureInitialized() const;
    // At quit: a document that createDocument was storing is kept when its
    // files are complete (the index is written with it) and removed when
    // they are not, so that the next start finds no orphan of it.
    void finishAtQuit();
    struct Loaded;
    // The start on the file thread: everything but setting the members.
    Loaded start() const;
    static void removeStaleIndexTmp(const Folders& folders);
    static QByteArray readIndexBytes(const Folders& folders);
    // These two and the writes run on the file thread and change no
    // member state; they read only the root path, set before they start.
    Loaded loadIndex(const Folders& folders) const;
    QList<LibraryDocumentPtr> rebuildIndex(const Folders& folders) const;
    // The sweep, from what it is given, so that it may run on the file
    // thread: folders of `listed` entries stay, and so do those of
    // documents still `creating`, partial files included.
    static void sweepOrphanFolders(const Folders& folders, bool indexTrusted, const QSet<QString>& listed,
                                   const QSet<QString>& creating);
    static QByteArray indexText(const QList<LibraryDocumentPtr>& documents);
    static void writeIndex(const Folders& folders, const QByteArray& text);
    // Serialises the list now and writes it on the file thread.
    QCoro::Task<void> saveIndex();
    static QString generateId();
    LibraryDocumentPtr findById(const QString& id) const;
    // These two run on the library's file thread and touch no member state.
    static void buildPdfFromImages(const QStringList& imagePaths, int docFd);
    void generateThumbnail(const Folders& folders, const LibraryDocument& document, bool fromRedacted) const;
    static void sortNewestFirst(QList<LibraryDocumentPtr>& documents);

    QString m_appSupportDir;
    std::optional<QString> m_rootPath;
    std::optional<QString> m_documentsPath;
    QList<LibraryDocumentPtr> m_documents;
    bool m_initialized = false;
    bool m_indexTrusted = false;
    // Ids of documents that createDocument is storing and that are not in
    // the list yet; "Clear all" leaves their folders alone.
    QSet<QString> m_creating;
    // Set while an init() runs; a second call waits for it.
    std::shared_ptr<QFutureInterface<void>> m_initializing;
};

} // namespace mirvanto
