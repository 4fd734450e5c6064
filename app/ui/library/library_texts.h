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

} // namespace mirvanto
