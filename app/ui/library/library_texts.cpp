/*
 * Builds the Library tab's user-facing strings and chip colours: dates and times in a fixed
 * English 12-hour form, counted nouns, status chip labels, and the delete confirmation and failure
 * messages. The anonymous helpers plural and formatDate are shared by the public formatters, and
 * deleteFailedText joins one of the header's two messages with the reason taken from the failure
 * text.
 */
#include "app/ui/library/library_texts.h"

#include "app/utils/error_reasons.h"

#include <algorithm>
#include <array>

namespace mirvanto {

namespace {

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Adds "s" for every count except exactly 1, so 0 gives "0 pages".
QString plural(int count, const char* noun)
{
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(noun) + (count == 1 ? "" : "s");
}

QString formatDate(const QDate& date)
{
    return monthName(date.month()) + QLatin1Char(' ') + QString::number(date.day()) + QStringLiteral(", ")
        + QString::number(date.year());
}

} // namespace

QString monthName(int month)
{
    // Clamping before indexing keeps the array access in range: month 0 reads "Jan", 13 reads
    // "Dec".
    return QString::fromLatin1(kMonths[static_cast<std::size_t>(std::clamp(month, 1, 12) - 1)]);
}

QString formatTime(const QTime& time)
{
    const int hour = time.hour();
    // Hours 0 and 12 both show as 12, and 13 shows as 1, so 13:05 becomes "1:05 PM".
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(shown) + QLatin1Char(':') + QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'))
        + (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

QString formatCreatedLine(const QDateTime& time)
{
    // Converting once, then taking both date and time from that result, keeps them from the same
    // local instant.
    const auto local = time.toLocalTime();
    return formatDate(local.date()) + QStringLiteral(" \u2022 ") + formatTime(local.time());
}

QString formatViewerDate(const QDateTime& time)
{
    const auto local = time.toLocalTime();
    return formatDate(local.date()) + QLatin1Char(' ') + formatTime(local.time());
}

QString pageCountText(int count) { return plural(count, "page"); }

QString statusChipText(DocumentStatus status)
{
    switch (status) {
    case DocumentStatus::redacted:
        return QStringLiteral("Redacted");
    case DocumentStatus::exported:
        return QStringLiteral("Exported");
    case DocumentStatus::notRedacted:
        break;
    }
    // Reached by notRedacted and by any value outside the three cases, which all read "Not
    // redacted".
    return QStringLiteral("Not redacted");
}

QColor statusChipColor(DocumentStatus status)
{
    switch (status) {
    case DocumentStatus::redacted:
        return QColor(0x22, 0xC5, 0x5E); // green
    case DocumentStatus::exported:
        return QColor(0x63, 0x66, 0xF1); // indigo
    case DocumentStatus::notRedacted:
        break;
    }
    return QColor(0xF5, 0x9E, 0x0B); // amber
}

QString deleteDocumentText(const QString& title)
{
    return QStringLiteral("Delete \"") + title + QStringLiteral("\" and all associated files?\nThis cannot be undone.");
}

QString deleteAllText(int count)
{
    return QStringLiteral("Delete all ") + plural(count, "document")
        + QStringLiteral("? This permanently deletes every document in your Library, including originals, redacted "
                         "versions, and saved redactions. This can't be undone.");
}

QString failedDeletionsText(int failures)
{
    return plural(failures, "file") + QStringLiteral(" could not be deleted.");
}

QString deleteFailedText(bool documentStays, const QString& failure)
{
    // documentStays selects between the two header messages.
    return withReason(QString::fromLatin1(documentStays ? kDeleteFailedMessage : kDeletedWithFilesLeftMessage),
                      reasonInErrorText(failure));
}

} // namespace mirvanto
