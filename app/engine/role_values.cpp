#include "app/engine/label_search.h"

#include "app/engine/command_replies.h"
#include "app/engine/copilot_bridge.h"
#include "app/engine/label_layout.h"
#include "app/engine/person_labels.h"

#include "app/lexicon/name_filter.h"
#include "app/utils/ecma_regex.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace mirvanto {

using namespace Qt::StringLiterals;
using labels::bareWord;
using labels::courtesyTitles;
using labels::officerTitles;

namespace {

// The label forms a role typed in a command takes on a form: "witness" is
// "Witness:", "victims" is "Victim:", and a name may stand after "Patient
// name:" as well as after "Patient:".
QStringList roleLabelForms(const QString& role)
{
    const QString typed = role.simplified();
    QStringList forms{typed};
    // "Daughter's name:" names the daughter.
    forms.append(typed + u"'s name"_s);
    if (typed.endsWith(u"es"_s) && typed.size() > 4)
        forms.append(typed.chopped(2));
    if (typed.endsWith(u's') && !typed.endsWith(u"ss"_s) && typed.size() > 3)
        forms.append(typed.chopped(1));
    const qsizetype bare = forms.size();
    for (qsizetype i = 0; i < bare; ++i)
        forms.append(forms.at(i) + u" name"_s);
    return forms;
}

// The words of a label's value that make up the person's name: the value's
// first piece of no other shape, after a courtesy title or a rank, when it
// reads as a name (a capital first, then words of letters). "Rosa lbarra"
// is a name whatever recognition made of the surname's first letter.
// Particles included ("Maria de la Cruz Santos").
constexpr int kMaxRoleNameWords = 5;

QList<int> personNameWords(const QList<OcrElement>& words, const QList<LabelValuePiece>& pieces)
{
    static const QRegularExpression letters = ecmaRegex(u"^[\\p{L}][\\p{L}'’.-]*,?$"_s, EcmaFlags{.unicode = true});
    for (const LabelValuePiece& piece : pieces) {
        if (piece.shaped)
            continue;
        QList<int> name;
        int wordsOfThisName = 0;
        for (int w : piece.words) {
            const QString t = words.at(w).text.trimmed();
            const QString bare = bareWord(t);
            const QString lower = bare.toLower();
            if (wordsOfThisName == 0 && (courtesyTitles().contains(lower) || officerTitles().contains(lower)))
                continue;
            if (!letters.match(t).hasMatch())
                break;
            // The next field's words end the name ("Henrik Aalto, SSN …"),
            // and an answer in place of a name is none ("Driver: Self").
            if (isFormAcronym(bare) || isFormWord(bare) || isFormAnswerWord(bare))
                break;
            // After a comma another person's name may follow ("Ingrid
            // Solberg, Tomasz Nowicki"); it starts with a capital.
            if (wordsOfThisName == 0 && !name.isEmpty() && !t.front().isUpper())
                break;
            name.append(w);
            ++wordsOfThisName;
            if (wordsOfThisName > kMaxRoleNameWords)
                return {};
            if (t.endsWith(u',') || t.endsWith(u';'))
                wordsOfThisName = 0;
        }
        if (name.isEmpty())
            return {};
        if (!words.at(name.first()).text.trimmed().front().isUpper())
            return {};
        return name;
    }
    return {};
}

} // namespace

QList<CopilotBridge::RoleValue> CopilotBridge::roleValues(const QString& role, bool nameOnly) const
{
    QList<RoleValue> out;
    const QStringList forms = roleLabelForms(role);
    for (int p = 0; p < m_pageOcrElements.size(); ++p) {
        if (!actsOnPage(p))
            continue;
        const QList<OcrElement> words = m_pageOcrElements.at(p);
        const QList<OcrElement> lines = m_pageOcrLines.value(p);
        QSet<std::pair<int, int>> seen;
        for (const QString& form : forms) {
            for (const TargetLabelValue& v : findTargetLabelValues(form, lines, words)) {
                // "Patient:" is found once, by the first form that names it.
                const std::pair<int, int> at{v.labelLine, v.words.isEmpty() ? -1 : v.words.first()};
                if (seen.contains(at))
                    continue;
                seen.insert(at);
                RoleValue value;
                value.page = p;
                value.label = v.label;
                value.words = nameOnly ? personNameWords(words, splitLabelValue(words, v.words)) : v.words;
                out.append(value);
            }
        }
    }
    return out;
}

bool CopilotBridge::roleNamedOnAPage(const QString& role) const
{
    const QList<RoleValue> found = roleValues(role, false);
    return std::any_of(found.cbegin(), found.cend(), [](const RoleValue& v) { return !v.words.isEmpty(); });
}

IntentResult CopilotBridge::executeRoleName(const RedactionIntent& intent)
{
    const QString role = intent.owner.value_or(QString());
    const QList<RoleValue> found = roleValues(role, true);
    if (found.isEmpty())
        return IntentResult{unknownRoleReply(intent, role), intent.target, {}};
    QString firstLabel = found.first().label;
    QList<RoleValue> named;
    for (const RoleValue& v : found) {
        if (!v.words.isEmpty())
            named.append(v);
    }
    if (named.isEmpty())
        return IntentResult{roleWithoutNameReply(firstLabel), intent.target, {}};
    firstLabel = named.first().label;

    OrderedStringSet terms;
    if (intent.action == RedactionAction::reveal) {
        QSet<QString> keys;
        for (const RoleValue& v : std::as_const(named)) {
            const QList<OcrElement>& words = m_pageOcrElements.at(v.page);
            for (int w : v.words)
                keys.insert(rectKey(v.page, words.at(w).boundingBox));
        }
        RevealOutcome outcome = revealBoxes(intent, &keys);
        int count = 0;
        for (const auto& [page, rects] : outcome.revealed) {
            const QList<CoveredValue> values = coveredValues(page, withoutStillCovered(page, rects));
            count += int(values.size());
            addValueTerms(values, terms);
            for (const Rect& r : rects)
                m_rectSources.remove(rectKey(page, r));
        }
        // Black under a box that also covers other values: not unredacted.
        if (count == 0 && outcome.keptValues > 0)
            return IntentResult{nothingRevealedKeptReply(outcome.keptValues), intent.target, {}};
        if (count == 0)
            return IntentResult{roleNotRedactedReply(firstLabel), intent.target, {}};
        return IntentResult{confirmationReply(intent, count, count, terms.values()), intent.target, terms.values()};
    }

    m_alreadyCovered = 0;
    int count = 0;
    for (const RoleValue& v : std::as_const(named)) {
        const QList<OcrElement>& words = m_pageOcrElements.at(v.page);
        QList<Rect> rects;
        QStringList labels;
        for (int w : v.words) {
            rects.append(words.at(w).boundingBox);
            labels.append(words.at(w).text.trimmed());
        }
        const QString first = rectKey(v.page, rects.first());
        for (const Rect& r : std::as_const(rects))
            joinValues(rectKey(v.page, r), first);
        count += deliverBatch(v.page, rects, labels, QString(tally::names), &terms);
    }
    return IntentResult{labelValueReply(intent, firstLabel, count, m_alreadyCovered, terms.values()), intent.target,
                        terms.values()};
}

} // namespace mirvanto
