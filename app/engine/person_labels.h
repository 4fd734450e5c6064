#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The form labels whose value is a person's name, and the words of such a
// value that make up the name.
namespace mirvanto::labels {

struct PersonLabelExpressions {
    // Labels that name the person's name outright ("Last name", "Surname",
    // "Patient name", "Name of insured"): the value needs no colon.
    QRegularExpression strongName;
    // Labels that name a role whose value is a name ("Patient", "Spouse",
    // "Name"): the value needs a colon, or must read as a person's name.
    QRegularExpression weakName;
    // A capital, then letters, apostrophes or hyphens; an initial may end
    // with a full stop and any word with a comma ("SMITH, JOHN").
    QRegularExpression nameWord;
};

const PersonLabelExpressions& personLabelExpressions();

// The nouns that name the role a person plays in a document ("tenant",
// "student", "nurse", "son"), singular and in lower case: a label ending in
// one ("Charge nurse:", "Co-signer:", "Parent/Guardian:") introduces a
// person's name, and so does the noun before a name in running text. The one
// list of such nouns; officers' ranks are not among them.
const QSet<QString>& personRoleNouns();

// Words before "name" that make it the name of something other than a person.
const QSet<QString>& nonPersonQualifiers();

// Courtesy titles before a name: not boxed, the name follows.
const QSet<QString>& courtesyTitles();

// Ranks before a name: the value names an officer, whom the name rules keep
// visible ("Name: Sgt. Linda Park").
const QSet<QString>& officerTitles();

// The leading words of a name value, or none when the words are no
// person's name (a company, a heading, an officer).
std::optional<QList<int>> nameValueWords(const QStringList& texts, bool needPersonName);

} // namespace mirvanto::labels
