#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <stdexcept>

namespace mirvanto {

enum class DocumentStatus { notRedacted, redacted, exported };

// "notRedacted", "redacted", "exported": the stored form.
QString documentStatusName(DocumentStatus status);
// "DocumentStatus.redacted": the diagnostic form.
QString toString(DocumentStatus status);

// An index entry that breaks a reading rule; one makes the whole index unreadable.
class LibraryIndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr auto kScansFolder = "scans";
inline constexpr auto kOriginalFileName = "original.pdf";
inline constexpr auto kRedactedFileName = "redacted.pdf";
inline constexpr auto kThumbnailFileName = "thumbnail.jpg";
inline constexpr auto kRedactionsFileName = "redactions.json";

// One stored document. Entries are shared objects: the library service's
// list owns them and screens hold the same objects, so a change the service
// makes is seen by every holder. Paths are relative to the library root.
struct LibraryDocument {
    QString id;
    QString title;
    QDateTime createdAt; // UTC, or local time for an entry rebuilt from its folder
    QDateTime updatedAt; // UTC
    int pageCount = 0;
    QString originalFilePath;
    std::optional<QString> redactedFilePath;
    QString thumbnailPath;
    DocumentStatus status = DocumentStatus::notRedacted;
    std::optional<QDateTime> lastSharedAt; // UTC
    // Names of the PDFs exported from this document into the documents
    // folder (file names, not paths), deleted with the document. Stored under
    // "exportFiles" after the ten keys, and only when there is one: an index
    // written before exports were remembered simply has none.
    QStringList exportFiles;

    // The index entry: the ten keys in their stored order, then "exportFiles"
    // when it is not empty.
    nlohmann::ordered_json toJson() const;
    // Throws LibraryIndexError on any violation of the reading rules, and
    // also for an id that is not one path segment of the generated form, a
    // negative page count, or a path that is not exactly scans/<id>/<the
    // file of its kind> of the entry's own id.
    static LibraryDocument fromJson(const nlohmann::ordered_json& json);

    // scans/<id>/<file>
    static QString relativePath(const QString& id, const char* fileName);
    // Whether `id` has the form the service generates (two runs of lower-case
    // hexadecimal joined by "-"): one path segment, never "." or "..".
    static bool isValidId(const QString& id);
    // Whether a stored relative path stays inside the library root.
    static bool isInsideLibrary(const QString& relativePath);
};

using LibraryDocumentPtr = std::shared_ptr<LibraryDocument>;

// ISO-8601 with milliseconds; "Z" for a UTC value, nothing for a local one.
QString toIsoText(const QDateTime& time);
// Text with "Z" or an offset gives UTC, one without gives local time; an
// invalid QDateTime when it does not parse.
QDateTime parseIsoText(const QString& text);

} // namespace mirvanto
