#include "app/engine/copilot_bridge.h"

#include "app/engine/command_replies.h"
#include "app/engine/label_search.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"
#include "app/utils/typographic_quotes.h"

#include <QDebug>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Texts used inside coroutines are built here: GCC 12 cannot compile string
// literal macros inside a coroutine body.
QString addressLabelTarget() { return QString::fromUtf16(kLabelTargetAddress); }

void logLabelSearchStart(const QString& target)
{
    qCDebug(lcContent).noquote()
        << QStringLiteral("AUTO label-search: executing _createLabelAdHocRects for \"%1\"").arg(target);
}

void logLabelSearchResult(const QString& target, int matched)
{
    qCDebug(lcContent).noquote()
        << QStringLiteral("AUTO label-search: \"%1\" matched %2 rects").arg(target).arg(matched);
}

void logAddressLabelSearch(int matched)
{
    qDebug().noquote()
        << QStringLiteral("AUTO label-search ADDRESS (via entityType): matched %1 additional rects").arg(matched);
}

// One line of a list command's reply: what the part named and how many
// values it covered (or uncovered).
QString listLine(const RedactionIntent& part, int values, const QString& partReply)
{
    QString line = describeTarget(part) + u": "_s + QString::number(values);
    if (values == 0)
        line += partReply.startsWith(u"Already redacted"_s) ? u" (already redacted)"_s : u" (none found)"_s;
    return line;
}

// `ofCategories`: some part names a category or a label; a list of people
// ("Ingrid Solberg and Tomasz Nowicki") is no list of categories.
QString listReply(bool redact, int total, const QStringList& lines, const QStringList& warnings, bool ofCategories)
{
    QString reply = (redact ? u"Redacted "_s : u"Revealed "_s)
        + (ofCategories ? itemsAcrossCategories(total, int(lines.size()))
                        : QString::number(total) + (total == 1 ? u" item"_s : u" items"_s))
        + u":"_s;
    for (const QString& line : lines)
        reply += u"\n\u2022 "_s + line;
    if (total > 0)
        reply += u"\n\n"_s + QString::fromUtf16(kBarsUpdatedLine);
    if (!warnings.isEmpty())
        reply += u"\n\n"_s + warnings.join(u'\n');
    return reply;
}

QStringList warningLinesOf(const QString& message)
{
    QStringList out;
    for (const QString& l : message.split(u'\n')) {
        if (l.startsWith(u"\u26A0\uFE0F"_s))
            out.append(l);
    }
    return out;
}

// "names but keep officers": the name rules leave officers' names visible.
bool mentionsOfficers(const QString& target)
{
    static const QRegularExpression re = ecmaRegexI(u"\\b(?:officers?|police|cops)\\b"_s);
    return re.match(target).hasMatch();
}

QString officersKeptNote() { return u"Officers' names were left visible: the name rules keep them unredacted."_s; }

QString noOfficerKeptNote(bool anyOfficerFound)
{
    if (anyOfficerFound)
        return u"No officer's name was left visible."_s;
    return u"I found no officer's name (a name after a rank such as Officer or Sgt.), so none was left visible."_s;
}

// Lets the workspace redraw with the boxes just delivered before the reply.
QCoro::Task<> yieldToEventLoop()
{
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await pause;
}

} // namespace

QCoro::Task<IntentResult> CopilotBridge::executeIntent(RedactionIntent intent, IntentProgress onProgress)
{
    if (!hasActiveDocument())
        co_return IntentResult{QString::fromUtf16(kNoDocumentReply), std::nullopt, {}};

    // Counted, so that a command that ends while another still runs does not
    // clear the other's busy flag.
    ++m_runningCommands;
    setIsExecuting(true);
    QPointer<CopilotBridge> self(this);
    struct EndCommand {
        QPointer<CopilotBridge>& bridge;
        ~EndCommand()
        {
            if (bridge) {
                --bridge->m_runningCommands;
                bridge->setIsExecuting(bridge->m_runningCommands > 0);
            }
        }
    } endCommand{self};

    // The page texts are held with straight quotes; so is the target
    // ("Redact Sarah O’Connor" finds "O’Connor" read as "O'Connor").
    intent.target = foldTypographicQuotes(intent.target);
    IntentProgress combinedProgress = [onProgress](int step, int total, const QString& text) {
        if (onProgress)
            onProgress(step, total, text);
    };
    auto running = executeIntentInner(intent, combinedProgress, {});
    co_return co_await running;
}

QCoro::Task<IntentResult> CopilotBridge::executeIntentInner(RedactionIntent intent, IntentProgress onProgress,
                                                            NameSubProgress onNameSubProgress)
{
    const bool redact = intent.action == RedactionAction::redact;

    if (intent.unclear)
        co_return IntentResult{unclearClauseReply(intent), intent.target, {}};
    // "on page 99" of two pages names nothing: acting on no page would
    // answer as if the page had been searched.
    if (intent.page && (*intent.page < 1 || *intent.page > pageCount()))
        co_return IntentResult{missingPageReply(intent, pageCount()), intent.target, {}};
    if (intent.action == RedactionAction::report)
        co_return reportFindings(intent);
    if (intent.action == RedactionAction::review) {
        auto reviewing = executeReview(intent);
        co_return co_await reviewing;
    }
    if (!intent.parts.empty()) {
        auto listing = executeListIntent(intent);
        co_return co_await listing;
    }

    // "john's name" typed in lower case is John: a name of its own, as when
    // typed "John's name".
    if (intent.owner && intent.type == category::name && !isPronounOwner(*intent.owner)
        && !isRoleOwner(*intent.owner)) {
        RedactionIntent person = intent;
        person.target = *intent.owner;
        person.type.reset();
        person.owner.reset();
        auto naming = executeIntentInner(person, onProgress, onNameSubProgress);
        co_return co_await naming;
    }

    // A command that names a page acts on that page only, shown or not. The
    // limit is this command's: it is out of the way at every await, where
    // another command may run.
    PageLimitScope pageLimit(this, pageLimitOf(intent));

    // "his name" names nobody; "the witness's name" is the one person the
    // form's label names: neither is every name of the document.
    if (intent.owner && intent.type == category::name) {
        if (isPronounOwner(*intent.owner))
            co_return IntentResult{unnamedPersonReply(intent), intent.target, {}};
        co_return executeRoleName(intent);
    }
    if (intent.owner && isRoleOwner(*intent.owner) && !roleNamedOnAPage(*intent.owner))
        co_return IntentResult{unknownRoleReply(intent, *intent.owner), intent.target, {}};

    if (intent.action == RedactionAction::reveal && intent.type != category::collisionResolve) {
        if (intent.owner)
            co_return executeOwnedField(intent);
        co_return executeReveal(intent);
    }
    if (intent.type == category::piiAll) {
        pageLimit.suspend();
        auto batch = executeAllCategories(intent, onProgress);
        co_return co_await batch;
    }
    if (intent.type == category::collisionResolve)
        co_return resolveCollision(intent.target);
    if (redact && !intent.type && !intent.label && nameCollision(intent.target))
        co_return resolveCollision(intent.target);
    if (intent.owner)
        co_return executeOwnedField(intent);
    // "redact the", "hide numbers": boxing every word of the document is
    // never what such a line means. A quoted word is meant as typed.
    if (!intent.type && !intent.label && !intent.quoted && isGenericTarget(intent.target))
        co_return IntentResult{genericTargetReply(intent), intent.target, {}};
    // "redact the signature": the signed name, not the word "Signature:".
    if (redact && !intent.type && !intent.label && !intent.quoted) {
        if (std::optional<IntentResult> labelled = redactLabelValues(intent))
            co_return *labelled;
        // "redact the adjuster" where no label names one: the role word of
        // a sentence is neither the person nor a value.
        if (roleNamedOnlyInRunningText(intent.target))
            co_return IntentResult{unknownRoleReply(intent, intent.target), intent.target, {}};
    }

    OrderedStringSet terms;
    QPointer<CopilotBridge> self(this);

    if (intent.type == category::name && redact) {
        pageLimit.suspend();
        auto naming = executeGemmaNameRedaction(onNameSubProgress, &terms, pageLimitOf(intent));
        const int named = co_await naming;
        if (!self)
            co_return IntentResult{};
        // Read as the pipeline left it: its end resumes this command at once.
        const bool foundBlackNames = m_alreadyCovered > 0;
        pageLimit.resume();
        // The pipeline delivers a name once per pass that finds it; what is
        // black already is counted by value instead.
        const int namesAlreadyCovered = foundBlackNames ? currentFindings().values.value(QString(tally::names)) : 0;
        // Said only of what the page shows: an officer's name left readable.
        const bool officersAsked = mentionsOfficers(intent.target);
        const bool officersKept = officersAsked && officerNameLeftVisible();
        const QRegularExpression* namePattern = entityPattern(category::name);
        InferredRows inferred;
        std::optional<QString> warning;
        if (namePattern) {
            inferred = remediateByColumnInference(*intent.type, *namePattern);
            if (inferred.total > 0)
                terms.insert(inferredRowsTerm(*intent.type));
            warning = checkEntityCompleteness(*intent.type, *namePattern, inferred);
        }
        pageLimit.suspend();
        auto redrawing = yieldToEventLoop();
        co_await redrawing;
        if (!self)
            co_return IntentResult{};
        const int placed = named + inferred.total;
        // Names found again that are all black already are no miss.
        QStringList parts;
        if (placed == 0 && namesAlreadyCovered > 0)
            parts.append(alreadyRedactedReply(intent, namesAlreadyCovered));
        else
            parts.append(buildConfirmation(intent, placed, placed, terms.values()));
        if (officersAsked)
            parts.append(officersKept ? officersKeptNote() : noOfficerKeptNote(!m_exemptNames.isEmpty()));
        if (warning)
            parts.append(*warning);
        if (const std::optional<QString> collisions = buildCollisionWarning())
            parts.append(*collisions);
        co_return IntentResult{parts.join(QString::fromLatin1("\n\n")), intent.target, terms.values()};
    }

    // Generic path: toggle boxes on screen, then make new ones.
    const QList<QRegularExpression> patterns = patternSetFor(intent.type);
    const QRegularExpression* first = patterns.isEmpty() ? nullptr : &patterns.first();

    // Free text and label text are searched as text: an empty one would match
    // every word and every box.
    if ((intent.label || patterns.isEmpty()) && intent.target.trimmed().isEmpty())
        co_return IntentResult{emptyTargetReply(intent), intent.target, {}};

    int count = 0;
    for (int i = 0; i < m_canvasKeys.size(); ++i) {
        if (intent.page && i + 1 != *intent.page)
            continue;
        PageCanvasHandle* canvas = canvasOnScreen(i);
        if (!canvas)
            continue;
        const QList<Rect> onBefore = switchedOnRects(*canvas);
        OrderedStringSet toggledWords;
        if (intent.label) {
            canvas->toggleRectsByLabelAdjacency(intent.target, redact, toggledWords);
        } else if (!patterns.isEmpty()) {
            for (const QRegularExpression& pattern : patterns)
                canvas->toggleRectsByPattern(pattern, redact, toggledWords);
        } else {
            canvas->toggleRectsByText(intent.target, redact, toggledWords);
        }
        const QList<Rect> onAfter = switchedOnRects(*canvas);
        QList<Rect> switched;
        for (const Rect& r : onAfter) {
            if (!onBefore.contains(r))
                switched.append(r);
        }
        for (const Rect& r : onBefore) {
            if (!onAfter.contains(r))
                switched.append(r);
        }
        recordToggle(i, onBefore, onAfter, tallyCategory(intent));
        // Counted and listed by value: the canvas reports the words it switched.
        const QList<CoveredValue> values = coveredValues(i, switched, tallyCategory(intent));
        count += int(values.size());
        addValueTerms(values, terms);
        if (std::none_of(values.cbegin(), values.cend(), [](const CoveredValue& v) { return !v.text.isEmpty(); }))
            terms.insertAll(toggledWords.values());
    }

    m_alreadyCovered = 0;
    if (redact && intent.label) {
        logLabelSearchStart(intent.target);
        const int matched = createLabelAdHocRects(intent, terms);
        count += matched;
        logLabelSearchResult(intent.target, matched);
    }
    if (redact && intent.type == category::address && !intent.label) {
        RedactionIntent addressLabel;
        addressLabel.action = RedactionAction::redact;
        addressLabel.target = addressLabelTarget();
        addressLabel.label = true;
        const int n = createLabelAdHocRects(addressLabel, terms);
        if (n > 0) {
            logAddressLabelSearch(n);
            count += n;
        }
    }
    // Member and policy numbers come in every shape; their labels tell them.
    if (redact && intent.type == category::insuranceId && !intent.label)
        count += createInsuranceFieldRects(terms);
    if (redact && !intent.label) {
        if (patterns.size() <= 1) {
            count += createAdHocRects(intent, first, terms);
        } else {
            for (const QRegularExpression& pattern : patterns)
                count += createAdHocRects(intent, &pattern, terms);
        }
    }
    // What the patterns leave of an address over several lines, and phone
    // numbers known only by their field.
    if (redact && intent.type == category::address && !intent.label)
        count += createAddressLineRects(terms);
    if (redact && intent.type == category::phone && !intent.label)
        count += createPhoneFieldRects(terms);

    // Found again, and every one of them already black: not a miss that
    // scrolling would mend.
    const int alreadyCovered = redact ? m_alreadyCovered : 0;
    if (count == 0 && alreadyCovered == 0) {
        const int raw = countInRawTexts(intent, first);
        if (raw > 0)
            co_return IntentResult{offScreenMatchesReply(intent, raw), intent.target, {}};
    }

    int total = count;
    std::optional<QString> warning;
    if (redact && first && intent.type) {
        const InferredRows inferred = remediateByColumnInference(*intent.type, *first);
        if (inferred.total >= 1)
            terms.insert(inferredRowsTerm(*intent.type));
        total = count + inferred.total;
        warning = checkEntityCompleteness(*intent.type, *first, inferred);
    }
    if (redact && intent.type == category::insuranceId && !intent.label) {
        if (const std::optional<QString> unboxed = checkInsuranceIdCoverage())
            warning = warning ? *warning + u'\n' + *unboxed : *unboxed;
    }
    // A reply says a typed value is covered only when all of it is.
    // A value with digits or an address typed after its category word is
    // searched as one phrase: a word of it elsewhere ("Oak" of "42 Oak
    // Street" in "Oak tree") is no instance of it.
    QList<TypedWordCoverage> uncovered;
    const bool searchedAsAPhrase =
        intent.valueOf == category::address || std::any_of(intent.target.cbegin(), intent.target.cend(), [](QChar c) {
            return c >= u'0' && c <= u'9';
        });
    if (redact && !intent.type && !intent.label && !searchedAsAPhrase)
        uncovered = uncoveredTargetWords(intent);

    pageLimit.suspend();
    auto redrawing = yieldToEventLoop();
    co_await redrawing;
    if (!self)
        co_return IntentResult{};

    QString reply;
    if (count == 0 && total == 0 && alreadyCovered > 0) {
        reply =
            uncovered.isEmpty() ? alreadyRedactedReply(intent, alreadyCovered) : partlyCoveredReply(intent, uncovered);
    } else {
        reply = buildConfirmation(intent, count, total, terms.values());
        if (count > 0 && !uncovered.isEmpty())
            reply += QString::fromLatin1("\n\n") + uncoveredWordsNote(intent, uncovered);
    }
    if (warning)
        reply += QString::fromLatin1("\n\n") + *warning;
    co_return IntentResult{reply, intent.target, terms.values()};
}

std::optional<int> CopilotBridge::pageLimitOf(const RedactionIntent& intent)
{
    if (!intent.page)
        return std::nullopt;
    return *intent.page - 1;
}

int CopilotBridge::pageCount() const
{
    return int(std::max({m_pageTexts.size(), m_pageOcrElements.size(), m_canvasKeys.size()}));
}

int CopilotBridge::countInRawTexts(const RedactionIntent& intent, const QRegularExpression* pattern) const
{
    if (!m_pageLimit)
        return countMatchesInTexts(m_pageTexts, intent, pattern);
    if (*m_pageLimit < 0 || *m_pageLimit >= m_pageTexts.size())
        return 0;
    return countMatchesInTexts(QStringList{m_pageTexts.at(*m_pageLimit)}, intent, pattern);
}

QCoro::Task<IntentResult> CopilotBridge::executeListIntent(RedactionIntent intent)
{
    QPointer<CopilotBridge> self(this);
    const bool redact = intent.action == RedactionAction::redact;
    int total = 0;
    QStringList lines;
    QStringList warnings;
    OrderedStringSet terms;
    for (const RedactionIntent& part : intent.parts) {
        // What the part covers (or uncovers) anew is counted from the
        // document's boxes, one per value.
        const Findings before = currentFindings();
        auto runningPart = executeIntentInner(part, {}, {});
        IntentResult result = co_await runningPart;
        if (!self)
            co_return IntentResult{};
        const Findings after = currentFindings();
        int n = 0;
        for (const TallyCategory& t : tallyCategories()) {
            const int delta = after.values.value(t.key) - before.values.value(t.key);
            n += redact ? std::max(0, delta) : std::max(0, -delta);
        }
        total += n;
        lines.append(listLine(part, n, result.message));
        for (const QString& t : result.terms)
            terms.insert(t);
        warnings.append(warningLinesOf(result.message));
    }
    const bool ofCategories = std::any_of(intent.parts.cbegin(), intent.parts.cend(),
                                          [](const RedactionIntent& part) { return part.type || part.label; });
    const QString reply = listReply(redact, total, lines, warnings, ofCategories);
    co_return IntentResult{reply, intent.target, terms.values()};
}

QString CopilotBridge::buildConfirmation(const RedactionIntent& intent, int count, int total, const QStringList& terms)
{
    return confirmationReply(intent, count, total, terms);
}

} // namespace mirvanto
