/*
 * Turns a redaction action, or a whole intent, into diagnostic text, spelling out a missing type
 * or page as null and the label flag as true or false.
 */
#include "app/services/redaction_intent.h"

namespace mirvanto {

QString toString(RedactionAction action)
{
    switch (action) {
    case RedactionAction::redact:
        return QStringLiteral("RedactionAction.redact");
    case RedactionAction::reveal:
        return QStringLiteral("RedactionAction.reveal");
    case RedactionAction::review:
        return QStringLiteral("RedactionAction.review");
    }
    // Reached only for a value outside the three enumerators, which then yields an empty string.
    return {};
}

QString toString(const RedactionIntent& intent)
{
    const QString null = QStringLiteral("null");
    return QStringLiteral("RedactionIntent(%1, \"%2\", type=%3, label=%4, page=%5)")
        .arg(toString(intent.action), intent.target, intent.type.value_or(null),
             intent.label ? QStringLiteral("true") : QStringLiteral("false"),
             intent.page ? QString::number(*intent.page) : null);
}

} // namespace mirvanto
