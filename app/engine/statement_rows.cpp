#include "app/engine/statement_rows.h"

#include "app/utils/ecma_regex.h"

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// A transaction row of a statement: it opens with the day of the
// transaction ("03/02", "03/02/2026", "MAR 02") and closes with its amount,
// perhaps followed by the balance ("-84.12", "$1,240.00 CR").
const QRegularExpression& transactionRowRegex()
{
    static const QRegularExpression re = ecmaRegexI(
        u"^(?:\\d{1,2}[/-]\\d{1,2}(?:[/-]\\d{2,4})?|(?:jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)\\.?\\s+\\d{1,2})"
        u"\\s+\\S.*?(?:[-+]?\\$?\\d{1,3}(?:,\\d{3})*\\.\\d{2}(?:\\s*(?:cr|dr))?-?)"
        u"(?:\\s+[-+]?\\$?\\d{1,3}(?:,\\d{3})*\\.\\d{2}(?:\\s*(?:cr|dr))?-?)?$"_s);
    return re;
}

// A word that names who a transfer went to or came from: the person's
// name after it is a name, whatever the row.
const QRegularExpression& transferWordRegex()
{
    static const QRegularExpression re = ecmaRegexI(u"^(?:to|from|payee)[:.]?$"_s);
    return re;
}

bool isWordInCapitals(const QString& text)
{
    int letters = 0;
    for (const QChar c : text) {
        if (c.isLower())
            return false;
        if (c.isLetter())
            ++letters;
    }
    return letters >= 2;
}

} // namespace

QSet<int> merchantWordsOnStatementRows(const QList<OcrElement>& lines, const QList<OcrElement>& words)
{
    QSet<int> out;
    QList<bool> isRow(lines.size(), false);
    bool any = false;
    for (int i = 0; i < lines.size(); ++i) {
        isRow[i] = transactionRowRegex().match(lines.at(i).text.trimmed()).hasMatch();
        any = any || isRow.at(i);
    }
    if (!any)
        return out;
    QList<bool> afterTransferWord(lines.size(), false);
    for (int k = 0; k < words.size(); ++k) {
        const std::optional<int>& li = words.at(k).lineIndex;
        if (!li || *li < 0 || *li >= lines.size() || !isRow.at(*li))
            continue;
        const QString t = words.at(k).text.trimmed();
        if (transferWordRegex().match(t).hasMatch()) {
            afterTransferWord[*li] = true;
            continue;
        }
        if (!afterTransferWord.at(*li) && isWordInCapitals(t))
            out.insert(k);
    }
    return out;
}

} // namespace mirvanto
