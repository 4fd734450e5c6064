// The review pass: burn the current boxes into each page on screen, recognise
// the result again, and report the pages on which the target can still be read.

#include "app/engine/copilot_bridge.h"
#include "app/utils/logging.h"
#include "app/utils/typographic_quotes.h"
#include "app/workspace/export_service.h"
#include "app/workspace/temp_files.h"
#include "app/workspace/vision_ocr_channel.h"

#include <QBuffer>
#include <QDebug>
#include <QPointer>

namespace mirvanto {

namespace {

// Names of the temporary PNG each reviewed page is written to for recognition; the file is removed
// once recognition ends, whether it succeeded or threw.
constexpr auto kReviewFilePrefix = "mirvanto_review_";
constexpr auto kReviewFileSuffix = ".png";

// Page numbers in the given order, comma-separated: {2, 5, 7} gives "2, 5, 7", and an empty list
// gives an empty string.
QString joinPages(const QList<int>& pages)
{
    QStringList parts;
    parts.reserve(pages.size());
    for (int p : pages)
        parts.append(QString::number(p));
    return parts.join(QStringLiteral(", "));
}

// Chooses the noun by count: {3} gives "page 3", while {1, 4} gives "pages 1, 4".
QString pagesPhrase(const QList<int>& pages)
{
    return (pages.size() == 1 ? QStringLiteral("page ") : QStringLiteral("pages ")) + joinPages(pages);
}

// An empty result means saving failed, which the review counts as a page it could not check.
QByteArray encodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}

} // namespace

// Takes 1-based page numbers. Flagged pages choose between warning and all-clear, and the reviewed
// pages are always listed. Reviewed {1, 2}, flagged {2}, not reviewed {3} give "may still be
// visible on page 2", then "Reviewed pages 1, 2." and "Not reviewed (not on screen): page 3."
QString CopilotBridge::reviewMessage(const QString& target, const QList<int>& reviewed, const QList<int>& flagged,
                                     const QList<int>& notReviewed)
{
    const QString quoted = QStringLiteral("\"") + target + QStringLiteral("\"");
    if (reviewed.isEmpty()) {
        // Saying "fully redacted" here would vouch for pages nobody looked at.
        return QStringLiteral("⚠️ ") + quoted
            + QStringLiteral(" could not be reviewed: no page of the document is open on screen. "
                             "Show the pages you want checked and ask again.");
    }
    QString message;
    if (flagged.isEmpty()) {
        message = QStringLiteral("✅ ") + quoted
            + QStringLiteral(" appears fully redacted. OCR could not detect it in the redacted document.");
    } else {
        message = QStringLiteral("⚠️ ") + quoted + QStringLiteral(" may still be visible on ")
            + pagesPhrase(flagged) + QStringLiteral(". Please review and add manual redaction if needed.");
    }
    message += QStringLiteral(" Reviewed ") + pagesPhrase(reviewed) + u'.';
    if (!notReviewed.isEmpty())
        message += QStringLiteral(" Not reviewed (not on screen): ") + pagesPhrase(notReviewed) + u'.';
    return message;
}

// A page without an image path or an on-screen canvas, or whose burnt image fails to encode, is
// not reviewed. Otherwise it is flagged when recognition of the burnt image still finds the
// lower-cased, trimmed target.
QCoro::Task<IntentResult> CopilotBridge::executeReview(RedactionIntent intent)
{
    const QString target = intent.target;
    const QString needle = target.toLower().trimmed();
    // Copied before the first suspension, so a change to the member during recognition leaves the
    // loop's bounds and paths unchanged.
    const QList<std::optional<QString>> imagePaths = m_pageImagePaths;
    // Lets the loop detect, after each resumption, that the bridge was destroyed while recognition
    // was awaited.
    QPointer<CopilotBridge> self(this);

    QList<int> flagged;
    QList<int> reviewed;
    QList<int> notReviewed;
    for (int i = 0; i < imagePaths.size(); ++i) {
        PageCanvasHandle* canvas = canvasOnScreen(i);
        if (!imagePaths[i] || !canvas) {
            notReviewed.append(i + 1);
            continue;
        }
        // Exactly what export burns, painted the way export paints it: a
        // review of the canvas alone would vouch for a box the export leaves
        // readable.
        const PageExportRects burn = exportBoxes(i);
        QByteArray png;
        {
            // Scoped so the burnt image is released before the coroutine suspends, rather than
            // kept alive across the await.
            const QImage burnt = ExportService::burnBoxes(*imagePaths[i], burn.rects, burn.angles);
            png = encodePng(burnt);
        }
        if (png.isEmpty()) {
            notReviewed.append(i + 1);
            continue;
        }
        const QString file = TempFiles::createExclusive(QString::fromLatin1(kReviewFilePrefix),
                                                        QString::fromLatin1(kReviewFileSuffix), png);
        // The bytes are on disk now; clearing drops the in-memory copy before suspension.
        png.clear();
        OcrResult result;
        bool failed = false;
        std::exception_ptr error;
        // The exception is captured rather than left to propagate, so the temporary file is
        // removed before it is rethrown.
        try {
            // The service outlives the recognition it runs.
            const OcrService ocr;
            auto recognising = ocr.extractText(file);
            result = co_await recognising;
        } catch (...) {
            failed = true;
            error = std::current_exception();
        }
        TempFiles::remove(file);
        if (failed)
            std::rethrow_exception(error);
        // After destruction of the bridge, an empty result is returned instead of touching it
        // again.
        if (!self)
            co_return IntentResult{};
        reviewed.append(i + 1);
        // An empty target never flags a page. Quotes in the recognised text are folded and case is
        // ignored, so the check is a plain substring search.
        if (!needle.isEmpty() && foldTypographicQuotes(result.fullText).toLower().contains(needle))
            flagged.append(i + 1);
    }
    qCDebug(lcContent).noquote() << QString::fromLatin1("Review of \"%1\": reviewed %2, flagged %3")
                                        .arg(target, joinPages(reviewed), joinPages(flagged));
    co_return IntentResult{reviewMessage(target, reviewed, flagged, notReviewed), target, {}};
}

} // namespace mirvanto
