#pragma once

#include "app/utils/rect.h"
#include "app/workspace/ocr_result.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <optional>

namespace mirvanto {

// Rows delivered by column inference for one command, per 0-based page and in
// total. The completeness check of a page counts that page's rows only.
struct InferredRows {
    int total = 0;
    QHash<int, int> byPage;

    void add(int page, int rows)
    {
        byPage[page] += rows;
        total += rows;
    }
    int onPage(int page) const { return byPage.value(page, 0); }
};

// The text a page's declared entry count is read from: its recognised line
// texts joined with single spaces.
QString joinedLineText(const QList<OcrElement>& lines);

// The number of entries a page says it holds ("12 entries total",
// "Total records: 5"), or none. A number that does not fit an int is no
// count: it can only be a misread.
std::optional<int> declaredEntryCount(const QString& pageText);

// The boxes synthesised for the rows of a regular column that recognition
// missed on one page, in page-image pixels, top to bottom within each gap.
// Empty unless the page declares more entries than `pattern` matches in its
// lines and at least three matched rows give a row spacing. The number of
// synthesised rows never exceeds the shortfall, nor what fits in the page's
// recognised extent at the row spacing and height. Only matches that pass
// the value check of category code `type` count (passesValueCheck).
QList<Rect> inferMissingRows(const QRegularExpression& pattern, const QList<OcrElement>& lines,
                             const QList<OcrElement>& words, QStringView type = {});

// The completeness warning of one page (1-based `pageNumber`) for category
// code `type`, or none. `inferredOnPage` is the number of rows inferred on
// this page alone, so that rows inferred elsewhere cannot hide this page's
// shortfall.
std::optional<QString> completenessWarning(int pageNumber, const QString& type, const QRegularExpression& pattern,
                                           const QList<OcrElement>& lines, int inferredOnPage);

// The label of a synthesised row: "[" + type + "]".
QString inferredRowLabel(const QString& type);
// The term reported for a command whose rows were inferred: "[inferred " + type + "]".
QString inferredRowsTerm(const QString& type);

} // namespace mirvanto
