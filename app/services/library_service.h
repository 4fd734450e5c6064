#pragma once

#include "app/models/library_document.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace mirvanto {

inline constexpr auto kLibraryFolder = "library";
inline constexpr auto kIndexFileName = "index.json";
inline constexpr auto kIndexTmpFileName = "index.json.tmp";
inline constexpr auto kRecoveredTitle = "Recovered scan";
inline constexpr auto kNotInitializedMessage = "LibraryService not initialized. Call init() first.";
inline constexpr int kThumbnailWidth = 150;
inline constexpr int kThumbnailJpegQuality = 75;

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
// (the index, the redacted version, the thumbnail) is written beside its
// target and renamed over it, so a failed write keeps the previous file.
// Ids and paths read from the index are checked before anything acts on them.
class LibraryService final {
    Q_DISABLE_COPY_MOVE(LibraryService)
public:
    // The service of the process, created on first use.
    static LibraryService& instance();

    // A service over <appSupportDir>/library; empty means the platform's
    // application-support directory. Tests make their own.
    explicit LibraryService(QString appSupportDir = {});

    QCoro::Task<void> init();
    QCoro::Task<LibraryDocumentPtr> createDocument(int pageCount, std::optional<QStringList> imagePaths, std::optional<QString> sourcePath,
                                                   QString title);
    QCoro::Task<void> updateWithRedaction(QString id, QString exportedPdfPath);
    QCoro::Task<void> deleteOriginalAfterExport(QString id);
    QCoro::Task<void> rename(QString id, QString title);
    QCoro::Task<void> markShared(QString id);
    QCoro::Task<void> deleteDocument(QString id);
    // Returns the number of document folders that could not be deleted.
    QCoro::Task<int> deleteAllDocuments();

    bool hasOriginal(const LibraryDocument& document) const;
    QList<LibraryDocumentPtr> documents() const { return m_documents; }
    // rootPath joined with a stored relative path. Throws std::invalid_argument
    // for a path that would leave the library folder.
    QString resolve(const QString& relativePath) const;

    const std::optional<QString>& rootPath() const { return m_rootPath; }
    bool initialized() const { return m_initialized; }
    bool indexTrusted() const { return m_indexTrusted; }

    // The entry the Scanner tab has open; written only by the workspace.
    std::optional<QString> openDocumentId;

private:
    void ensureInitialized() const;
    void loadIndex();
    void rebuildIndex();
    void sweepOrphanFolders();
    void saveIndex();
    QString indexFile() const;
    QString indexTmp() const;
    QString folderOf(const QString& id) const;
    static QString generateId();
    LibraryDocumentPtr findById(const QString& id) const;
    void buildPdfFromImages(const QStringList& imagePaths, const QString& targetPath);
    void generateThumbnail(const LibraryDocument& document, bool fromRedacted);
    void sortNewestFirst();

    QString m_appSupportDir;
    std::optional<QString> m_rootPath;
    QList<LibraryDocumentPtr> m_documents;
    bool m_initialized = false;
    bool m_indexTrusted = false;
};

} // namespace mirvanto
