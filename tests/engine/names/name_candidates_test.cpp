// Exemptions and candidates without a model: which words of ordinary
// documents a name command boxes, and which names it keeps visible.

#include "name_pipeline_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto::test {
namespace {

struct DocumentCase {
    const char* name;
    Pages pages;
    PageLabels boxed; // expected labels per page, in word order
    int values; // the names they make: words side by side on one line (or hyphenated across a break) are one
};

void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class RuleNamesTest : public ::testing::TestWithParam<DocumentCase> {};

// The bridge is default-constructed with no model service, so the rules alone decide what is
// boxed.
TEST_P(RuleNamesTest, BoxesTheNamesOfTheDocument)
{
    const DocumentCase& c = GetParam();
    CopilotBridge bridge;
    loadPages(bridge, c.pages);
    // runNames returns the number of names reported, which is compared separately from the word
    // labels.
    const int count = CopilotBridgeTestAccess::runNames(bridge);
    // Collects the labels pending for each page, one list per page in word order.
    const PageLabels boxed = takeLabels(bridge, c.pages.size());
    EXPECT_EQ(boxed, c.boxed);
    // The count is what the reply says: names, not their words.
    EXPECT_EQ(count, c.values);
}

// Counts follow the rule in the field comment: "Mary Ann Smith", "Robert Smith" and "Alan Grant"
// make 3 values from 7 words. "John"/"Smith" across a break and "Karen Smith-"/"Jones" hyphenated
// are one value each. "Officer Mark Smith" stays readable while "Anna Smith" and the later bare
// "Smith" are boxed. A title run such as "Deputy Chief" exempts no one. A pair across a break is
// refused when the next line starts like a name, so "Main Street" yields nothing.
const DocumentCase kDocuments[] = {
    {"labelled_form",
     {{"PATIENT INTAKE FORM", "Name: Mary Ann Smith", "Date of Birth: 04/12/1980", "Emergency Contact: Robert Smith",
       "Physician: Dr. Alan Grant"}},
     {{"Mary", "Ann", "Smith", "Robert", "Smith", "Alan", "Grant"}},
     3},
    {"letter_with_salutation",
     {{"March 3, 2024", "Dear Margaret Olsen,", "Thank you for your letter about the account.",
       "Ms. Olsen's claim was approved.", "Sincerely,", "Thomas Reed"}},
     {{"Margaret", "Olsen,", "Olsen's", "Thomas", "Reed"}},
     3},
    {"police_report_with_roster_and_not_subject_paragraph",
     {{"INCIDENT REPORT", "Officer Daniel Brooks responded to the call.", "Kevin Marsh was arrested at the scene.",
       "Dispatcher: Ann Lee", "", "Sworn staff present:", "Daniel Brooks", "Laura Brooks", "Paul Reyes", "",
       "The following persons are not subject to redaction:", "Dr. Helen Ward, Peter Grant.", "Ann Lee"}},
     {{"Kevin", "Marsh", "Ann", "Lee", "Paul", "Reyes", "Ann", "Lee"}},
     4},
    {"title_word_first_exempts_nothing",
     {{"Deputy Chief John Roe arrived.", "John Roe signed the log."}},
     {{"John", "Roe", "John", "Roe"}},
     2},
    {"civilian_shares_officer_surname",
     {{"Officer Mark Smith arrived at 10:40.", "Anna Smith was arrested.", "Officer Smith read her rights.",
       "Mark Smith filed the report."},
      {"Smith was released on bail the next morning."}},
     {{"Anna", "Smith"}, {"Smith"}},
     2},
    {"name_split_across_line_break",
     {{"Signed by John", "Smith on 5 May 2023.", "Co-signer: Karen Smith-", "Jones"}},
     {{"John", "Smith", "Karen", "Smith-", "Jones"}},
     3},
    {"cross_line_pair_refused_when_next_line_holds_a_name",
     {{"Signed by John", "Main Street office on 5 May"}},
     {{}},
     0},
    {"name_on_three_pages",
     {{"Claimant: Rosa Delgado", "Claim received in full."},
      {"The claim of Ms. Delgado was reviewed."},
      {"DELGADO, ROSA", "Claim number 55-1234"}},
     {{"Rosa", "Delgado"}, {"Delgado"}, {"DELGADO,", "ROSA"}},
     3},
    {"no_names_at_all", {{"QUARTERLY STATEMENT", "Balance carried forward: 1,200.00"}}, {{}}, 0},
};

// Test names come from each case's name field.
INSTANTIATE_TEST_SUITE_P(Documents, RuleNamesTest, ::testing::ValuesIn(kDocuments),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mirvanto::test
