/*
 * Tests how LibraryDocument reads and writes one library index entry as ordered JSON. A known-good
 * entry is parsed, edited case by case, and passed back through fromJson. Writing must produce the
 * ten keys in a fixed order in compact form, and times must round-trip: UTC with a Z suffix, local
 * time with no zone. Lenient cases fall back to defaults or skip bad parts. Violations, including
 * paths that leave the library or name another entry's file, must throw LibraryIndexError.
 */
#include "app/library/library_document.h"

#include <gtest/gtest.h>

using namespace mirvanto;
using Json = nlohmann::ordered_json;

namespace {

// An entry that passes every check. Its id matches the scans folder in each path, each path names
// that entry's own file of its kind, and the redacted path and last-shared time are null.
Json validEntry()
{
    return Json::parse(
        R"({"id":"0000018d2f3a1b2c-1a2b3c4d","title":"Tax Return.2024","createdAt":"2024-02-01T10:00:00.000Z",
        "updatedAt":"2024-02-02T11:30:00.250Z","pageCount":3,"originalFilePath":"scans/0000018d2f3a1b2c-1a2b3c4d/original.pdf",
        "redactedFilePath":null,"thumbnailPath":"scans/0000018d2f3a1b2c-1a2b3c4d/thumbnail.jpg","status":"redacted","lastSharedAt":null})");
}

} // namespace

TEST(LibraryDocument, WritesTheTenKeysInOrderCompactly)
{
    LibraryDocument d = LibraryDocument::fromJson(validEntry());
    // A millisecond value of 89 is written as ".089" (always three digits), and a UTC time ends in
    // Z.
    d.lastSharedAt = QDateTime(QDate(2024, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
    EXPECT_EQ(
        QString::fromStdString(d.toJson().dump()),
        QStringLiteral(
            R"({"id":"0000018d2f3a1b2c-1a2b3c4d","title":"Tax Return.2024","createdAt":"2024-02-01T10:00:00.000Z",)"
            R"("updatedAt":"2024-02-02T11:30:00.250Z","pageCount":3,"originalFilePath":"scans/0000018d2f3a1b2c-1a2b3c4d/original.pdf",)"
            R"("redactedFilePath":null,"thumbnailPath":"scans/0000018d2f3a1b2c-1a2b3c4d/thumbnail.jpg","status":"redacted",)"
            R"("lastSharedAt":"2024-03-04T05:06:07.089Z"})"));
    // Status strings carry the "DocumentStatus." prefix, not the bare name.
    EXPECT_EQ(toString(DocumentStatus::exported), QStringLiteral("DocumentStatus.exported"));
}

TEST(LibraryDocument, LocalCreationTimeHasNoZoneAndReadsBackAsTheSameInstant)
{
    LibraryDocument d = LibraryDocument::fromJson(validEntry());
    // A local time is written without an offset, with 11 milliseconds as ".011". Reading it back
    // gives local time again, so the instant in milliseconds is unchanged.
    d.createdAt = QDateTime(QDate(2023, 7, 1), QTime(8, 9, 10, 11), Qt::LocalTime);
    const Json j = d.toJson();
    EXPECT_EQ(j["createdAt"].get<std::string>(), "2023-07-01T08:09:10.011");
    const LibraryDocument back = LibraryDocument::fromJson(j);
    EXPECT_EQ(back.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(back.createdAt.toMSecsSinceEpoch(), d.createdAt.toMSecsSinceEpoch());
}

TEST(LibraryDocument, LenientReadings)
{
    // Each case edits a copy of the valid entry and then checks the parsed result. For example,
    // the microseconds case shows ".250123" kept as 250 milliseconds, not refused.
    const struct {
        const char* name;
        std::function<void(Json&)> edit;
        std::function<void(const LibraryDocument&)> check;
    } cases[] = {
        {"unknown status", [](Json& j) { j["status"] = "archived"; },
         [](const LibraryDocument& d) { EXPECT_EQ(d.status, DocumentStatus::notRedacted); }},
        {"missing status", [](Json& j) { j.erase("status"); },
         [](const LibraryDocument& d) { EXPECT_EQ(d.status, DocumentStatus::notRedacted); }},
        {"status not a string", [](Json& j) { j["status"] = 2; },
         [](const LibraryDocument& d) { EXPECT_EQ(d.status, DocumentStatus::notRedacted); }},
        {"missing redacted path", [](Json& j) { j.erase("redactedFilePath"); },
         [](const LibraryDocument& d) { EXPECT_FALSE(d.redactedFilePath); }},
        {"missing last shared", [](Json& j) { j.erase("lastSharedAt"); },
         [](const LibraryDocument& d) { EXPECT_FALSE(d.lastSharedAt); }},
        {"extra key", [](Json& j) { j["colour"] = "blue"; },
         [](const LibraryDocument& d) { EXPECT_EQ(d.pageCount, 3); }},
        {"no pages", [](Json& j) { j["pageCount"] = 0; }, [](const LibraryDocument& d) { EXPECT_EQ(d.pageCount, 0); }},
        {"own redacted path", [](Json& j) { j["redactedFilePath"] = "scans/0000018d2f3a1b2c-1a2b3c4d/redacted.pdf"; },
         [](const LibraryDocument& d) {
             // A redacted path inside the entry's own folder is accepted, unlike "../redacted.pdf"
             // or "index.json" among the violations.
             EXPECT_EQ(d.redactedFilePath, QStringLiteral("scans/0000018d2f3a1b2c-1a2b3c4d/redacted.pdf"));
         }},
        {"offset time", [](Json& j) { j["updatedAt"] = "2024-02-02T13:30:00.000+02:00"; },
         [](const LibraryDocument& d) {
             // An offset time is converted to UTC: 13:30 at +02:00 becomes 11:30.
             EXPECT_EQ(d.updatedAt.timeSpec(), Qt::UTC);
             EXPECT_EQ(d.updatedAt.time(), QTime(11, 30));
         }},
        {"microseconds", [](Json& j) { j["updatedAt"] = "2024-02-02T11:30:00.250123Z"; },
         [](const LibraryDocument& d) { EXPECT_EQ(d.updatedAt.time().msec(), 250); }},
        {"no exports (an older index)", [](Json&) {},
         [](const LibraryDocument& d) { EXPECT_TRUE(d.exportFiles.isEmpty()); }},
        {"exports",
         [](Json& j) {
             // Export names are read in list order into exportFiles.
             j["exportFiles"] =
                 Json::array({"redacted_20260101-101010-a.pdf", "unredacted_copy_20260101-101011-a.pdf"});
         },
         [](const LibraryDocument& d) {
             // The extra key is written after the ten fixed keys, so it is the last member of the
             // ordered object.
             EXPECT_EQ(d.exportFiles,
                       (QStringList{QStringLiteral("redacted_20260101-101010-a.pdf"),
                                    QStringLiteral("unredacted_copy_20260101-101011-a.pdf")}));
             // Written back after the ten keys.
             EXPECT_EQ(std::prev(d.toJson().end()).key(), "exportFiles");
         }},
        // Only a help for deleting exports: never worth a rebuild of the index.
        {"exports of another form",
         [](Json& j) {
             // The non-string element 1 is dropped and the string kept, so the entry stays
             // readable.
             j["exportFiles"] = Json::array({1, "redacted_x.pdf"});
         },
         [](const LibraryDocument& d) { EXPECT_EQ(d.exportFiles, QStringList{QStringLiteral("redacted_x.pdf")}); }},
        {"exports not a list", [](Json& j) { j["exportFiles"] = "redacted_x.pdf"; },
         [](const LibraryDocument& d) { EXPECT_TRUE(d.exportFiles.isEmpty()); }},
    };
    // A fresh copy per case keeps one edit from leaking into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = validEntry();
        c.edit(j);
        // fromJson must not throw for any case here; each check then states which default or
        // fallback applied.
        c.check(LibraryDocument::fromJson(j));
    }
}

TEST(LibraryDocument, ViolationsMakeTheEntryUnreadable)
{
    // Each edit alone must make the whole entry unreadable.
    const struct {
        const char* name;
        std::function<void(Json&)> edit;
    } cases[] = {
        {"page count with fraction", [](Json& j) { j["pageCount"] = 3.0; }},
        {"page count as text", [](Json& j) { j["pageCount"] = "3"; }},
        {"missing title", [](Json& j) { j.erase("title"); }},
        {"last shared is a number", [](Json& j) { j["lastSharedAt"] = 17; }},
        {"unparsable time", [](Json& j) { j["createdAt"] = "yesterday"; }},
        {"redacted path is a number", [](Json& j) { j["redactedFilePath"] = 1; }},
        {"id climbing out", [](Json& j) { j["id"] = "../../home"; }},
        {"id of another form", [](Json& j) { j["id"] = "My Scan"; }},
        {"original path climbing out", [](Json& j) { j["originalFilePath"] = "scans/../../../etc/passwd"; }},
        {"absolute thumbnail path", [](Json& j) { j["thumbnailPath"] = "/etc/passwd"; }},
        {"redacted path climbing out", [](Json& j) { j["redactedFilePath"] = "../redacted.pdf"; }},
        {"negative page count", [](Json& j) { j["pageCount"] = -2; }},
        {"page count beyond int", [](Json& j) { j["pageCount"] = 4294967296LL; }},
        // Inside the library but not the entry's own file of that kind.
        {"thumbnail naming another document's original",
         [](Json& j) { j["thumbnailPath"] = "scans/0000018d2f3a1b2d-1a2b3c4e/original.pdf"; }},
        {"thumbnail naming its own original",
         [](Json& j) { j["thumbnailPath"] = "scans/0000018d2f3a1b2c-1a2b3c4d/original.pdf"; }},
        {"original in another folder",
         [](Json& j) { j["originalFilePath"] = "scans/0000018d2f3a1b2d-1a2b3c4e/original.pdf"; }},
        {"redacted naming the index", [](Json& j) { j["redactedFilePath"] = "index.json"; }},
        {"original spelled with a dot segment",
         [](Json& j) { j["originalFilePath"] = "scans/./0000018d2f3a1b2c-1a2b3c4d/original.pdf"; }},
    };
    // As with the lenient cases, each violation starts from the valid entry, so exactly one rule
    // is broken at a time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json j = validEntry();
        c.edit(j);
        // Both 3.0 and "3" are refused, although each reads as three, because pageCount must be an
        // integer. A negative count or 4294967296 is refused too, since it is below zero or beyond
        // int.
        EXPECT_THROW(LibraryDocument::fromJson(j), LibraryIndexError);
    }
    // A top-level value that is not an object is also refused with the same error.
    EXPECT_THROW(LibraryDocument::fromJson(Json::array()), LibraryIndexError);
}
