/*
 * Carries out one parsed redaction intent on the open document and builds the chat reply.
 * executeIntent marks the bridge busy while the command runs and hands over to executeIntentInner.
 * That function dispatches review, all-category and collision intents and has its own path for
 * redacting names. Otherwise it toggles matching boxes on each page on screen, creates new boxes
 * when redacting, counts matches in the raw page texts when nothing was found, adds rows inferred
 * from columns and composes the confirmation. After each await, a QPointer check returns an empty
 * result if the bridge is gone.
 */
#include "app/services/copilot_bridge/copilot_bridge.h"

#include "app/services/copilot_bridge/command_replies.h"
#include "app/services/copilot_bridge/label_search.h"
#include "app/utils/logging.h"

#include <QDebug>
#include <QPointer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace mirvanto {

namespace {

// Texts used inside coroutines are built here: GCC 12 cannot compile string
// literal macros inside a coroutine body.
QString addressLabelTarget()
{
    // kLabelTargetAddress is stored as UTF-16, hence fromUtf16.
    return QString::fromUtf16(kLabelTargetAddress);
}

void logLabelSearchStart(const QString& target)
{
    qCDebug(lcContent).noquote() << QStringLiteral("AUTO label-search: executing _createLabelAdHocRects for \"%1\"").arg(target);
}

void logLabelSearchResult(const QString& target, int matched)
{
    qCDebug(lcContent).noquote() << QStringLiteral("AUTO label-search: \"%1\" matched %2 rects").arg(target).arg(matched);
}

void logAddressLabelSearch(int matched)
{
    qDebug().noquote() << QStringLiteral("AUTO label-search ADDRESS (via entityType): matched %1 additional rects").arg(matched);
}

// Lets the workspace redraw with the boxes just delivered before the reply.
QCoro::Task<> yieldToEventLoop()
{
    // A zero-length sleep resumes on a later turn of the event loop, so pending repaints run
    // first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace

QCoro::Task<IntentResult> CopilotBridge::executeIntent(RedactionIntent intent, IntentProgress onProgress)
{
    // Without a document, the reply comes at once and the busy state is never touched.
    if (!hasActiveDocument())
        co_return IntentResult{QString::fromUtf16(kNoDocumentReply), std::nullopt, {}};

    // Counted, so that a command that ends while another still runs does not
    // clear the other's busy flag.
    ++m_runningCommands;
    setIsExecuting(true);
    QPointer<CopilotBridge> self(this);
    // The destructor runs however the coroutine frame ends, including when it is destroyed while
    // suspended. It updates the count only if the bridge still exists. For example, with two
    // commands running the count is 2: the first to end leaves 1 and the bridge stays executing,
    // and the second brings it to 0 and clears the flag.
    struct EndCommand {
        // This refers to self in the same frame; self is declared earlier, so it is destroyed
        // after endCommand and is still valid in that destructor.
        QPointer<CopilotBridge>& bridge;
        ~EndCommand()
        {
            if (bridge) {
                --bridge->m_runningCommands;
                bridge->setIsExecuting(bridge->m_runningCommands > 0);
            }
        }
    } endCommand{self};

    // The wrapper lets the inner code call progress without checking for an empty callback.
    IntentProgress combinedProgress = [onProgress](int step, int total, const QString& text) {
        if (onProgress)
            onProgress(step, total, text);
    };
    co_return co_await executeIntentInner(intent, combinedProgress, {});
}

QCoro::Task<IntentResult> CopilotBridge::executeIntentInner(RedactionIntent intent, IntentProgress onProgress,
                                                            NameSubProgress onNameSubProgress)
{
    const bool redact = intent.action == RedactionAction::redact;

    // The order matters. A plain redaction with no type or label whose target collides with a name
    // goes to collision resolution instead of a text search.
    if (intent.action == RedactionAction::review)
        co_return co_await executeReview(intent);
    if (intent.type == category::piiAll)
        co_return co_await executeAllCategories(intent, onProgress);
    if (intent.type == category::collisionResolve)
        co_return resolveCollision(intent.target);
    if (redact && !intent.type && !intent.label && nameCollision(intent.target))
        co_return resolveCollision(intent.target);

    OrderedStringSet terms;
    QPointer<CopilotBridge> self(this);

    if (intent.type == category::name && redact) {
        // The model's name count and the inferred rows together form both the count and the total
        // passed to the confirmation.
        const int named = co_await executeGemmaNameRedaction(onNameSubProgress);
        if (!self)
            co_return IntentResult{};
        const QRegularExpression* namePattern = entityPattern(category::name);
        InferredRows inferred;
        std::optional<QString> warning;
        if (namePattern) {
            inferred = remediateByColumnInference(*intent.type, *namePattern);
            if (inferred.total > 0)
                terms.insert(inferredRowsTerm(*intent.type));
            warning = checkEntityCompleteness(*intent.type, *namePattern, inferred);
        }
        co_await yieldToEventLoop();
        if (!self)
            co_return IntentResult{};
        const int placed = named + inferred.total;
        QStringList parts{buildConfirmation(intent, placed, placed, terms.values())};
        if (warning)
            parts.append(*warning);
        if (const std::optional<QString> collisions = buildCollisionWarning())
            parts.append(*collisions);
        co_return IntentResult{parts.join(QString::fromLatin1("\n\n")), intent.target, terms.values()};
    }

    // Generic path: toggle boxes on screen, then make new ones.
    const QList<QRegularExpression> patterns = patternSetFor(intent.type);
    // The first pattern, or null for free text, is reused for creating boxes, counting raw matches
    // and column inference.
    const QRegularExpression* first = patterns.isEmpty() ? nullptr : &patterns.first();

    // Free text and label text are searched as text: an empty one would match
    // every word and every box.
    if ((intent.label || patterns.isEmpty()) && intent.target.trimmed().isEmpty())
        co_return IntentResult{emptyTargetReply(intent), intent.target, {}};

    int count = 0;
    for (int i = 0; i < m_canvasKeys.size(); ++i) {
        // intent.page is 1-based: page 2 keeps only i == 1.
        if (intent.page && i + 1 != *intent.page)
            continue;
        // A page whose canvas is not on screen is skipped; its matches can still show up in the
        // raw count below.
        PageCanvasHandle* canvas = canvasOnScreen(i);
        if (!canvas)
            continue;
        const QList<Rect> onBefore = switchedOnRects(*canvas);
        if (intent.label) {
            canvas->toggleRectsByLabelAdjacency(intent.target, redact, terms);
        } else if (!patterns.isEmpty()) {
            for (const QRegularExpression& pattern : patterns)
                canvas->toggleRectsByPattern(pattern, redact, terms);
        } else {
            canvas->toggleRectsByText(intent.target, redact, terms);
        }
        const QList<Rect> onAfter = switchedOnRects(*canvas);
        // This collects the boxes that changed in either direction. For example, before {A,B} and
        // after {B,C} give {C,A}, so both redacting and unredacting are counted.
        QList<Rect> switched;
        for (const Rect& r : onAfter) {
            if (!onBefore.contains(r))
                switched.append(r);
        }
        for (const Rect& r : onBefore) {
            if (!onAfter.contains(r))
                switched.append(r);
        }
        count += valueCount(i, switched);
        recordToggle(i, onBefore, onAfter, tallyCategory(intent));
    }

    // This is cleared before the creation calls below, which set the number of matches found
    // already covered.
    m_alreadyCovered = 0;
    if (redact && intent.label) {
        logLabelSearchStart(intent.target);
        const int matched = createLabelAdHocRects(intent, terms);
        count += matched;
        logLabelSearchResult(intent.target, matched);
    }
    // Address redaction also runs a label search with the address label target, adding boxes next
    // to address labels.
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
    if (redact && !intent.label) {
        // With zero or one pattern, boxes are created once, with the first pattern or with null
        // for free text; with several, once per pattern.
        if (patterns.size() <= 1) {
            count += createAdHocRects(intent, first, terms);
        } else {
            for (const QRegularExpression& pattern : patterns)
                count += createAdHocRects(intent, &pattern, terms);
        }
    }

    // Found again, and every one of them already black: not a miss that
    // scrolling would mend.
    const int alreadyCovered = redact ? m_alreadyCovered : 0;
    // Only when nothing changed, nothing was created and nothing was already covered are the raw
    // texts counted. Matches there produce a reply about matches off screen instead of a zero
    // confirmation.
    if (count == 0 && alreadyCovered == 0) {
        const int raw = countInRawTexts(intent, first);
        if (raw > 0)
            co_return IntentResult{offScreenMatchesReply(intent, raw), intent.target, {}};
    }

    int total = count;
    std::optional<QString> warning;
    // Column inference runs only when redacting with a category and a pattern. Its rows raise
    // total but not count.
    if (redact && first && intent.type) {
        const InferredRows inferred = remediateByColumnInference(*intent.type, *first);
        if (inferred.total >= 1)
            terms.insert(inferredRowsTerm(*intent.type));
        total = count + inferred.total;
        warning = checkEntityCompleteness(*intent.type, *first, inferred);
    }

    co_await yieldToEventLoop();
    if (!self)
        co_return IntentResult{};

    // For example, count 0, total 0 and 3 already covered give alreadyRedactedReply(intent, 3);
    // any other mix gets the normal confirmation.
    QString reply = count == 0 && total == 0 && alreadyCovered > 0 ? alreadyRedactedReply(intent, alreadyCovered)
                                                                    : buildConfirmation(intent, count, total, terms.values());
    if (warning)
        reply += QString::fromLatin1("\n\n") + *warning;
    co_return IntentResult{reply, intent.target, terms.values()};
}

// Counts over m_pageTexts, so pages not on screen are included.
int CopilotBridge::countInRawTexts(const RedactionIntent& intent, const QRegularExpression* pattern) const
{
    return countMatchesInTexts(m_pageTexts, intent, pattern);
}

// Thin wrapper over confirmationReply.
QString CopilotBridge::buildConfirmation(const RedactionIntent& intent, int count, int total, const QStringList& terms)
{
    return confirmationReply(intent, count, total, terms);
}

} // namespace mirvanto
