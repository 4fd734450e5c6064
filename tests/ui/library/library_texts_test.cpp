/*
 * Checks the text helpers behind the Library screens: the twelve-hour clock, month abbreviations,
 * the dated row and viewer lines, page and deletion counts, the delete dialog question and the
 * status chip labels. Each test passes fixed inputs and compares the returned string in full or by
 * its start and end, so any change of wording fails here.
 */
#include "app/ui/library/library_texts.h"

#include <gtest/gtest.h>

using namespace mirvanto;

namespace {

TEST(LibraryTexts, TwelveHourClock)
{
    struct Case {
        int hour;
        int minute;
        const char* expected;
    };
    // The hour edges matter most: hour 0 reads as 12 AM and hour 12 as 12 PM, while 13 becomes 1
    // PM; minutes keep two digits, so 5 is shown as ":05".
    for (const Case c :
         {Case{0, 5, "12:05 AM"}, Case{1, 0, "1:00 AM"}, Case{11, 59, "11:59 AM"}, Case{12, 0, "12:00 PM"},
          Case{13, 7, "1:07 PM"}, Case{15, 7, "3:07 PM"}, Case{23, 59, "11:59 PM"}}) {
        EXPECT_EQ(formatTime(QTime(c.hour, c.minute)), QString::fromLatin1(c.expected)) << c.hour << ":" << c.minute;
    }
}

TEST(LibraryTexts, MonthNamesAreClamped)
{
    EXPECT_EQ(monthName(1), QStringLiteral("Jan"));
    EXPECT_EQ(monthName(9), QStringLiteral("Sep"));
    EXPECT_EQ(monthName(12), QStringLiteral("Dec"));
    // Months outside 1 to 12 give the nearest end rather than failing: 0 gives "Jan" and 13 gives
    // "Dec".
    EXPECT_EQ(monthName(0), QStringLiteral("Jan"));
    EXPECT_EQ(monthName(13), QStringLiteral("Dec"));
}

TEST(LibraryTexts, RowAndViewerDatesInLocalTime)
{
    // The row line puts a bullet between the date and the time, while the viewer line uses a plain
    // space.
    const QDateTime local(QDate(2026, 3, 4), QTime(15, 7), Qt::LocalTime);
    EXPECT_EQ(formatCreatedLine(local), QStringLiteral("Mar 4, 2026 \u2022 3:07 PM"));
    EXPECT_EQ(formatViewerDate(local), QStringLiteral("Mar 4, 2026 3:07 PM"));
    // Stored times are UTC; the screens show them in local time.
    EXPECT_EQ(formatCreatedLine(local.toUTC()), QStringLiteral("Mar 4, 2026 \u2022 3:07 PM"));
}

TEST(LibraryTexts, CountsAndDialogTexts)
{
    // Singular and plural switch at one: 1 takes "page", "document" and "file", 2 and more take
    // the plural.
    EXPECT_EQ(pageCountText(1), QStringLiteral("1 page"));
    EXPECT_EQ(pageCountText(12), QStringLiteral("12 pages"));
    EXPECT_TRUE(deleteAllText(1).startsWith(QStringLiteral("Delete all 1 document? This permanently")));
    EXPECT_TRUE(deleteAllText(3).startsWith(QStringLiteral("Delete all 3 documents? This permanently")));
    EXPECT_TRUE(deleteAllText(3).endsWith(QStringLiteral("This can't be undone.")));
    EXPECT_EQ(failedDeletionsText(1), QStringLiteral("1 file could not be deleted."));
    EXPECT_EQ(failedDeletionsText(2), QStringLiteral("2 files could not be deleted."));
    EXPECT_EQ(deleteDocumentText(QStringLiteral("Tax")),
              QStringLiteral("Delete \"Tax\" and all associated files?\nThis cannot be undone."));
    EXPECT_EQ(statusChipText(DocumentStatus::notRedacted), QStringLiteral("Not redacted"));
    EXPECT_EQ(statusChipText(DocumentStatus::redacted), QStringLiteral("Redacted"));
    EXPECT_EQ(statusChipText(DocumentStatus::exported), QStringLiteral("Exported"));
}

} // namespace
