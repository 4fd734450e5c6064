// Officer and civilian name collisions: detection of the civilian pages, the
// warning of the name reply, and the follow-up that resolves a collision.

#include "name_pipeline_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto::test {
namespace {

using Access = CopilotBridgeTestAccess;

// A document and the collisions expected after the name command. Each entry pairs a name with the
// 0-based indices of the pages where it appears in a civilian context.
struct CollisionCase {
    const char* name;
    Pages pages;
    QList<NameCollision> expected;
};

void PrintTo(const CollisionCase& c, std::ostream* os) { *os << c.name; }

// Renders collisions as "name -> p,p; ..." so a mismatch prints readably; list order is kept, so
// the comparison also checks order.
QString describe(const QList<NameCollision>& list)
{
    QStringList out;
    for (const NameCollision& c : list) {
        QStringList pages;
        for (int p : c.pages)
            pages.append(QString::number(p));
        out.append(c.name + QStringLiteral(" -> ") + pages.join(QLatin1Char(',')));
    }
    return out.join(QStringLiteral("; "));
}

class CollisionDetectionTest : public ::testing::TestWithParam<CollisionCase> {};

TEST_P(CollisionDetectionTest, FindsTheCivilianPagesOfAnExemptName)
{
    const CollisionCase& c = GetParam();
    CopilotBridge bridge;
    loadPages(bridge, c.pages);
    // The returned count is not needed here; only the recorded collisions are checked.
    Access::runNames(bridge);
    EXPECT_EQ(describe(Access::nameCollisions(bridge)), describe(c.expected));
    // A warning must exist exactly when at least one collision is expected.
    EXPECT_EQ(Access::collisionWarning(bridge).has_value(), !c.expected.isEmpty());
}

// Shared first page naming John Smith as an officer; the last case keeps only its first line and
// expects no collision.
const QStringList kOfficerPage{"Officer John Smith responded.", "Name: Peter Hall"};
const QString kJohnSmith = QStringLiteral("John Smith");

// A civilian label on the line or at the end of the line above marks the page, as does a roster
// heading within the first five lines but not on the sixth. A role word on the line or the line
// above extends the collision to another page, unless the line is a "Prepared By" staff line.
const CollisionCase kCollisionCases[] = {
    {"civilian_label_on_the_same_line", {kOfficerPage, {"Subject: John Smith"}}, {{kJohnSmith, {1}}}},
    {"civilian_label_at_the_end_of_the_previous_line",
     {kOfficerPage, {"Arrested party Subject:", "John Smith"}},
     {{kJohnSmith, {1}}}},
    {"roster_heading_within_the_first_five_lines",
     {kOfficerPage, {"Customer Directory", "Branch 12", "John Smith"}},
     {{kJohnSmith, {1}}}},
    {"roster_heading_on_the_sixth_line_does_not_count",
     {kOfficerPage,
      {"Account summary", "Statement period", "Branch office", "Opened in spring", "Status active",
       "Customer Directory", "John Smith"}},
     {}},
    {"expansion_by_a_role_word_on_the_line",
     {kOfficerPage, {"Subject: John Smith"}, {"John Smith, borrower"}},
     {{kJohnSmith, {1, 2}}}},
    {"expansion_refused_on_a_staff_line",
     {kOfficerPage, {"Subject: John Smith"}, {"Prepared By: John Smith, Borrower Services"}},
     {{kJohnSmith, {1}}}},
    {"expansion_by_a_role_word_on_the_preceding_line",
     {kOfficerPage, {"Subject: John Smith"}, {"Borrower", "John Smith"}},
     {{kJohnSmith, {1, 2}}}},
    {"no_confirmed_name_means_no_collision", {{"Officer John Smith responded."}, {"Subject: John Smith"}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Collisions, CollisionDetectionTest, ::testing::ValuesIn(kCollisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An officer on page 1, a witness on page 2, the officer's name under a
// civilian label on page 3 (beside officer rows), and a suspect of the same
// name on page 4.
const Pages kMixedRoles{
    {"Officer John Smith took the report."},
    {"Witness: Mary Jones saw the car."},
    {"Badge 4471 John Smith", "Subject: John Smith", "Reporting Officer J. Smith"},
    {"Suspect John Smith fled on foot."},
};

TEST(CollisionWarningTest, NamesTheCivilianPagesAndWhatWasDone)
{
    CopilotBridge bridge;
    loadPages(bridge, kMixedRoles);
    // run and nameCommand come from the shared name fixture; the reply message and the stored
    // warning are compared below.
    const IntentResult reply = run(bridge, nameCommand());
    const std::optional<QString> warning = Access::collisionWarning(bridge);
    ASSERT_TRUE(warning.has_value());
    // Four names of seven words: Mary Jones, John Smith twice, and Smith.
    EXPECT_TRUE(
        reply.message.startsWith(QStringLiteral("Redacted 4 items (Name):\n• Mary Jones\n• John Smith\n• Smith\n")))
        << reply.message.toStdString();
    // The warning is appended to the reply after one blank line.
    EXPECT_TRUE(reply.message.endsWith(QStringLiteral("\n\n") + *warning)) << reply.message.toStdString();
    // Page numbers in the warning are 1-based: the civilian page has index 2 and is reported as
    // page 3.
    EXPECT_EQ(*warning,
              QStringLiteral("-- Name collision detected --\n"
                             "\"John Smith\" appears as both a sworn officer and a civilian (suspect/arrestee) in this "
                             "document.\n"
                             "Civilian context found on page(s): 3.\n"
                             "The officer's roster appearances on the other pages are left visible; on the civilian "
                             "page(s) above, every occurrence of the name was redacted.\n"
                             "\n"
                             "To redact the civilian's occurrences, type:\n"
                             "  Redact \"John Smith\""));
    // What the warning says is what was boxed: every word of the name on the
    // civilian page, officer rows included, and nothing on the officer's page.
    EXPECT_EQ(takeLabels(bridge, kMixedRoles.size()),
              (PageLabels{{}, {"Mary", "Jones"}, {"John", "Smith", "John", "Smith", "Smith"}, {}}));
}

TEST(CollisionResolveTest, RedactsTheNameExceptOnRankAndBadgeRows)
{
    CopilotBridge bridge;
    loadPages(bridge, kMixedRoles);
    // The name command must run first to record collision data; without it the resolve reports no
    // data, as the later test shows.
    run(bridge, nameCommand());

    // The follow-up the warning suggests: a plain redact of the exact name.
    const IntentResult first = run(bridge, freeTextRedact(kJohnSmith));
    // Only the suspect on page index 3 is new; the civilian page was already fully boxed by the
    // name command, and officer rows elsewhere stay visible.
    EXPECT_EQ(first.message,
              QStringLiteral("Redacted 1 occurrence of \"John Smith\" as a civilian/suspect.\n"
                             "Occurrences on rows that name a rank or a badge were left visible."));
    EXPECT_EQ(first.target, kJohnSmith);
    EXPECT_EQ(first.terms, QStringList{kJohnSmith});

    // Repeating the follow-up finds nothing new, also for pages off screen.
    RedactionIntent resolve = freeTextRedact(kJohnSmith);
    // Setting the type to COLLISION_RESOLVE takes the resolve path directly; page 3 is already
    // boxed, so nothing new is found.
    resolve.type = QStringLiteral("COLLISION_RESOLVE");
    const IntentResult again = run(bridge, resolve);
    EXPECT_EQ(again.message, QStringLiteral("No additional civilian occurrences of \"John Smith\" found to redact."));

    // Compared with the name command alone, page index 3 has gained the suspect's name; the
    // officer's page stays empty.
    EXPECT_EQ(takeLabels(bridge, kMixedRoles.size()),
              (PageLabels{{}, {"Mary", "Jones"}, {"John", "Smith", "John", "Smith", "Smith"}, {"John", "Smith"}}));
}

TEST(CollisionResolveTest, UnknownNameChangesNothing)
{
    CopilotBridge bridge;
    loadPages(bridge, kMixedRoles);
    RedactionIntent resolve = freeTextRedact(kJohnSmith);
    resolve.type = QStringLiteral("COLLISION_RESOLVE");
    // Without a prior name command there is no collision data, so the reply names no target,
    // carries no terms and boxes nothing.
    const IntentResult before = run(bridge, resolve);
    EXPECT_EQ(before.message,
              QStringLiteral("No collision data found for \"John Smith\". Run \"Redact all names\" "
                             "first to detect collisions."));
    EXPECT_FALSE(before.target.has_value());
    EXPECT_TRUE(before.terms.isEmpty());
    EXPECT_EQ(takeLabels(bridge, kMixedRoles.size()), (PageLabels{{}, {}, {}, {}}));
}

} // namespace
} // namespace mirvanto::test

namespace mirvanto::test {
namespace {

// The lowercase target does not equal the recorded collision name "John Smith", so the reply is an
// ordinary redaction with no civilian wording.
TEST(CollisionResolveTest, OtherCapitalisationIsAnOrdinaryRedaction)
{
    CopilotBridge bridge;
    loadPages(bridge, kMixedRoles);
    run(bridge, nameCommand());
    const IntentResult reply = run(bridge, freeTextRedact(QStringLiteral("john smith")));
    EXPECT_FALSE(reply.message.contains(QStringLiteral("civilian"))) << reply.message.toStdString();
    EXPECT_TRUE(reply.message.startsWith(QStringLiteral("Redacted "))) << reply.message.toStdString();
}

} // namespace
} // namespace mirvanto::test
