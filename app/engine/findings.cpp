// What the black boxes of the document cover, counted one per value and
// category: the "Redact all PII" summary, the reveal of everything, and the
// answer to a question about the document ("what did you find?").

#include "app/engine/copilot_bridge.h"

#include "app/engine/command_replies.h"

#include <algorithm>
#include <numeric>

namespace mirvanto {

using namespace Qt::StringLiterals;

namespace {

// Two boxes of one page that mostly cover the same text are one value: a
// word box and the line box found for the same match, or an inferred row
// over a value already boxed. Shares of the smaller box, 0 to 1.
constexpr double kSameValueOverlap = 0.5;

// A negative width or height counts as zero, so an inverted rectangle has no area.
double area(const Rect& r) { return std::max(0.0, r.width()) * std::max(0.0, r.height()); }

bool coverSameText(const Rect& a, const Rect& b)
{
    // Boxes that do not overlap are not compared further.
    if (!a.overlaps(b))
        return false;
    const Rect inter{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                     std::min(a.bottom, b.bottom)};
    const double smaller = std::min(area(a), area(b));
    // The smaller > 0 test keeps a zero-area box from matching everything, since 0 >= 0.5 × 0
    // would hold. Example: a 10×10 word box inside a 100×10 line box shares 100 of its 100 units,
    // so the two are one value. Two 10×10 boxes offset by 6 share 40 of 100 and stay apart.
    return smaller > 0 && area(inter) >= kSameValueOverlap * smaller;
}

// Finds the root of i's group. Each step points a node at its grandparent, which shortens later
// lookups. Roots are the entries whose parent is themselves.
int find(QList<int>& parent, int i)
{
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

// A value's text for a bullet: the punctuation that ends a recognised word
// ("Whitaker,", "Smith;") is no part of it.
QString valueText(QString text)
{
    text = text.trimmed();
    // Only commas, semicolons and colons are stripped, not full stops, so "Jr." keeps its stop.
    // "Smith ;" becomes "Smith" after the final trim.
    while (!text.isEmpty() && (text.back() == u',' || text.back() == u';' || text.back() == u':'))
        text.chop(1);
    return text.trimmed();
}

// Page indices are 0-based and shown 1-based in ascending order: {2, 0} gives "pages 1, 3".
QString pagesText(const QSet<int>& pages)
{
    QList<int> sorted(pages.cbegin(), pages.cend());
    std::sort(sorted.begin(), sorted.end());
    QStringList numbers;
    for (int p : sorted)
        numbers.append(QString::number(p + 1));
    return (sorted.size() == 1 ? u"page "_s : u"pages "_s) + numbers.join(u", "_s);
}

} // namespace

// Every black box the engine knows for a page: export rects, then pending boxes, then the AI boxes
// of the page's canvas. Repeated boxes and boxes whose key is among the removed keys are left out.
QList<Rect> CopilotBridge::blackEngineBoxes(int page) const
{
    QList<Rect> out;
    const auto add = [&](const Rect& r) {
        if (!out.contains(r) && !m_removedRectKeys.contains(rectKey(page, r)))
            out.append(r);
    };
    if (const auto it = m_exportRects.constFind(page); it != m_exportRects.constEnd()) {
        for (const Rect& r : it->values())
            add(r);
    }
    for (const PendingBox& pending : m_pendingRects.value(page))
        add(pending.rect);
    // Pages without a canvas on screen contribute only their export and pending boxes.
    if (const PageCanvasHandle* canvas = canvasOnScreen(page)) {
        for (const Rect& r : canvas->activeAiRects())
            add(r);
    }
    return out;
}

QList<CopilotBridge::CoveredValue> CopilotBridge::coveredValues(int page, const QList<Rect>& rects,
                                                                const std::optional<QString>& category) const
{
    const QList<TallyCategory>& order = tallyCategories();
    // The category's position in the summary order. An unknown key ranks after all known ones.
    const auto rank = [&](const QString& tally) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (order.at(i).key == tally)
                return int(i);
        }
        return int(order.size());
    };

    // What is counted: every box, except that a line box of full-line style
    // stands for the values it covers ("SSN: 123-45-6789 Phone: 555-…" is an
    // SSN and a phone number, and the name words under it are names of their own).
    struct Entry {
        Rect rect;
        QString valueKey; // empty for a line value
        QSet<QString> tallies;
        QString text;
        bool lineValue = false;
    };
    QList<Entry> entries;
    QSet<QString> seenBoxes;
    for (const Rect& r : rects) {
        const QString key = rectKey(page, r);
        // The same box passed twice is counted once.
        if (seenBoxes.contains(key))
            continue;
        seenBoxes.insert(key);
        QList<LineValue> values = m_lineValues.value(key);
        // With a category given, a line keeps only that category's values, or all of them when
        // none match.
        if (category) {
            QList<LineValue> own;
            for (const LineValue& v : std::as_const(values)) {
                if (v.category == *category)
                    own.append(v);
            }
            if (!own.isEmpty())
                values = own;
        }
        // The line box's values replace it. Their value key is empty, so they join other entries
        // only by shape.
        if (!values.isEmpty()) {
            for (const LineValue& v : std::as_const(values))
                entries.append(Entry{v.rect, QString(), {v.category}, v.text, true});
            continue;
        }
        QSet<QString> tallies = m_rectSources.value(key);
        if (const auto c = m_rectCategories.constFind(key); c != m_rectCategories.constEnd())
            tallies.insert(*c);
        // Boxes whose keys share the same valueKeyOf result are merged below.
        entries.append(Entry{r, valueKeyOf(key), tallies, m_rectLabels.value(key).trimmed(), false});
    }

    const int n = int(entries.size());
    QList<int> parent(n);
    std::iota(parent.begin(), parent.end(), 0);
    QHash<QString, int> firstOfValue;
    // First pass: each entry with a value key joins the first entry seen with that key.
    for (int i = 0; i < n; ++i) {
        const QString& value = entries.at(i).valueKey;
        if (value.isEmpty())
            continue;
        const auto it = firstOfValue.constFind(value);
        if (it == firstOfValue.constEnd())
            firstOfValue.insert(value, i);
        else
            parent[find(parent, i)] = find(parent, *it);
    }
    // Second pass: every pair is compared, and overlapping boxes join. Joins carry through, so if
    // A matches B and B matches C, all three are one value even when A and C do not overlap.
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            if (coverSameText(entries.at(i).rect, entries.at(j).rect))
                parent[find(parent, i)] = find(parent, j);
        }
    }

    // Per value, in the order of its first entry: how many of its entries
    // each category holds. The category that covers most of the value names
    // it (a card number whose middle digits also read as a phone number is a
    // card); on a tie the summary's order decides (a nine-digit number is an
    // SSN before it is a passport number).
    QList<int> roots;
    // Groups are listed in the order of their first entry, so the output follows the order of the
    // input boxes.
    QHash<int, QHash<QString, int>> coverage;
    QHash<int, QStringList> texts;
    QHash<int, QString> lineText;
    for (int i = 0; i < n; ++i) {
        const int root = find(parent, i);
        if (!coverage.contains(root))
            roots.append(root);
        QHash<QString, int>& counts = coverage[root];
        const Entry& e = entries.at(i);
        for (const QString& t : e.tallies)
            ++counts[t];
        // An entry with no category puts unclassified among the candidates at its current count,
        // zero if new. A value made only of such entries still gets a category.
        if (e.tallies.isEmpty())
            counts.insert(QString(tally::unclassified), counts.value(QString(tally::unclassified)));
        // The first non-empty line value's text names the group and is preferred over word labels.
        if (e.lineValue && lineText.value(root).isEmpty())
            lineText.insert(root, e.text);
        else if (!e.lineValue && !e.text.isEmpty())
            texts[root].append(e.text);
    }
    QList<CoveredValue> out;
    for (int root : std::as_const(roots)) {
        const QHash<QString, int>& counts = coverage.value(root);
        QString best = QString(tally::unclassified);
        // Starting at -1 means the first category is always taken. Example: counts {phone: 1,
        // card: 3} give card.
        int bestCount = -1;
        for (auto c = counts.cbegin(); c != counts.cend(); ++c) {
            if (c.value() > bestCount || (c.value() == bestCount && rank(c.key()) < rank(best))) {
                best = c.key();
                bestCount = c.value();
            }
        }
        QString text = lineText.value(root);
        if (text.isEmpty())
            text = texts.value(root).join(u' ');
        out.append(CoveredValue{best, valueText(text)});
    }
    return out;
}

void CopilotBridge::addValueTerms(const QList<CoveredValue>& values, OrderedStringSet& terms)
{
    for (const CoveredValue& v : values) {
        if (!v.text.isEmpty())
            terms.insert(v.text);
    }
}

// Values are stored per line box and tagged with the category. A value already known under the
// same category and covering the same text is not added again, so a repeated run adds nothing.
void CopilotBridge::recordLineValues(int page, const Rect& line, QList<LineValue> values, const QString& category)
{
    QList<LineValue>& known = m_lineValues[rectKey(page, line)];
    for (LineValue& v : values) {
        v.category = category;
        const bool seen = std::any_of(known.cbegin(), known.cend(), [&](const LineValue& k) {
            return k.category == v.category && coverSameText(k.rect, v.rect);
        });
        if (!seen)
            known.append(v);
    }
}

// Drops each given box that another black box on the page, not the box itself, still covers. Used
// after a reveal, so that only values left uncovered are counted.
QList<Rect> CopilotBridge::withoutStillCovered(int page, const QList<Rect>& rects) const
{
    const QList<Rect> black = blackEngineBoxes(page);
    QList<Rect> out;
    for (const Rect& r : rects) {
        const bool covered = std::any_of(black.cbegin(), black.cend(),
                                         [&](const Rect& b) { return b != r && b.overlaps(r) && coverSameText(b, r); });
        if (!covered)
            out.append(r);
    }
    return out;
}

CopilotBridge::Findings CopilotBridge::findingsOf(const QList<std::pair<int, QList<Rect>>>& boxesPerPage) const
{
    Findings f;
    // Each covered value counts once toward its category and the total, and its page is recorded
    // under that category.
    for (const auto& [page, rects] : boxesPerPage) {
        for (const CoveredValue& v : coveredValues(page, rects)) {
            ++f.values[v.category];
            f.pages[v.category].insert(page);
            ++f.total;
        }
    }
    return f;
}

CopilotBridge::Findings CopilotBridge::currentFindings() const
{
    QList<std::pair<int, QList<Rect>>> boxes;
    // The largest of the three per-page lists, so any page known to one of them is tried.
    const qsizetype pages = std::max({m_pageTexts.size(), m_pageOcrElements.size(), m_canvasKeys.size()});
    for (int p = 0; p < int(pages); ++p) {
        if (actsOnPage(p))
            boxes.append({p, blackEngineBoxes(p)});
    }
    return findingsOf(boxes);
}

// Categories follow the summary order, skipping unclassified and empty ones. Everything else goes
// under "Other". Example: a total of 7 with 3 names and 2 phone numbers gives "Other: 2".
QStringList CopilotBridge::findingsLines(const Findings& findings, bool withPages)
{
    QStringList lines;
    int known = 0;
    QSet<int> otherPages;
    for (const TallyCategory& t : tallyCategories()) {
        if (t.key == tally::unclassified)
            continue;
        const int n = findings.values.value(t.key);
        known += n;
        if (n <= 0)
            continue;
        QString line = t.summaryLabel + u": "_s + QString::number(n);
        if (withPages)
            line += u" ("_s + pagesText(findings.pages.value(t.key)) + u")"_s;
        lines.append(line);
    }
    // The pages of every category not listed above, unclassified included, go under "Other".
    for (auto it = findings.pages.cbegin(); it != findings.pages.cend(); ++it) {
        if (!std::any_of(tallyCategories().cbegin(), tallyCategories().cend(),
                         [&](const TallyCategory& t) { return t.key == it.key() && t.key != tally::unclassified; }))
            otherPages.unite(it.value());
    }
    if (findings.total - known > 0) {
        QString line = u"Other: "_s + QString::number(findings.total - known);
        if (withPages)
            line += u" ("_s + pagesText(otherPages) + u")"_s;
        lines.append(line);
    }
    return lines;
}

IntentResult CopilotBridge::reportFindings(const RedactionIntent& intent) const
{
    const Findings f = currentFindings();
    if (intent.type) {
        // An intent that carries only the type, so the tally key depends on the type alone.
        RedactionIntent asCommand;
        asCommand.type = intent.type;
        const QString tally = tallyCategory(asCommand);
        const int n = f.values.value(tally);
        const CategoryWords words = categoryWords(*intent.type);
        if (n == 0) {
            return IntentResult{u"No "_s + words.plural + u" are redacted right now. Type \"Redact all "_s
                                    + words.plural + u"\" to find them."_s,
                                intent.target,
                                {}};
        }
        return IntentResult{QString::number(n) + u' ' + (n == 1 ? words.singular : words.plural)
                                + (n == 1 ? u" is"_s : u" are"_s) + u" redacted ("_s + pagesText(f.pages.value(tally))
                                + u")."_s,
                            intent.target,
                            {}};
    }

    // Hand-drawn boxes are counted only from canvases on screen and are not part of the total.
    int drawn = 0;
    const qsizetype pages = std::max(m_pageTexts.size(), m_canvasKeys.size());
    for (int p = 0; p < int(pages); ++p) {
        if (const PageCanvasHandle* canvas = canvasOnScreen(p))
            drawn += int(canvas->activeManualRects().size());
    }
    QString message;
    if (f.total == 0) {
        message = u"Nothing is redacted in the document yet. Type \"Redact all PII\" to find personal data."_s;
    } else {
        const QStringList lines = findingsLines(f, true);
        // Gets the total and the number of category lines.
        message = u"Currently redacted: "_s + itemsAcrossCategories(f.total, int(lines.size())) + u":"_s;
        for (const QString& line : lines)
            message += u"\n\u2022 "_s + line;
    }
    if (drawn > 0)
        message += u"\n\nBoxes drawn by hand: "_s + QString::number(drawn) + u"."_s;
    return IntentResult{message, intent.target, {}};
}

} // namespace mirvanto
