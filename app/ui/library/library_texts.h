#pragma once

#include "app/library/library_document.h"

#include <QColor>
#include <QDateTime>
#include <QString>

namespace mirvanto {

inline constexpr auto kLibraryTitle = "Library";
inline constexpr auto kLibraryEmptyTitle = "No documents yet";
inline constexpr auto kLibraryEmptyHint = "Scan or import a document to get started.";
inline constexpr auto kFileNotFound = "File not found.";
inline constexpr auto kCloseScannerFirst = "Close the document in the Scanner tab before clearing the library.";
// Deleting the document the Scanner has open is refused as clearing is: its
// next export would reach no library entry and stay behind in the documents
// folder, where nothing removes it.
inline constexpr auto kCloseScannerBeforeDelete = "Close the document in the Scanner tab before deleting it.";
inline constexpr auto kDeleteDocumentTitle = "Delete Document";
inline constexpr auto kDeleteAllTitle = "Delete All Documents";
inline constexpr int kLibrarySnackMs = 4000;

// "Jan" ... "Dec"; a month below 1 counts as 1, above 12 as 12.
QString monthName(int month);
// 12-hour clock: "12:05 AM", "12:00 PM", "11:59 PM".
QString formatTime(const QTime& time);
// A row's creation line in local time: "Mar 4, 2026 • 3:07 PM".
QString formatCreatedLine(const QDateTime& time);
// The viewer's date in local time, without the bullet: "Mar 4, 2026 3:07 PM".
QString formatViewerDate(const QDateTime& time);
// "1 page", "12 pages".
QString pageCountText(int count);
// "Not redacted", "Redacted", "Exported" and their chip colours.
QString statusChipText(DocumentStatus status);
QColor statusChipColor(DocumentStatus status);
// Delete "<title>" and all associated files?\nThis cannot be undone.
QString deleteDocumentText(const QString& title);
// "Delete all 3 documents? This permanently deletes ..."
QString deleteAllText(int count);
// "2 files could not be deleted."
QString failedDeletionsText(int failures);

inline constexpr auto kDeleteFailedMessage = "The document could not be deleted.";
inline constexpr auto kDeletedWithFilesLeftMessage =
    "The document was deleted, but some of its files could not be removed.";
inline constexpr auto kDeleteAllFailedMessage = "The documents could not be deleted.";
// What a delete that failed with `failure` tells: the document is still
// there (its index could not be written), or it is gone and some of its
// files stayed; a full disk is named.
QString deleteFailedText(bool documentStays, const QString& failure);

} // namespace mirvanto
