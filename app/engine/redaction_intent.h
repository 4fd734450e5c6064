#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace mirvanto {

// report: a question about the document ("what did you find?"), answered
// from its current boxes; nothing changes.
enum class RedactionAction { redact, reveal, review, report };

// "RedactionAction.redact" and so on.
QString toString(RedactionAction action);

// One redaction command, whoever produced it (the rule parser, the model
// router or the engine's own sub-commands).
struct RedactionIntent {
    RedactionAction action = RedactionAction::redact;
    QString target;
    std::optional<QString> type; // category code, "PII_ALL" or "COLLISION_RESOLVE"
    bool label = false; // target is a form-label word
    std::optional<int> page; // 1-based; absent means every page
    // Whose value a category or label command names ("John" in "John's
    // phone number"): only the values on that person's line or block. An
    // owner in lower case is a role ("patient" in "the patient's phone"): the
    // person is the value of the form label naming it. A pronoun owner of a
    // name ("his name") names nobody.
    std::optional<QString> owner;
    // A command naming several categories ("emails and phone numbers"): each
    // part is carried out in turn and the reply counts each.
    std::vector<RedactionIntent> parts;
    // Category codes a "PII_ALL" command leaves out ("everything except names").
    QStringList except;
    // A clause the rules cannot act on ("except officers"): the command
    // changes nothing and the reply names the clause.
    std::optional<QString> unclear;
    // The target was typed between quotes: it is searched as typed, common
    // words and all ("information"), as one phrase.
    bool quoted = false;
    // The category code of a value typed after its category word ("the name
    // Lucia de la Cruz", "address 42 Oak Street"): the target is one value of
    // that category, searched as one phrase.
    std::optional<QString> valueOf;

    friend bool operator==(const RedactionIntent&, const RedactionIntent&) = default;
};

// Diagnostics only: RedactionIntent(RedactionAction.redact, "x", type=null, label=false, page=null)
QString toString(const RedactionIntent& intent);

} // namespace mirvanto
