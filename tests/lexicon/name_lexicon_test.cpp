/*
 * Checks the generated first-name table and the name filter built on it. The first two tests fix
 * the table's size and the shape of every entry, so adding or dropping an entry changes the
 * expected counts. A parameterised table then drives isLikelyPersonName through its rules one case
 * at a time: salutations, commas, particles, how many words count, place words, document words,
 * accent folding and hyphenated parts. A separate test shows that answers marked as coming from
 * the language model are not refused by document words alone. The last test covers the
 * accent-folding helper.
 */
#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace mirvanto {
namespace {

TEST(KnownFirstNames, HoldsTheWholeGeneratedTable)
{
    // The set is taken by reference, and the expected size of 8509 pins the whole table.
    const QSet<QString>& names = knownFirstNames();
    EXPECT_EQ(names.size(), 8509);

    // First and last of the alphabetical run, the appended names at the end,
    // and compound entries with a hyphen or a space.
    for (const char* name : {"aaren", "zuzana", "aarav", "aurelio", "baptiste", "mary", "john", "jo-ann",
                             "helen-elizabeth", "zsa zsa", "de witt", "ab", "ty"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;

    // Lookups are exact: the caller lower-cases.
    EXPECT_FALSE(names.contains(QStringLiteral("Mary")));
    // nguyen is absent from the table, so later cases use it as a word that is no known first
    // name.
    EXPECT_FALSE(names.contains(QStringLiteral("nguyen")));
}

TEST(KnownFirstNames, EveryEntryIsLowerCaseLettersWithAtMostOneJoiner)
{
    // Matches entries like "ab", "jo-ann" and "zsa zsa", but rejects capitals, digits, a leading
    // or trailing joiner, and a second joiner such as "a-b-c".
    const QRegularExpression shape(QStringLiteral("^[a-z]+(?:[- ][a-z]+)?$"));
    int compound = 0;
    for (const QString& name : knownFirstNames()) {
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        // Counts entries with a hyphen or a space; the shape check above already limits each entry
        // to one joiner.
        if (name.contains(u'-') || name.contains(u' '))
            ++compound;
    }
    // The table holds 25 compound entries, among them "jo-ann", "helen-elizabeth", "zsa zsa" and
    // "de witt".
    EXPECT_EQ(compound, 25);
}

// One row of the parameterised table below; why is printed only when the filter's answer differs
// from expected.
struct NameCase {
    const char* candidate; // UTF-8
    bool expected;
    const char* why;
};

class IsLikelyPersonName : public ::testing::TestWithParam<NameCase> {};

TEST_P(IsLikelyPersonName, DecidesAsExpected)
{
    const NameCase& c = GetParam();
    // The candidate is decoded from UTF-8, so "Zoë" reaches the filter as three letters. The call
    // takes the default source, not NameSource::model.
    EXPECT_EQ(isLikelyPersonName(QString::fromUtf8(c.candidate)), c.expected) << c.candidate << ": " << c.why;
}

// Pairs of cases isolate single rules. "Zoe Smith" is refused but "Zoë Smith" passes, because the
// document-word check sees the written form and only the name lookup folds it. " Mary Ann Smith"
// fails because splitting on spaces yields an empty first word that still counts, making four
// words.
INSTANTIATE_TEST_SUITE_P(
    Lexicon, IsLikelyPersonName,
    ::testing::Values(
        NameCase{"John Smith", true, "known first name"}, NameCase{"Smith", false, "a single word is never a name"},
        NameCase{"Dear Smith", true, "salutation dropped, candidate had two parts"},
        NameCase{"Dear", false, "nothing left after the salutation"}, NameCase{"", false, "empty candidate"},
        NameCase{"SMITH, JOHN", true, "comma removed, lower-cased"},
        NameCase{"Ludwig van Beethoven", true, "particle not counted"},
        NameCase{"Mary Ann Lee Smith", false, "four counted words"},
        NameCase{" Mary Ann Smith", false, "leading empty word counts"},
        NameCase{"Mary Ann Smith", true, "three counted words"}, NameCase{"John Smith Street", false, "place word"},
        NameCase{"Cedar Pines", false, "place word"},
        NameCase{"Glen Miller", false, "place word that is also a first name"},
        NameCase{"Wells Fargo", false, "document words"}, NameCase{"Acme Holdings", false, "document word"},
        NameCase{"June Carter", false, "month is a document word"},
        NameCase{"Zoe Smith", false, "zoe is a document word"},
        NameCase{"Zoë Smith", true, "not excluded as written, folds to zoe"},
        NameCase{"Renée Dupont", true, "folds to renee"},
        NameCase{"RENÉE DUPONT", true, "lower-cased before folding, so the capital accent folds"},
        NameCase{"Jo-Ann Smith", true, "hyphenated entry matches whole"},
        NameCase{"Nguyen-Mary Patel", true, "hyphen part mary"},
        NameCase{"Al-Nguyen Patel", false, "two-letter hyphen part is not looked up"},
        NameCase{"Attn: Mary Smith", true, "attn: with colon is not a salutation"},
        NameCase{"Attn Mary Smith", true, "salutation dropped"},
        NameCase{"Attention Police Department", false, "document words after the salutation"},
        NameCase{"Nguyen Patel", false, "no known first name"},
        NameCase{"Robert Johnson", true, "a known first name before a surname that is also a brand"},
        NameCase{"Lisa Simpson", true, "a known first name before a surname that is also a brand"},
        NameCase{"Robert Johnson Smith", false, "three words: the document word still refuses"},
        NameCase{"June Johnson", false, "a first word that is a document word still refuses"},
        NameCase{"Robert Street", false, "place words still refuse"},
        NameCase{"IBAN DE", false, "one word and a particle"},
        NameCase{"Rosa de Lima", true, "two counted words and a particle"},
        NameCase{"Jordan Room", false, "a form word is no surname"},
        NameCase{"Witness Mary Ellison", false, "a role word is no part of a name"},
        NameCase{"Jane Notes:", false, "a label word with its colon"},
        NameCase{"My IBAN", false, "an acronym in capitals is no surname"},
        NameCase{"Myron Iban", true, "the same letters written as a name"}));

// What the language model answered is refused by the place words and the
// first-name test, but never by the document words alone.
TEST(IsLikelyPersonNameFromTheModel, DocumentWordsAloneNeverRefuse)
{
    // From the model, three words including a brand-like surname pass, and so does "June Carter",
    // which the default source refuses on the line after next.
    EXPECT_TRUE(isLikelyPersonName(QStringLiteral("Robert Johnson Simpson"), NameSource::model));
    EXPECT_TRUE(isLikelyPersonName(QStringLiteral("June Carter"), NameSource::model));
    EXPECT_FALSE(isLikelyPersonName(QStringLiteral("June Carter")));
    // Place words and the absence of a known first name still refuse model answers.
    EXPECT_FALSE(isLikelyPersonName(QStringLiteral("Glen Miller"), NameSource::model));
    EXPECT_FALSE(isLikelyPersonName(QStringLiteral("Acme Holdings"), NameSource::model));
}

TEST(StripAccentsSimple, FoldsLowerCaseOnly)
{
    using lexicon_detail::stripAccentsSimple;
    // Each lower-case accented letter becomes its base letter. æ and ß become two letters each, so
    // the output is longer than the input.
    EXPECT_EQ(stripAccentsSimple(QString::fromUtf8("àáâãäå èéêë ìíîï òóôõöø ùúûü ýÿ ñ ð æ ß ç")),
              QStringLiteral("aaaaaa eeee iiii oooooo uuuu yy n d ae ss c"));
    // Capitals and characters outside the table are copied unchanged.
    EXPECT_EQ(stripAccentsSimple(QString::fromUtf8("ÉÀ þ Łukasz")), QString::fromUtf8("ÉÀ þ Łukasz"));
}

} // namespace
} // namespace mirvanto
