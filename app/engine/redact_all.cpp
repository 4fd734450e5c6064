// "Redact all PII": every category and the three label searches over the whole
// document, as ordinary sub-commands, with progress, warnings and a summary
// counted by tally category.

#include "app/engine/command_replies.h"
#include "app/engine/copilot_bridge.h"
#include "app/model/ai_service.h"
#include "app/utils/ecma_regex.h"
#include "app/utils/logging.h"

#include <array>
#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace mirvanto {

namespace {

constexpr int kBatchSteps = 14;

struct BatchCategory {
    const char* code;
    const char* progressWord;
};

// The categories in the order they run; the name step comes first so that
// the pattern steps see its boxes.
constexpr BatchCategory kBatchCategories[] = {
    {"Name", "names"},
    {"SSN", "SSNs"},
    {"Email", "emails"},
    {"Phone", "phone numbers"},
    {"DOB", "dates of birth"},
    {"Address", "addresses"},
    {"EIN", "EINs"},
    {"Card", "card numbers"},
    {"Passport", "passports"},
    {"MRN", "MRNs"},
    {"InsuranceID", "insurance IDs"},
};

// The label searches of the batch, one progress step each; a bank's routing
// number is searched in the account number's step.
constexpr std::array<std::array<const char*, 2>, 3> kBatchLabels{{
    {"license", nullptr},
    {"account", "routing"},
    {"address", nullptr},
}};
constexpr QLatin1String kAddressLabel{"address"};

const QString& warningMark()
{
    static const QString mark = QStringLiteral("⚠️");
    return mark;
}

QString modePrefix(bool modelReady)
{
    return modelReady ? QStringLiteral("AI detecting") : QStringLiteral("Detecting");
}

QString stepText(bool modelReady, const QString& what)
{
    return modePrefix(modelReady) + QStringLiteral(" PII — ") + what;
}

// "page 2/5" inside a name-step progress text becomes "page 2 of 5".
std::optional<QString> pageProgressText(const QString& text)
{
    static const QRegularExpression pagePattern = ecmaRegex(QStringLiteral("page (\\d+)/(\\d+)"));
    const QRegularExpressionMatch m = pagePattern.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return QStringLiteral("page ") + m.captured(1) + QStringLiteral(" of ") + m.captured(2);
}

QStringList warningLines(const QString& message)
{
    QStringList lines;
    if (!message.contains(warningMark()))
        return lines;
    for (const QString& line : message.split(u'\n')) {
        if (line.startsWith(warningMark()))
            lines.append(line);
    }
    return lines;
}

QString categoryFailedWarning(const QString& code)
{
    return QStringLiteral("⚠️ ") + categoryDisplayName(code)
        + QStringLiteral(" detection failed — pattern-based results may be incomplete.");
}

QString labelFailedWarning(const QString& label)
{
    return QStringLiteral("⚠️ ") + label + QStringLiteral(" label search failed.");
}

void logCategoryFailure(const QString& code, const QString& error)
{
    qDebug().noquote() << QStringLiteral("Detection category \"%1\" failed: %2").arg(code, error);
}

void logLabelFailure(const QString& label, const QString& error)
{
    qDebug().noquote() << QStringLiteral("Label search \"%1\" failed: %2").arg(label, error);
}

} // namespace

QSet<QString> CopilotBridge::blackEngineBoxKeys() const
{
    QSet<QString> keys;
    for (int p = 0; p < pageCount(); ++p) {
        if (!actsOnPage(p))
            continue;
        for (const Rect& r : blackEngineBoxes(p))
            keys.insert(rectKey(p, r));
    }
    return keys;
}

int CopilotBridge::resetForBatch()
{
    m_allCategoriesRun = true;
    // The warnings are those of this batch; earlier lines would be stale.
    m_completenessWarnings.clear();
    int restored = 0;
    if (!m_pageLimit) {
        m_rectCategories.clear();
        m_valueOfRect.clear();
        m_rectSources.clear();
        m_exportRects.clear();
        m_pageComplete.clear();
        for (int i = 0; i < m_pageTexts.size(); ++i)
            m_pageComplete.insert(i, false);
        restored = int(m_removedRectKeys.size() + m_clearedPageSet.size());
        m_removedRectKeys.clear();
        m_clearedPageSet.clear();
    } else {
        // A batch on one page leaves the records of every other page alone.
        const int page = *m_pageLimit;
        const QString prefix = QString::number(page) + u'|';
        const auto dropPage = [&prefix](auto& hash) {
            for (auto it = hash.begin(); it != hash.end();) {
                if (it.key().startsWith(prefix))
                    it = hash.erase(it);
                else
                    ++it;
            }
        };
        dropPage(m_rectCategories);
        dropPage(m_valueOfRect);
        dropPage(m_rectSources);
        m_exportRects.remove(page);
        m_pageComplete.insert(page, false);
        for (auto it = m_removedRectKeys.begin(); it != m_removedRectKeys.end();) {
            if (it->startsWith(prefix)) {
                it = m_removedRectKeys.erase(it);
                ++restored;
            } else {
                ++it;
            }
        }
        if (m_clearedPageSet.remove(page))
            ++restored;
    }
    if (restored > 0)
        qDebug().noquote() << QStringLiteral("Redact all PII: restored %1 previously removed box(es)").arg(restored);
    return restored;
}

CopilotBridge::KeptCategories CopilotBridge::keptCategories() const
{
    return KeptCategories{m_rectCategories, m_rectSources, m_valueOfRect};
}

void CopilotBridge::restoreKeptCategories(const KeptCategories& kept)
{
    // A box the batch did not find again (a category it left out, a name
    // typed by hand) is still black: it keeps what it was, so the summary
    // counts it under its category and a later reveal of that category (or
    // one that leaves it out) treats it as before.
    const qsizetype pages = std::max({m_pageTexts.size(), m_pageOcrElements.size(), m_canvasKeys.size()});
    for (int page = 0; page < int(pages); ++page) {
        if (!actsOnPage(page))
            continue;
        for (const Rect& r : blackEngineBoxes(page)) {
            const QString key = rectKey(page, r);
            if (m_rectCategories.contains(key))
                continue;
            const auto category = kept.categories.constFind(key);
            if (category == kept.categories.constEnd())
                continue;
            m_rectCategories.insert(key, *category);
            m_rectSources[key].unite(kept.sources.value(key));
            if (const auto value = kept.values.constFind(key);
                value != kept.values.constEnd() && !m_valueOfRect.contains(key))
                m_valueOfRect.insert(key, *value);
        }
    }
}

void CopilotBridge::recordVisibleBoxesForExport()
{
    for (int page = 0; page < m_canvasKeys.size(); ++page) {
        if (!actsOnPage(page))
            continue;
        if (PageCanvasHandle* canvas = canvasOnScreen(page)) {
            for (const Rect& r : switchedOnRects(*canvas))
                recordExportRect(page, r);
        }
    }
    for (auto it = m_pendingRects.cbegin(); it != m_pendingRects.cend(); ++it) {
        if (!actsOnPage(it.key()))
            continue;
        for (const PendingBox& box : it.value())
            recordExportRect(it.key(), box.rect);
    }
}

QString CopilotBridge::batchSummary(const RedactionIntent& intent, const Findings& findings, int restored,
                                    const QStringList& warnings, bool changed) const
{
    // Values, not boxes, and every box black on the pages of the batch is
    // part of one counted value: the boxes of one value (a card number read
    // as four words, a name of three) count once, under one category.
    const QStringList lines = findingsLines(findings, false);
    QString message;
    if (findings.total > 0 && !changed) {
        // Run again over what it covered before: nothing was redacted now.
        message = QStringLiteral("Already redacted: ") + itemsAcrossCategories(findings.total, int(lines.size()))
            + QStringLiteral(" found, all covered by black bars already. Nothing new to cover:");
        for (const QString& line : lines)
            message += QStringLiteral("\n• ") + line;
    } else if (findings.total > 0) {
        message = QStringLiteral("Redacted ") + itemsAcrossCategories(findings.total, int(lines.size()))
            + QStringLiteral(":");
        for (const QString& line : lines)
            message += QStringLiteral("\n• ") + line;
        message += QStringLiteral("\n\nBlack bars updated on the document image.");
    } else {
        message = QStringLiteral("No PII detected") + scopePhrase(intent)
            + QStringLiteral(". Review manually before sharing.");
    }
    if (restored > 0) {
        message += QStringLiteral("\n\nRedact all PII re-applied ") + QString::number(restored)
            + QStringLiteral(" previously removed box") + (restored == 1 ? QString() : QStringLiteral("es")) + u'.';
    }
    if (!warnings.isEmpty())
        message += QStringLiteral("\n\n") + warnings.join(u'\n');
    return message;
}

QCoro::Task<IntentResult> CopilotBridge::executeAllCategories(RedactionIntent intent, IntentProgress onProgress)
{
    QPointer<CopilotBridge> self(this);
    // The batch's page limit holds between its awaits only: a command sent
    // while a step runs acts on the pages it names itself.
    PageLimitScope pageLimit(this, pageLimitOf(intent));
    const KeptCategories kept = keptCategories();
    // What the batch's pages show black before it: a batch that adds nothing says so.
    const QSet<QString> blackBefore = blackEngineBoxKeys();
    const int restored = resetForBatch();
    int step = 0;
    OrderedStringSet terms;
    QStringList warnings;

    for (const BatchCategory& c : kBatchCategories) {
        ++step;
        const QString code = QString::fromLatin1(c.code);
        // "everything except names": the category is left out.
        if (intent.except.contains(code))
            continue;
        if (onProgress)
            onProgress(step, kBatchSteps, stepText(isModelReady(), QString::fromLatin1(c.progressWord)));
        RedactionIntent sub;
        sub.action = intent.action;
        sub.target = code;
        sub.type = code;
        sub.page = intent.page;
        NameSubProgress pageProgress;
        if (code == category::name) {
            pageProgress = [self, onProgress, step](const QString& text) {
                const std::optional<QString> page = pageProgressText(text);
                if (page && onProgress && self)
                    onProgress(step, kBatchSteps, stepText(self->isModelReady(), *page));
            };
        }
        std::exception_ptr failure;
        IntentResult result;
        pageLimit.suspend();
        try {
            auto category = executeIntentInner(sub, {}, pageProgress);
            result = co_await category;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return IntentResult{};
        pageLimit.resume();
        if (failure) {
            logCategoryFailure(code, errorText(failure));
            warnings.append(categoryFailedWarning(code));
            continue;
        }
        for (const QString& t : result.terms)
            terms.insert(t);
        // The sub-command's completeness check records its own lines in
        // completenessWarnings; here they only join the reply.
        warnings.append(warningLines(result.message));
    }

    for (const auto& stepLabels : kBatchLabels) {
        ++step;
        if (onProgress)
            onProgress(step, kBatchSteps, stepText(isModelReady(), QString::fromLatin1("finishing")));
        for (const char* labelText : stepLabels) {
            if (!labelText)
                continue;
            const QString label = QString::fromLatin1(labelText);
            if (label == kAddressLabel && intent.except.contains(QString(category::address)))
                continue;
            RedactionIntent sub;
            sub.action = intent.action;
            sub.target = label;
            sub.label = true;
            sub.page = intent.page;
            std::exception_ptr failure;
            IntentResult result;
            pageLimit.suspend();
            try {
                auto search = executeIntentInner(sub, {}, {});
                result = co_await search;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self)
                co_return IntentResult{};
            pageLimit.resume();
            if (failure) {
                logLabelFailure(label, errorText(failure));
                warnings.append(labelFailedWarning(label));
                continue;
            }
            for (const QString& t : result.terms)
                terms.insert(t);
        }
    }

    // The reset emptied the export records, and the steps record only what
    // they find again: a box an earlier command placed (free text, a word no
    // pattern matches, a box a reveal could not switch off) would still show
    // black but export readable. Whatever is shown or waits for its page is
    // burnt. (Boxes the user removes later are left out by getExportRects.)
    recordVisibleBoxesForExport();
    restoreKeptCategories(kept);
    for (int i = 0; i < m_pageTexts.size(); ++i)
        m_pageComplete.insert(i, true);
    const bool changed = restored > 0 || blackEngineBoxKeys() != blackBefore;
    co_return IntentResult{batchSummary(intent, currentFindings(), restored, warnings, changed), std::nullopt,
                           terms.values()};
}

} // namespace mirvanto
