/*
 * Converts a library document entry to and from its JSON index form, and formats and parses the
 * ISO date-times the entries carry. toJson writes the keys in a fixed order, with null for an
 * absent optional. fromJson reads them back through the helpers in the anonymous namespace, which
 * throw LibraryIndexError at the first missing or wrongly typed key, so a caller gets either a
 * whole document or an exception. Stored paths must equal relativePath of the entry's own id.
 * Status and exportFiles are read leniently instead.
 */
#include "app/library/library_document.h"

#include <QDir>
#include <QRegularExpression>

namespace mirvanto {

namespace {

constexpr auto kIsoFormat = "yyyy-MM-ddTHH:mm:ss.zzz";
constexpr auto kExportFilesKey = "exportFiles";

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toStdString(); }

// Answers a pointer into `object`, usable only while `object` lives, or null when the key is
// absent; callers tell absent from null by testing the pointer and then is_null.
const Json* field(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

QString requiredString(const Json& object, const char* key)
{
    const Json* v = field(object, key);
    if (!v || !v->is_string())
        throw LibraryIndexError(std::string("index entry: \"") + key + "\" is missing or not a string");
    return fromUtf8(v->get<std::string>());
}

// Only validity is checked, so a string with no offset yields local time and one with "Z" or an
// offset yields UTC; `key` serves only the message.
QDateTime requiredTime(const QString& text, const char* key)
{
    const QDateTime t = parseIsoText(text);
    if (!t.isValid())
        throw LibraryIndexError(std::string("index entry: \"") + key + "\" is not a date-time");
    return t;
}

// A stored path must name the file of its own kind in its own document's
// folder: a thumbnail path naming another document's original would have
// that original overwritten by the next thumbnail.
QString ownPath(const Json& object, const char* key, const QString& id, const char* fileName)
{
    const QString path = requiredString(object, key);
    if (path != LibraryDocument::relativePath(id, fileName))
        throw LibraryIndexError(std::string("index entry: \"") + key + "\" does not name the document's own "
                                + fileName);
    return path;
}

} // namespace

QString documentStatusName(DocumentStatus status)
{
    switch (status) {
    case DocumentStatus::notRedacted:
        return QStringLiteral("notRedacted");
    case DocumentStatus::redacted:
        return QStringLiteral("redacted");
    case DocumentStatus::exported:
        return QStringLiteral("exported");
    }
    // Reached only for a value outside the three enumerators, such as an integer cast to
    // DocumentStatus.
    return QStringLiteral("notRedacted");
}

QString toString(DocumentStatus status) { return QStringLiteral("DocumentStatus.") + documentStatusName(status); }

QString toIsoText(const QDateTime& time)
{
    // Offset and time-zone values are converted to UTC, so every zoned value is written with "Z":
    // 14:00 at +02:00 becomes 12:00:00.000Z. A local value gets no suffix, which parseIsoText
    // reads back as local.
    if (time.timeSpec() == Qt::UTC)
        return time.toString(QString::fromLatin1(kIsoFormat)) + QLatin1Char('Z');
    if (time.timeSpec() == Qt::OffsetFromUTC || time.timeSpec() == Qt::TimeZone)
        return time.toUTC().toString(QString::fromLatin1(kIsoFormat)) + QLatin1Char('Z');
    return time.toLocalTime().toString(QString::fromLatin1(kIsoFormat));
}

QDateTime parseIsoText(const QString& text)
{
    QString t = text.trimmed();
    // A space between date and time is accepted in place of "T".
    if (t.size() > 10 && t.at(10) == QLatin1Char(' '))
        t[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    // A text without an offset stays LocalTime; any other is normalised to UTC, so writing it
    // again gives "Z" rather than its original offset.
    if (parsed.timeSpec() == Qt::LocalTime)
        return parsed;
    return parsed.toUTC();
}

QString LibraryDocument::relativePath(const QString& id, const char* fileName)
{
    return QLatin1String(kScansFolder) + QLatin1Char('/') + id + QLatin1Char('/') + QLatin1String(fileName);
}

bool LibraryDocument::isValidId(const QString& id)
{
    // Both halves are 8 to 16 hex digits, so an id can hold neither "/" nor ".", and is therefore
    // one path segment that is never "." or "..".
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8,16}-[0-9a-f]{8,16}$"));
    return form.match(id).hasMatch();
}

bool LibraryDocument::isInsideLibrary(const QString& relativePath)
{
    if (relativePath.isEmpty() || relativePath.contains(QChar(u'\0')) || relativePath.contains(QLatin1Char('\\'))
        || QDir::isAbsolutePath(relativePath))
        return false;
    // cleanPath folds ".." segments, so "scans/../../x" becomes "../x" and is refused, while
    // "scans/a/../b" becomes "scans/b" and passes.
    const QString clean = QDir::cleanPath(relativePath);
    return clean != QLatin1String(".") && clean != QLatin1String("..") && !clean.startsWith(QLatin1String("../"));
}

Json LibraryDocument::toJson() const
{
    Json j = Json::object();
    j["id"] = toUtf8(id);
    j["title"] = toUtf8(title);
    j["createdAt"] = toUtf8(toIsoText(createdAt));
    j["updatedAt"] = toUtf8(toIsoText(updatedAt));
    j["pageCount"] = pageCount;
    j["originalFilePath"] = toUtf8(originalFilePath);
    j["redactedFilePath"] = redactedFilePath ? Json(toUtf8(*redactedFilePath)) : Json(nullptr);
    j["thumbnailPath"] = toUtf8(thumbnailPath);
    j["status"] = toUtf8(documentStatusName(status));
    j["lastSharedAt"] = lastSharedAt ? Json(toUtf8(toIsoText(*lastSharedAt))) : Json(nullptr);
    // An empty list writes no key at all, leaving exactly the ten keys.
    if (!exportFiles.isEmpty()) {
        Json names = Json::array();
        for (const QString& name : exportFiles)
            names.push_back(toUtf8(name));
        j[kExportFilesKey] = std::move(names);
    }
    return j;
}

LibraryDocument LibraryDocument::fromJson(const Json& json)
{
    if (!json.is_object())
        throw LibraryIndexError("index entry is not an object");
    LibraryDocument d;
    d.id = requiredString(json, "id");
    // Checked before any path, so ownPath compares against a well-formed id.
    if (!isValidId(d.id))
        throw LibraryIndexError("index entry: \"id\" is not a library id");
    d.title = requiredString(json, "title");
    d.createdAt = requiredTime(requiredString(json, "createdAt"), "createdAt");
    d.updatedAt = requiredTime(requiredString(json, "updatedAt"), "updatedAt");
    const Json* pages = field(json, "pageCount");
    // The JSON library keeps unsigned and signed integers apart, so each kind is range-checked by
    // its own getter; a float such as 2.0 is refused here.
    if (!pages || !pages->is_number_integer())
        throw LibraryIndexError("index entry: \"pageCount\" is missing or not an integer");
    // A document has no fewer than zero pages.
    if (pages->is_number_unsigned()
            ? pages->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max())
            : (pages->get<std::int64_t>() < 0 || pages->get<std::int64_t>() > std::numeric_limits<int>::max()))
        throw LibraryIndexError("index entry: \"pageCount\" is negative or out of range");
    // The range test above guarantees the cast fits: 3000000000 has already thrown, and -1 has
    // thrown as negative.
    d.pageCount = pages->is_number_unsigned() ? int(pages->get<std::uint64_t>()) : int(pages->get<std::int64_t>());
    d.originalFilePath = ownPath(json, "originalFilePath", d.id, kOriginalFileName);
    d.thumbnailPath = ownPath(json, "thumbnailPath", d.id, kThumbnailFileName);
    // A missing key and an explicit null both leave redactedFilePath empty; any other non-string
    // value throws.
    if (const Json* r = field(json, "redactedFilePath"); r && !r->is_null()) {
        if (!r->is_string())
            throw LibraryIndexError("index entry: \"redactedFilePath\" is not a string");
        d.redactedFilePath = ownPath(json, "redactedFilePath", d.id, kRedactedFileName);
    }
    d.status = DocumentStatus::notRedacted;
    // An unknown name or a non-string status does not throw: "archived" leaves the document
    // notRedacted.
    if (const Json* s = field(json, "status"); s && s->is_string()) {
        const QString name = fromUtf8(s->get<std::string>());
        for (DocumentStatus candidate :
             {DocumentStatus::notRedacted, DocumentStatus::redacted, DocumentStatus::exported})
            if (documentStatusName(candidate) == name)
                d.status = candidate;
    }
    if (const Json* shared = field(json, "lastSharedAt"); shared && !shared->is_null()) {
        if (!shared->is_string())
            throw LibraryIndexError("index entry: \"lastSharedAt\" is not a string");
        d.lastSharedAt = requiredTime(fromUtf8(shared->get<std::string>()), "lastSharedAt");
    }
    // Only a help for deleting the document's exports: a value of another
    // form is dropped rather than cost the whole index a rebuild.
    if (const Json* names = field(json, kExportFilesKey); names && names->is_array()) {
        // Non-strings are skipped and repeats are kept once, in first-seen order: ["a.pdf", 3,
        // "a.pdf"] becomes ["a.pdf"].
        for (const Json& name : *names)
            if (name.is_string() && !d.exportFiles.contains(fromUtf8(name.get<std::string>())))
                d.exportFiles.append(fromUtf8(name.get<std::string>()));
    }
    return d;
}

} // namespace mirvanto
