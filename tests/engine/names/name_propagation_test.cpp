// Propagation: how a name confirmed once is boxed in its other spellings and
// on other pages, and what stays visible.

#include "name_pipeline_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto::test {
namespace {

struct PropagationCase {
    const char* name;
    Pages pages;
    PageLabels boxed;
};

void PrintTo(const PropagationCase& c, std::ostream* os) { *os << c.name; }

class PropagationTest : public ::testing::TestWithParam<PropagationCase> {};

TEST_P(PropagationTest, BoxesEveryWordThatStandsForAConfirmedName)
{
    const PropagationCase& c = GetParam();
    CopilotBridge bridge;
    loadPages(bridge, c.pages);
    CopilotBridgeTestAccess::runNames(bridge);
    EXPECT_EQ(takeLabels(bridge, c.pages.size()), c.boxed);
}

const PropagationCase kCases[] = {
    {"capitals_possessive_brackets_and_plural",
     {{"Name: Jonathan Smith", "SMITH signed. (Smith) paid Smith's fee.", "The Smiths moved; Smithson stayed."}},
     {{"Jonathan", "Smith", "SMITH", "(Smith)", "Smith's", "Smiths"}}},
    {"known_first_name_ending_in_s_is_no_plural",
     {{"Name: Carlo Rossi, client", "Carlos called about the Rossis account."}},
     {{"Carlo", "Rossi,", "Rossis"}}},
    {"one_edit_tolerance_only_inside_hyphenated_words",
     {{"Name: Ann Marie Jones-Clark", "", "Mrs. Jones-Clarke phoned.", "Jonez was not home."}},
     {{"Ann", "Marie", "Jones-Clark", "Jones-Clarke"}}},
    {"company_suffix_on_the_same_row_keeps_the_word_visible",
     {{"Name: Mary Smith", "Smith Holdings LLC filed.", "Paid to Smith", "Holdings LLC"}},
     {{"Mary", "Smith", "Smith"}}},
    {"initial_between_two_name_words",
     {{"Name: John A Smith"}, {"A John Smith"}},
     {{"John", "A", "Smith"}, {"John", "Smith"}}},
    // The field's own value is boxed; its words, both stop tokens, box
    // nothing else.
    {"stop_tokens_never_propagate", {{"Name: Marc Page", "Marc Page paid."}}, {{"Marc", "Page"}}},
    {"stop_token_next_to_a_name_is_not_discovered",
     {{"Name: Anna Smith", "Smith June report"}},
     {{"Anna", "Smith", "Smith"}}},
    {"first_name_next_to_a_token_on_another_page_is_discovered",
     {{"Name: Kevin Smith"}, {"the witness maria smith agreed"}},
     {{"Kevin", "Smith"}, {"maria", "smith"}}},
    {"exempt_full_name_written_out_stays_visible",
     {{"Officer Mark Smith arrived.", "Name: Anna Smith"}, {"Statement taken by Mark Smith and Anna Smith."}},
     {{"Anna", "Smith"}, {"Anna", "Smith."}}},
};

INSTANTIATE_TEST_SUITE_P(Words, PropagationTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mirvanto::test

namespace mirvanto::test {
namespace {

// A name box that is already pending when the command runs again must still
// be recorded for export: the page shows it black when drawn, so the export
// must cover it too.
TEST(NameDeliveryTest, PendingNameBoxesAreExportBoxesAfterARerun)
{
    const Pages pages{{"Name: Jonathan Smith", "Smith paid."}, {"Received from Smith."}};
    CopilotBridge bridge;
    loadPages(bridge, pages);
    run(bridge, nameCommand());
    for (int p = 0; p < pages.size(); ++p)
        bridge.clearExportRectsForPage(p);
    run(bridge, nameCommand());
    for (int p = 0; p < pages.size(); ++p) {
        const QList<Rect> exported = bridge.getExportRects(p).rects;
        const PagePendingRects pending = bridge.consumePendingRects(p);
        ASSERT_FALSE(pending.rects.isEmpty());
        EXPECT_EQ(exported, pending.rects) << "page " << p;
    }
}

} // namespace
} // namespace mirvanto::test
