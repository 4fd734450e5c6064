/*
 * Answers exact membership in a set of words built once, on first use, from a newline-separated
 * list compiled into the binary.
 */
#include "app/engine/english_words.h"

#include <QSet>
#include <QStringView>

namespace mirvanto {

namespace {

// One word a line, generated from the word list by scripts/english-words.cmake.
constexpr char kWords[] =
#include "english_words_data.inc"
    ;

const QSet<QString>& englishWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        // The minus one drops the literal's terminating null.
        const QString all = QString::fromLatin1(kWords, qsizetype(sizeof kWords) - 1);
        // Skipping empty parts drops blank lines, such as one after a trailing newline.
        const QList<QStringView> pieces = QStringView(all).split(u'\n', Qt::SkipEmptyParts);
        set.reserve(pieces.size());
        for (const QStringView w : pieces)
            set.insert(w.toString());
        return set;
    }();
    return words;
}

} // namespace

// No case folding happens, so "Lives" is not found.
bool isEnglishWord(const QString& lowerWord) { return englishWords().contains(lowerWord); }

} // namespace mirvanto
