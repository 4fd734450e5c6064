/*
 * Checks the reply texts built from a command's outcome. confirmationReply works from a count, a
 * total and the found terms, and offScreenMatchesReply reports matches on pages not shown.
 * countMatchesInTexts counts whole-word, case-insensitive, literal matches of the target across
 * page texts, or matches of a given pattern instead.
 */
#include "app/engine/command_replies.h"

#include "app/utils/ecma_regex.h"

#include <gtest/gtest.h>

namespace mirvanto {
namespace {

// Builds an intent from action, target and optional type only; label and page keep their defaults.
RedactionIntent intent(RedactionAction action, const QString& target, std::optional<QString> type = std::nullopt)
{
    RedactionIntent i;
    i.action = action;
    i.target = target;
    i.type = std::move(type);
    return i;
}

TEST(ConfirmationReply, NothingFound)
{
    // With a type, the reply names the type bare; without one, it quotes the target. A reveal that
    // finds nothing uses its own wording.
    EXPECT_EQ(
        confirmationReply(intent(RedactionAction::redact, QStringLiteral("ssns"), QStringLiteral("SSN")), 0, 0, {}),
        QStringLiteral("I couldn't find any instances of SSN in the document."));
    EXPECT_EQ(confirmationReply(intent(RedactionAction::redact, QStringLiteral("John Smith")), 0, 0, {}),
              QStringLiteral("I couldn't find any instances of \"John Smith\" in the document."));
    EXPECT_EQ(confirmationReply(intent(RedactionAction::reveal, QStringLiteral("John Smith")), 0, 0, {}),
              QStringLiteral("No matching redactions found for \"John Smith\"."));
}

// With seven terms, the first six are bulleted and the seventh is folded into "…and 1 more".
TEST(ConfirmationReply, ListsSixTermsThenSummarisesTheRest)
{
    const QStringList terms{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                            QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")};
    EXPECT_EQ(
        confirmationReply(intent(RedactionAction::redact, QStringLiteral("ssn"), QStringLiteral("SSN")), 7, 7, terms),
        QString::fromUtf8("Redacted 7 items (SSN):\n• a\n• b\n• c\n• d\n• e\n• f\n• …and 1 more"
                          "\n\nBlack bars updated on the document image."));
}

TEST(ConfirmationReply, SingularAndWithoutClosingLine)
{
    // total 0 happens only with a count of 0 in practice; the closing line
    // depends on total alone.
    EXPECT_EQ(
        confirmationReply(intent(RedactionAction::reveal, QStringLiteral("Jane")), 1, 0, {QStringLiteral("Jane")}),
        QString::fromUtf8("Revealed 1 item:\n• Jane"));
}

TEST(OffScreenMatchesReply, CountsAndNamesTheTarget)
{
    // One match takes the singular "instance". When a type is set, it is named instead of the
    // target.
    EXPECT_EQ(
        offScreenMatchesReply(intent(RedactionAction::reveal, QStringLiteral("Jane")), 1),
        QStringLiteral("Found 1 instance of \"Jane\" across all pages. Scroll to each page and re-run the command."));
    EXPECT_EQ(
        offScreenMatchesReply(intent(RedactionAction::redact, QStringLiteral("x"), QStringLiteral("Email")), 3),
        QStringLiteral("Found 3 instances of Email across all pages. Scroll to each page and re-run the command."));
}

TEST(CountMatchesInTexts, MatchesTheTargetLiterallyAsAWholeWord)
{
    // The empty middle page must add nothing to the sum.
    const QStringList pages{QStringLiteral("John met JOHN and johnny."), QString(), QStringLiteral("a.b axb a.b")};
    struct Case {
        const char* target;
        int expected;
    };
    const Case cases[] = {
        {"john", 2}, // any letter case, whole words only
        {"a.b", 2}, // the dot is literal, so axb is not counted
        {"", 0}, // an empty target would match at every word boundary
        {"   ", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countMatchesInTexts(pages, intent(RedactionAction::redact, QString::fromUtf8(c.target)), nullptr),
                  c.expected)
            << c.target;
}

TEST(CountMatchesInTexts, UsesThePatternWhenGiven)
{
    // The pattern replaces the target: "\d{3}" finds 123 and 456 on the first page and 999 on the
    // second, 3 in all. The target text is never counted.
    const QRegularExpression digits = ecmaRegex(QStringLiteral("\\d{3}"));
    const QStringList pages{QStringLiteral("123456 78"), QStringLiteral("999")};
    EXPECT_EQ(countMatchesInTexts(pages, intent(RedactionAction::redact, QStringLiteral("ignored")), &digits), 3);
}

} // namespace
} // namespace mirvanto
