// A word typed in lower case ("redact the adjuster", "redact hartigan") may
// be a role, whose person a form label introduces, or a person's surname
// typed without its capital. The pages tell which: a word that stands there
// as part of a person's name is the person.

#include "app/engine/copilot_bridge.h"

#include "app/engine/label_layout.h"
#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"

#include <algorithm>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// One word of letters typed in lower case that is not a first name.
bool isLowerCaseWord(const QString& typed)
{
    const QString t = typed.simplified();
    if (t.isEmpty() || t.contains(u' ') || !t.front().isLower())
        return false;
    if (!std::all_of(t.cbegin(), t.cend(), [](QChar c) { return c.isLetter() || c == u'-' || c == u'\''; }))
        return false;
    return !knownFirstNames().contains(t.toLower());
}

// "Hartigan", "O'Neil": a capital, then at least one lower-case letter.
bool isTitleCase(const QString& word)
{
    if (word.size() < 2 || !word.front().isUpper())
        return false;
    return std::any_of(word.cbegin() + 1, word.cend(), [](QChar c) { return c.isLower(); });
}

// The word without the punctuation recognition keeps with it and without a
// possessive ("Hartigan's" is Hartigan).
QString wordOf(const QString& text)
{
    QString w = labels::bareWord(text.trimmed());
    if (w.endsWith(u"'s"_s) || w.endsWith(u"\u2019s"_s))
        w.chop(2);
    return w;
}

// A capitalised word of a name beside another: not a label, nor a word of forms.
bool isNameWordBeside(const OcrElement& word)
{
    const QString t = word.text.trimmed();
    const QString w = wordOf(t);
    return !t.endsWith(u':') && isTitleCase(w) && !isFormWord(w) && !isFormAcronym(w);
}

bool sameLine(const OcrElement& a, const OcrElement& b) { return a.lineIndex && a.lineIndex == b.lineIndex; }

} // namespace

bool CopilotBridge::typedRoleIsANameOnThePages(const QString& typed) const
{
    if (!isLowerCaseWord(typed))
        return false;
    const QString wanted = typed.simplified().toLower();
    // Words of forms are roles wherever they stand ("Patient Intake Form").
    if (isFormWord(wanted) || isFormAnswerWord(wanted))
        return false;
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement>& words = m_pageOcrElements.at(p);
        for (qsizetype i = 0; i < words.size(); ++i) {
            const OcrElement& w = words.at(i);
            if (wordOf(w.text).toLower() != wanted)
                continue;
            // Boxed as a name by an earlier command.
            if (m_rectCategories.value(rectKey(p, w.boundingBox)) == tally::names)
                return true;
            // "Maeve Hartigan", "Hartigan Maeve": a capitalised word beside
            // another on its line. A speaker's label ("HARTIGAN:") alone is not.
            if (!isNameWordBeside(w))
                continue;
            const bool before = i > 0 && sameLine(words.at(i - 1), w) && isNameWordBeside(words.at(i - 1));
            const bool after = i + 1 < words.size() && sameLine(words.at(i + 1), w) && isNameWordBeside(words.at(i + 1))
                && !w.text.trimmed().endsWith(u',');
            if (before || after)
                return true;
        }
    }
    return false;
}

bool CopilotBridge::roleNamedOnlyInRunningText(const QString& typed) const
{
    if (!isLowerCaseWord(typed))
        return false;
    const QString wanted = typed.simplified().toLower();
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement>& words = m_pageOcrElements.at(p);
        // "The field adjuster Rui Tavares called.": the role word as typed,
        // then a name of two capitalised words on its line.
        for (qsizetype i = 0; i + 2 < words.size(); ++i) {
            const OcrElement& w = words.at(i);
            if (w.text.trimmed() != wanted)
                continue;
            const OcrElement& first = words.at(i + 1);
            const OcrElement& second = words.at(i + 2);
            if (sameLine(w, first) && sameLine(w, second) && isNameWordBeside(first) && isNameWordBeside(second))
                return true;
        }
    }
    return false;
}

std::optional<QString> CopilotBridge::roleHoldersName(const QString& role) const
{
    for (const RoleValue& v : roleValues(role, true)) {
        if (v.words.isEmpty())
            continue;
        const QList<OcrElement>& words = m_pageOcrElements.at(v.page);
        QStringList name;
        for (int w : v.words)
            name.append(labels::bareWord(words.at(w).text.trimmed()));
        return name.join(u' ');
    }
    return std::nullopt;
}

QList<LabelValuePiece> CopilotBridge::splitNameLists(const QList<OcrElement>& words,
                                                     const QList<LabelValuePiece>& pieces)
{
    QList<LabelValuePiece> out;
    for (const LabelValuePiece& piece : pieces) {
        if (piece.shaped || piece.words.size() < 3) {
            out.append(piece);
            continue;
        }
        // "Ingrid Solberg, Tomasz Nowicki": a comma after a name of two
        // words or more, before a capital, starts the next person.
        QList<QList<int>> names(1);
        for (qsizetype k = 0; k < piece.words.size(); ++k) {
            const int w = piece.words.at(k);
            names.last().append(w);
            const QString t = words.at(w).text.trimmed();
            const bool nextCapital =
                k + 1 < piece.words.size() && words.at(piece.words.at(k + 1)).text.trimmed().front().isUpper();
            if (t.endsWith(u',') && names.last().size() >= 2 && nextCapital)
                names.append(QList<int>());
        }
        if (names.size() == 1) {
            out.append(piece);
            continue;
        }
        for (const QList<int>& n : std::as_const(names)) {
            if (n.isEmpty())
                continue;
            LabelValuePiece part = piece;
            part.words = n;
            QStringList bare;
            for (int w : n)
                bare.append(labels::bareWord(words.at(w).text.trimmed()));
            if (piece.category != tally::names)
                part.category = isLikelyPersonName(bare.join(u' ')) ? QString(tally::names) : piece.category;
            out.append(part);
        }
    }
    return out;
}

} // namespace mirvanto
