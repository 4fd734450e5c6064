#pragma once

// The texts of the export flow and the pure rules behind its questions.
// Pages are 0-based in arguments and 1-based in every text.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace mirvanto {

class CopilotBridge;

inline constexpr auto kDetectionRunningMessage = "Detection is still running \u2014 please wait for it to finish.";
inline constexpr auto kExportFailedMessage = "Export failed.";
inline constexpr auto kExportErrorPrefix = "Export error: ";
inline constexpr auto kRawExportErrorPrefix = "Raw export error: ";
inline constexpr auto kSavedToPrefix = "Saved to ";
// The PDF is written; only the library's part of the export failed.
inline constexpr auto kLibraryUpdateFailedMessage = "The PDF was exported, but the library could not be updated.";

inline constexpr auto kDetectionIncompleteTitle = "Detection Incomplete";
inline constexpr auto kIncompleteRedactionTitle = "Incomplete Redaction";
inline constexpr auto kIncompleteRedactionIntro =
    "OCR may have missed some values. Exporting now could leave PII unredacted:";
inline constexpr auto kIncompleteRedactionOutro = "Review flagged pages manually before exporting.";
inline constexpr auto kRemovedRedactionsTitle = "Removed Redactions";
inline constexpr auto kManualOnlyTitle = "Manual Redactions Only";
inline constexpr auto kManualOnlyText =
    "Automatic PII detection hasn't been run. Only your manual redactions will be applied.";
inline constexpr auto kNoRedactionsTitle = "No Redactions Applied";
inline constexpr auto kNoRedactionsText = "No redactions have been applied. Run Redact all PII first.";

inline constexpr auto kSelectPagesTitle = "Select Pages";
inline constexpr auto kPagesDisclaimer =
    "Mirvanto uses on-device AI to detect and redact names, phone numbers, and emails. No automated tool is 100% accurate \u2014 "
    "always review the redacted document before sharing, filing, or publishing it, especially for sensitive or legally significant "
    "files. Redaction accuracy can be affected by document formatting, and less common formats like tables, quoted or bracketed "
    "text, and names embedded in usernames or email addresses may need a manual check.";
inline constexpr auto kExportSheetTitle = "Export Redacted PDF";
inline constexpr auto kExportSheetNote =
    "Always review the redacted document before sharing. Automatic redaction may miss names in tables, bracketed text, or email "
    "addresses.";
inline constexpr auto kSaveAsLabel = "Save As\u2026";
inline constexpr auto kSaveAsSubtitle = "Choose where to save";
inline constexpr auto kPrintLabel = "Print";
inline constexpr auto kPrintSubtitle = "Send to printer";
inline constexpr auto kShareLabel = "Share\u2026";
// The platform's share sheet is a menu of our own here: open, show in folder,
// save a copy, e-mail.
inline constexpr auto kShareSubtitle = "Open, show in folder or e-mail";
inline constexpr auto kSaveDialogTitle = "Save Redacted PDF";
inline constexpr auto kSaveDialogFilter = "PDF (*.pdf)";

// The outcome of the last safety question.
enum class ExportSafety { cancel, redacted, unredactedCopy };
// Which question that is.
enum class SafetyQuestion { none, manualOnly, noRedactions };

// "Detection did not finish on page[s] 3, 5. Nothing was exported.\n\nRun …".
QString detectionIncompleteText(const QList<int>& pages);

// The removed boxes per page as the export sees them: a cleared page is only
// noted; on any other page, the records the user removed.
struct RemovedRedactions {
    int total = 0;
    QList<int> pages; // with removed > 0, ascending
    QList<int> cleared; // ascending
    bool any() const { return total > 0 || !cleared.isEmpty(); }
};
RemovedRedactions removedRedactions(const CopilotBridge& bridge, int pageCount);
// The lines of "Removed Redactions", joined by line feeds.
QString removedRedactionsText(const RemovedRedactions& removed);

SafetyQuestion safetyQuestion(int engineBoxes, int drawnBoxes, bool allCategoriesRun);

// "k of n selected".
QString selectedCountText(int selected, int total);
// "Page n could not be exported." for the 0-based page n - 1.
QString pageNotExportedText(int page);
// The last piece of a path split at runs of "/" and "\".
QString exportTitle(const QString& sourcePath);

} // namespace mirvanto
