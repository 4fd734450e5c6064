#include "app/engine/copilot_bridge.h"

#include "app/utils/ecma_regex.h"
#include "app/utils/typographic_quotes.h"

#include <QHash>
#include <QSet>

namespace mirvanto {

namespace {

// Words dropped from a free-text target before matching.
const QSet<QString>& stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char* w :
             {"and",        "or",        "the",       "a",       "an",    "of",     "in",    "on",
              "at",         "to",        "for",       "by",      "is",    "it",     "my",    "all",
              "no",         "not",       "but",       "with",    "from",  "this",   "that",  "are",
              "was",        "were",      "be",        "his",     "her",   "its",    "our",   "your",
              "their",      "document",  "documents", "page",    "pages", "file",   "files", "report",
              "form",       "pdf",       "image",     "scan",    "data",  "info",   "pii",   "information",
              "everything", "sensitive", "personal",  "private", "here",  "entire", "whole", "full"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

// The engine's accent folding, one UTF-16 unit at a time (every entry is in
// the Latin-1 range); anything not listed is copied unchanged.
const QHash<QChar, QString>& accentTable()
{
    static const QHash<QChar, QString> table = [] {
        QHash<QChar, QString> t;
        const auto add = [&t](const char16_t* chars, const char* to) {
            for (const char16_t* c = chars; *c; ++c)
                t.insert(QChar(*c), QString::fromLatin1(to));
        };
        add(u"\u00E0\u00E1\u00E2\u00E3\u00E4\u00E5", "a");
        add(u"\u00E8\u00E9\u00EA\u00EB", "e");
        add(u"\u00EC\u00ED\u00EE\u00EF", "i");
        add(u"\u00F2\u00F3\u00F4\u00F5\u00F6\u00F8", "o");
        add(u"\u00F9\u00FA\u00FB\u00FC", "u");
        add(u"\u00FD\u00FF", "y");
        add(u"\u00F1", "n");
        add(u"\u00F0", "d");
        add(u"\u00FE", "th");
        add(u"\u00E6", "ae");
        add(u"\u00DF", "ss");
        add(u"\u00E7", "c");
        add(u"\u00C0\u00C1\u00C2\u00C3\u00C4\u00C5", "A");
        add(u"\u00C8\u00C9\u00CA\u00CB", "E");
        add(u"\u00CC\u00CD\u00CE\u00CF", "I");
        add(u"\u00D2\u00D3\u00D4\u00D5\u00D6\u00D8", "O");
        add(u"\u00D9\u00DA\u00DB\u00DC", "U");
        add(u"\u00DD", "Y");
        add(u"\u00D1", "N");
        add(u"\u00D0", "D");
        add(u"\u00DE", "Th");
        add(u"\u00C6", "Ae");
        add(u"\u00C7", "C");
        return t;
    }();
    return table;
}

// Quotes stripped from either end of a word.
bool isBoundaryQuote(QChar c)
{
    switch (c.unicode()) {
    case u'\'':
    case 0x2018:
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case u'"':
    case u'`':
        return true;
    default:
        return false;
    }
}

const QRegularExpression& possessiveRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("['\u2019]s\\b"));
    return re;
}

const QRegularExpression& wordCleanRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("[.,;:()\\[\\]\"\u201C\u201D\u2018\u2019]"));
    return re;
}

const QRegularExpression& nonLetterRegex()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("[^\\p{L}'-]"), EcmaFlags{.unicode = true});
    return re;
}

} // namespace

bool CopilotBridge::isStopWord(const QString& word) { return stopWords().contains(word); }

QString CopilotBridge::stripAccents(const QString& text)
{
    const QHash<QChar, QString>& table = accentTable();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 0xC0 || c.unicode() > 0xFF) {
            out += c;
            continue;
        }
        const auto it = table.constFind(c);
        if (it == table.constEnd())
            out += c;
        else
            out += *it;
    }
    return out;
}

// Normalised form of one recognised word or target word: boundary quotes
// dropped, accents folded, lower case, possessive 's removed, and everything
// but letters, apostrophes and hyphens removed. Digits go too, so a word of
// digits and punctuation cleans to "".
QString CopilotBridge::cleanOcrWord(const QString& rawText)
{
    // "O’Connor" and "O'Connor" are one word.
    const QString text = foldTypographicQuotes(rawText);
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBoundaryQuote(text.at(from)))
        ++from;
    while (to > from && isBoundaryQuote(text.at(to - 1)))
        --to;
    QString s = stripAccents(text.mid(from, to - from)).toLower();
    s.remove(possessiveRegex());
    s.remove(wordCleanRegex());
    s.remove(nonLetterRegex());
    return s.trimmed();
}

} // namespace mirvanto
