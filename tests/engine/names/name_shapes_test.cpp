// Names that the first-name list alone does not find, one table of cases for
// each shape, and the ordinary words beside them that stay readable.

#include "name_pipeline_fixture.h"

#include <gtest/gtest.h>

namespace mirvanto::test {
namespace {

struct ShapeCase {
    const char* name;
    Pages pages;
    PageLabels boxed; // expected labels per page, in delivery order
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class NameShapes : public ::testing::TestWithParam<ShapeCase> {};

// The boxes of every page as a set of labels per page: which words are
// covered, whatever the order the stages delivered them in.
PageLabels sorted(PageLabels labels)
{
    for (QStringList& page : labels)
        page.sort();
    return labels;
}

TEST_P(NameShapes, BoxesTheNameAndNothingElse)
{
    const ShapeCase& c = GetParam();
    CopilotBridge bridge;
    loadPages(bridge, c.pages);
    CopilotBridgeTestAccess::runNames(bridge);
    EXPECT_EQ(sorted(takeLabels(bridge, c.pages.size())), sorted(c.boxed));
}

// After a courtesy or religious title, whatever the first name.
const ShapeCase kTitled[] = {
    {"doctor_and_practice_across_a_comma",
     {{"Referred by Dr. Ignacy Wróbel, Northside Family Practice"}},
     {{"Ignacy", "Wróbel,"}}},
    {"mister_with_a_long_first_name", {{"Mr. Oluwadamilare Bello called the office."}}, {{"Oluwadamilare", "Bello"}}},
    {"father_and_miz",
     {{"Fr. Zbigniew Nowak blessed the house.", "Ms. Sunniva Aas attended."}},
     {{"Zbigniew", "Nowak", "Sunniva", "Aas"}}},
    {"surname_alone_after_a_title", {{"Mrs. Okafor-Eze was not at home."}}, {{"Okafor-Eze"}}},
    {"street_named_after_a_doctor_is_no_name", {{"Clinic at 40 Oak Dr. Springfield"}}, {{}}},
    {"officer_rank_stays_readable", {{"Officer Dana Reyes said the door was open."}}, {{}}},
};

// The value of a label that names a person's role, by its noun.
const ShapeCase kRoleLabels[] = {
    {"student_and_tenant",
     {{"Student: Yaw Boateng", "Tenant: Babajide Okonjo"}},
     {{"Yaw", "Boateng", "Babajide", "Okonjo"}}},
    {"qualified_and_joined_roles",
     {{"Co-signer: Halvard Brekke", "Parent/Guardian: Temitope Adeyemi", "Charge nurse: Ama Owusu, RN"}},
     {{"Halvard", "Brekke", "Temitope", "Adeyemi", "Ama", "Owusu,"}}},
    {"surname_that_is_a_document_word",
     {{"Dependent: Nora Judge", "Spouse: Kevin May"}},
     {{"Nora", "Judge", "Kevin", "May"}}},
    {"relationship_label_with_a_first_name_alone", {{"Daughter: Freya", "Interviewer: Callum"}}, {{"Freya", "Callum"}}},
    {"no_name_in_the_value", {{"Landlord: Riverside Properties LLC", "Tenant: Same as above"}}, {{}}},
};

// Names in running text, by the words around them.
const ShapeCase kRunningText[] = {
    {"verbs_of_signing_and_living",
     {{"Babajide Okonjo signed the lease on Friday.", "Yaw Boateng lives with his aunt."}},
     {{"Babajide", "Okonjo", "Yaw", "Boateng"}}},
    {"relationship_noun_before_a_first_name", {{"She came with her son Callum and a neighbour."}}, {{"Callum"}}},
    {"signed_by", {{"The form was signed by Temitope Adeyemi yesterday."}}, {{"Temitope", "Adeyemi"}}},
    {"words_no_dictionary_holds", {{"A note from Chidera Nwachukwu about the rent."}}, {{"Chidera", "Nwachukwu"}}},
    // Every other instance of a found name, a sentence opener included.
    {"other_instances_and_the_sentence_opener",
     {{"Tenant: Babajide Okonjo"}, {"Okonjo paid in March.", "Yetunde Okonjo called on Tuesday."}},
     {{"Babajide", "Okonjo"}, {"Okonjo", "Yetunde", "Okonjo"}}},
    {"ordinary_words_before_a_name",
     {{"Presented By Maria Lopez", "Welcome Maria Lopez to the team.", "Dear Sir,"}},
     {{"Maria", "Lopez", "Maria", "Lopez"}}},
    {"job_title_after_a_name", {{"Sofia Lindahl, Director of Operations"}}, {{"Sofia", "Lindahl,"}}},
    {"places_months_and_statement_lines",
     {{"Dayton, Ohio 45402", "Paris, France.", "Monday, March 3", "MIDWEST GAS SUPPLY", "Household Members"}},
     {{}}},
};

// "Last, First", in lists and in capitals.
const ShapeCase kLastFirst[] = {
    {"list_in_a_sentence",
     {{"We interviewed Halloran, Bridget; Mwangi, Peter M.; Van Houten, Agathe."}},
     {{"Halloran,", "Bridget;", "Mwangi,", "Peter", "M.;", "Van", "Houten,", "Agathe."}}},
    {"capitals_with_an_initial_and_the_name_written_out",
     {{"FORD, DENISE A.", "Denise A. Ford signed below."}},
     {{"FORD,", "DENISE", "A.", "Denise", "A.", "Ford"}}},
};

// Particles and a middle initial that recognition read as a digit.
const ShapeCase kParticles[] = {
    {"joined_and_separate_particles",
     {{"Tenant: Rashid al-Farsi", "Rashid al-Farsi paid the deposit.", "Tenant: Mateo de los Reyes",
       "Mateo de los Reyes moved in."}},
     {{"Rashid", "al-Farsi", "Rashid", "al-Farsi", "Mateo", "de", "los", "Reyes", "Mateo", "de", "los", "Reyes"}}},
    {"saint_in_a_surname",
     {{"Tenant: Marie St. Germain", "Marie St. Germain signed."}},
     {{"Marie", "St.", "Germain", "Marie", "St.", "Germain"}}},
    {"initial_read_as_a_zero", {{"Student: BENEDICT 0. ADAMU"}}, {{"BENEDICT", "0.", "ADAMU"}}},
};

// Forms of two columns with the values on the line below, and tables with a
// column of people.
const ShapeCase kColumns[] = {
    {"next_column_label_is_no_value",
     {{"Last name          Date of birth", "Okonjo             03/14/1990"}},
     {{"Okonjo"}}},
    {"next_row_of_labels_is_no_value",
     {{"Last name          Date of birth", "City               State          ZIP code"}},
     {{}}},
    {"both_columns_name_the_person",
     {{"First name          Middle initial", "Babajide            T."}},
     {{"Babajide", "T."}}},
    {"name_column_of_a_table",
     {{"Household members", "Name              City          Phone", "Ilse Marten       Uppsala       555-201-7710",
       "Yetunde Okafor    Lagos         555-201-7711", "Total members: 2"}},
     {{"Ilse", "Marten", "Yetunde", "Okafor"}}},
    // A row whose cell ends in a role is no header of a column of people.
    {"row_with_a_role_is_no_header",
     {{"Name               Title                   Ext.", "Kwame Mensah       Facilities Manager      4411",
       "Priya Raghunathan  Payroll Coordinator     4412"}},
     {{"Kwame", "Mensah", "Priya", "Raghunathan"}}},
    {"value_ends_at_the_next_column",
     {{"Preparer's name: Ingrid Solvang        Firm's name: Harbor Tax Services"}},
     {{"Ingrid", "Solvang"}}},
    // Lines under a header that fill its name column alone are no rows.
    {"form_lines_under_a_header_are_no_rows",
     {{"Name               Relationship       Phone", "Yetunde Okafor     Aunt               555-201-7711",
       "Yoruba Lessons", "Kumasi Academy"}},
     {{"Yetunde", "Okafor"}}},
    {"table_without_a_column_of_people",
     {{"Item              City          Phone", "Garden Hose       Uppsala       555-201-7710"}},
     {{}}},
    {"running_text_after_the_table_is_no_row",
     {{"Student           Grade", "Kwabena Asante    4", "The field trip leaves Monday at Nine Oaks Park."}},
     {{"Kwabena", "Asante"}}},
};

const auto caseName = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Titled, NameShapes, ::testing::ValuesIn(kTitled), caseName);
INSTANTIATE_TEST_SUITE_P(RoleLabels, NameShapes, ::testing::ValuesIn(kRoleLabels), caseName);
INSTANTIATE_TEST_SUITE_P(RunningText, NameShapes, ::testing::ValuesIn(kRunningText), caseName);
INSTANTIATE_TEST_SUITE_P(LastFirst, NameShapes, ::testing::ValuesIn(kLastFirst), caseName);
INSTANTIATE_TEST_SUITE_P(Particles, NameShapes, ::testing::ValuesIn(kParticles), caseName);
INSTANTIATE_TEST_SUITE_P(Columns, NameShapes, ::testing::ValuesIn(kColumns), caseName);

} // namespace
} // namespace mirvanto::test
