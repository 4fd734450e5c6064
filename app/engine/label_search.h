#pragma once

#include "app/utils/rect.h"
#include "app/workspace/ocr_result.h"

#include <QList>
#include <QString>
#include <QStringList>

// The values that form labels introduce, one file for each job:
// label_values.cpp (values beside a named label: licence, account, address,
// and labels typed as free text), field_values.cpp (fields whose value is
// known by its label: person names, insurance identifiers), person_labels.cpp
// (which labels introduce a person's name and which words of the value are
// the name), role_values.cpp (a person named by a role: "the witness").
namespace mirvanto {

// Targets with their own label expressions; any other target is free label
// text searched as a lower-case substring of each line.
inline constexpr char16_t kLabelTargetLicense[] = u"license";
inline constexpr char16_t kLabelTargetAccount[] = u"account";
inline constexpr char16_t kLabelTargetAddress[] = u"address";
inline constexpr char16_t kLabelTargetRouting[] = u"routing";

// The value boxes found beside form labels on one page, with the recognised
// text each box covers (parallel lists, in discovery order).
struct LabelValueBoxes {
    QList<Rect> rects;
    QStringList labels;
    // Per box, the index of its label line among the page's lines: the boxes
    // of one label make up one value (an address block, an account number).
    QList<int> labelLines;
};

// Finds the label lines of `target` (lower case) among a page's recognised
// lines and collects the words that carry their values: for an address the
// lines below the label, for every other target the numbers on the label's
// row. Boxes are in page-image pixels. `page` (0-based) only names the page in
// log lines. A target that is empty after trimming finds nothing.
LabelValueBoxes findLabelValues(const QString& target, int page, const QList<OcrElement>& lines,
                                const QList<OcrElement>& words);

// Fields of a form whose value is known by its label alone.
enum class FieldKind {
    // "First name", "Last name", "Surname", "Patient", "Taxpayer", "Spouse",
    // "Emergency contact", "Name of …": the value is a person's name.
    personName,
    // "Member ID", "Policy number", "Group number", "Subscriber ID",
    // "Insurance ID": the value is an insurance identifier of letters,
    // digits, dashes and spaces holding at least four digits.
    insuranceId,
};

// One field value found beside its label: on the label's line after it, or,
// when nothing follows the label there, in the label's column on the line
// below (forms that print the label above its box).
struct FieldValue {
    int labelLine = 0; // index of the label's line among the page's lines
    int valueLine = 0; // index of the line the value stands on
    QString label; // the label as recognised ("Last name")
    QString text; // the value's words joined by single spaces
    QList<int> words; // indices of the value's words among the page's words
};

// The values of every field of `kind` on one page, in line order.
QList<FieldValue> findFieldValues(FieldKind kind, const QList<OcrElement>& lines, const QList<OcrElement>& words);

// The names in the name column of a table on one page: under a header row
// whose cells hold a column of people ("Name", "Full name", "Member",
// "Patient", "Student") beside other columns, the cell of each row below in
// that column, while it reads as a person's name. Rows are read as drawn, so
// cells that recognition reports as lines of their own count too.
QList<FieldValue> findNameColumnValues(const QList<OcrElement>& words);

// An insurance identifier that a page's recognised text shows after its
// label, whether or not its words were found: the text the completeness
// check looks for under the page's boxes.
struct FieldText {
    int labelLine = 0; // the line of its label
    int line = 0; // the line the value stands on
    int start = 0; // UTF-16 range of the value in that line's text
    int end = 0;
    QString label;
};
QList<FieldText> findInsuranceIdTexts(const QList<OcrElement>& lines);

// Whether a text is shaped like an insurance identifier: letters, digits,
// dashes and spaces with at least four digits.
bool isInsuranceIdValue(const QString& text);

// A form label named by free text ("Emergency contact", "Signature") and
// the words of its value: after the label on its line, up to the next label
// there; or, when nothing follows it on its line, the words in its column on
// the line below. `words` is empty when neither holds recognised text (a
// handwritten signature).
struct TargetLabelValue {
    int labelLine = 0; // index of the label's line among the page's lines
    int valueLine = 0; // index of the line the value stands on
    QString label; // the label as recognised, with its colon ("Emergency contact:")
    QList<int> words; // indices of the value's words among the page's words, in order
};

// One of the values a label's value holds ("Sarah Whitaker" and "(555)
// 201-9921" of "Sarah Whitaker, (555) 201-9921"): the indices of its words
// among the page's words and the tally category it counts under; `shaped`
// when an entity pattern gave it that category.
struct LabelValuePiece {
    QList<int> words;
    QString category;
    bool shaped = false;
};

// Whether a free-text target may name a form label rather than a value: no
// person's name (a speaker in a transcript), no digits, no colon typed with
// it, and a single word only when forms use it as a label.
bool mayNameAFormLabel(const QString& target);

// Every place on one page where `target` (any letter case, any white space
// between its words) stands as a label: followed by a colon, not inside a
// longer word.
QList<TargetLabelValue> findTargetLabelValues(const QString& target, const QList<OcrElement>& lines,
                                              const QList<OcrElement>& words);

} // namespace mirvanto
