// A person's name is boxed whole: every word of the name that a rule, the
// lexicon or a field label found, on its line, and nothing beyond it.

#include "name_pipeline_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto::test {
namespace {

struct WholeNameCase {
    const char* name;
    Pages pages;
    PageLabels boxed; // expected labels per page, in word order
    int values; // the names they make
};

void PrintTo(const WholeNameCase& c, std::ostream* os) { *os << c.name; }

class WholeNamesTest : public ::testing::TestWithParam<WholeNameCase> {};

TEST_P(WholeNamesTest, BoxesEveryWordOfTheName)
{
    const WholeNameCase& c = GetParam();
    CopilotBridge bridge;
    loadPages(bridge, c.pages);
    const int count = CopilotBridgeTestAccess::runNames(bridge);
    EXPECT_EQ(takeLabels(bridge, c.pages.size()), c.boxed);
    EXPECT_EQ(count, c.values);
}

const WholeNameCase kCases[] = {
    // The surname is known from the taxpayer's line; the dependent's first
    // name is in no list of first names.
    {"unknown_first_name_beside_a_found_surname",
     {{"Form 1040 Dependents", "Taxpayer: Erik Lindqvist", "Dependent: Mila Lindqvist, SSN 733-10-2456"}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist,"}},
     2},
    {"dependents_list_alone",
     {{"Dependents", "Dependent: Mila Lindqvist, SSN 733-10-2456", "Dependent: Oskar Brandt, SSN 733-10-2457"}},
     {{"Mila", "Lindqvist,", "Oskar", "Brandt,"}},
     2},
    {"four_word_name_after_a_witness_label",
     {{"Witness: John Jacob Jingle Schmidt"}},
     {{"John", "Jacob", "Jingle", "Schmidt"}},
     1},
    // Recognition read a capital I as a lower-case l, and an o as a zero.
    {"surnames_misread_by_recognition",
     {{"Emergency contact: Rosa lbarra", "Relationship: sister"}, {"Nadia T0lbert signed the release."}},
     {{"Rosa", "lbarra"}, {"Nadia", "T0lbert"}},
     2},
    // Only a word that cannot be an English word is read back: "left" and
    // "lbs" stay as written, and stay readable.
    {"ordinary_words_are_not_read_as_names",
     {{"Emergency contact: Rosa lbarra", "Rosa lbarra left the ward with 5 lbs of luggage."}},
     {{"Rosa", "lbarra", "Rosa", "lbarra"}},
     2},
    {"particles_and_a_hyphenated_part_after_a_found_first_name",
     {{"Claimant: Lucia de la Cruz-Ortega, DOB 01/02/1980"}},
     {{"Lucia", "de", "la", "Cruz-Ortega,"}},
     1},
    {"unknown_first_name_inside_a_sentence",
     {{"Taxpayer: Erik Lindqvist", "The car was lent to Mila Lindqvist on Friday."}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist"}},
     2},
    {"name_after_a_line_without_a_full_stop",
     {{"Taxpayer: Erik Lindqvist", "Mila Lindqvist"}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist"}},
     2},
    // What is no part of the name stays readable beside it.
    {"word_opening_a_sentence",
     {{"Taxpayer: Erik Lindqvist", "The return was filed late.", "Yesterday Mila Lindqvist called."}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist"}},
     2},
    {"capitalised_word_the_document_also_writes_in_lower_case",
     {{"Taxpayer: Erik Lindqvist", "Invoice sent to Mila Lindqvist Plumbing for the plumbing repair."}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist"}},
     2},
    {"next_column_of_a_table",
     {{"Taxpayer: Erik Lindqvist", "Mila Lindqvist        Uppsala"}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist"}},
     2},
    {"company_name",
     {{"Taxpayer: Erik Lindqvist", "Paid to Lindqvist Holdings LLC for Mila Lindqvist."}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist."}},
     2},
    {"officer_after_a_comma",
     {{"Taxpayer: Erik Lindqvist", "Present: Mila Lindqvist, Officer Dana Reyes"}},
     {{"Erik", "Lindqvist", "Mila", "Lindqvist,"}},
     2},
    {"relationship_and_answer_words",
     {{"Emergency contact: Rosa Ibarra Sister", "Spouse: None", "None of the above applies."}},
     {{"Rosa", "Ibarra"}},
     1},
    // The officer's misread surname is read as the officer's, not as a
    // civilian's name.
    {"misread_officer_surname_stays_readable",
     {{"Officer Dana lbarra took the report.", "Nadia T0lbert saw Dana lbarra leave."}},
     {{"Nadia", "T0lbert"}},
     1},
};

INSTANTIATE_TEST_SUITE_P(Names, WholeNamesTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace mirvanto::test
