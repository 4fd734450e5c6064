/*
 * Turns redaction actions and commands into diagnostic text. A command's action, target, type,
 * label and page are written every time, with an absent type or page shown as null, and its parts
 * are written by calling the same function on each one.
 */
#include "app/engine/redaction_intent.h"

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
    case RedactionAction::report:
        return QStringLiteral("RedactionAction.report");
    }
    // Reached only when the action holds a value outside the four enumerators; the result is then
    // an empty string.
    return {};
}

QString toString(const RedactionIntent& intent)
{
    const QString null = QStringLiteral("null");
    // The page is printed as stored, with no conversion between 1-based and 0-based.
    QString text = QStringLiteral("RedactionIntent(%1, \"%2\", type=%3, label=%4, page=%5")
                       .arg(toString(intent.action), intent.target, intent.type.value_or(null),
                            intent.label ? QStringLiteral("true") : QStringLiteral("false"),
                            intent.page ? QString::number(*intent.page) : null);
    // The fields of compound and owned commands are written only when set.
    if (intent.owner)
        text += QStringLiteral(", owner=\"%1\"").arg(*intent.owner);
    if (!intent.except.isEmpty())
        text += QStringLiteral(", except=") + intent.except.join(u',');
    if (intent.unclear)
        text += QStringLiteral(", unclear=\"%1\"").arg(*intent.unclear);
    if (intent.quoted)
        text += QStringLiteral(", quoted=true");
    if (intent.valueOf)
        text += QStringLiteral(", valueOf=") + *intent.valueOf;
    // Each part brings its own closing parenthesis, so nested parts read as nested
    // RedactionIntent(...) texts.
    for (const RedactionIntent& part : intent.parts)
        text += QStringLiteral(", part=") + toString(part);
    return text + u')';
}

} // namespace mirvanto
