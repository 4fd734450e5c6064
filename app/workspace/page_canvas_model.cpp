/*
 * Holds the editable state of one page's canvas: the engine boxes with their labels, angles and
 * active flags, the boxes the user drew, and an undo/redo history of user edits. Engine boxes are
 * seeded from the config and extended or toggled by detection commands. Their removal is not
 * stored here; it is reported to the host and asked back through the config callbacks, keyed by
 * page index and rectangle. Drawn boxes are hidden by index in a removed set, so their list
 * shrinks only through undo of a draw or clearAll. Each user edit goes through pushUndo; visible
 * changes emit repaintNeeded.
 */
#include "app/workspace/page_canvas_model.h"

#include "app/utils/ecma_regex.h"

#include <cmath>

namespace mirvanto {

namespace {

// A rotation that is not finite would paint nothing; such a box is level.
double finiteAngle(double angle) { return std::isfinite(angle) ? angle : 0.0; }

// Compiled once on first use and shared by every later text query.
const QRegularExpression& whiteSpaceRuns()
{
    static const QRegularExpression re = ecmaRegex(QStringLiteral("\\s+"));
    return re;
}

// The history entries that name drawn boxes, which clearAll must drop.
bool isDrawnBoxEntry(PageCanvasModel::UndoType type)
{
    return type == PageCanvasModel::UndoType::drawManual || type == PageCanvasModel::UndoType::removeManual
        || type == PageCanvasModel::UndoType::restoreManual;
}

} // namespace

PageCanvasModel::PageCanvasModel(PageCanvasConfig config, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
{
    initAiRects();
}

// Engine boxes are re-seeded only when the config gains a box list for the first time or lists
// more boxes than are held; otherwise active flags and ad-hoc boxes survive. Example: holding 5
// boxes (3 from the config, 2 ad hoc), a config with 4 keeps them all, while one with 6 replaces
// all 5 and resets every flag to active.
void PageCanvasModel::updateConfig(PageCanvasConfig config)
{
    // Compared before the move, since m_config is overwritten next.
    const bool imageChanged = config.imagePath != m_config.imagePath;
    const bool hadAiRects = m_config.aiRects.has_value();
    m_config = std::move(config);
    if (imageChanged)
        emit imagePathChanged(m_config.imagePath);
    if (m_config.aiRects && (!hadAiRects || m_config.aiRects->size() > m_aiRects.size()))
        initAiRects();
    emit repaintNeeded();
}

void PageCanvasModel::initAiRects()
{
    // An absent or empty list leaves the boxes already held untouched.
    if (!m_config.aiRects || m_config.aiRects->isEmpty())
        return;
    m_aiRects = *m_config.aiRects;
    m_aiLabels = m_config.aiLabels.value_or(QStringList{});
    m_aiAngles.clear();
    m_aiAngles.reserve(m_aiRects.size());
    for (qsizetype i = 0; i < m_aiRects.size(); ++i) {
        // Missing or non-finite angles become 0; labels may be shorter than the rectangles.
        const bool has = m_config.aiAngles && i < m_config.aiAngles->size();
        m_aiAngles.append(has ? finiteAngle(m_config.aiAngles->at(i)) : 0.0);
    }
    m_aiActive = QList<bool>(m_aiRects.size(), true);
    reevaluateKeepAlive();
}

bool PageCanvasModel::askRemoved(const Rect& rect) const
{
    if (!m_config.isAiRectRemoved)
        return false;
    // Without a callback, or without an answer from it, a box counts as not removed.
    return m_config.isAiRectRemoved(m_config.pageIndex, rect).value_or(false);
}

bool PageCanvasModel::isAiBoxRemoved(int index) const
{
    return index >= 0 && index < m_aiRects.size() && askRemoved(m_aiRects.at(index));
}

int PageCanvasModel::addAdHocRects(const QList<Rect>& rects, const QStringList& labels, const QList<double>& angles,
                                   const QString& /*category: the engine keeps per-box categories itself*/)
{
    int added = 0;
    int reactivated = 0;
    for (qsizetype k = 0; k < rects.size(); ++k) {
        const Rect& r = rects.at(k);
        // Boxes are matched by rectangle equality. A rectangle repeated within one batch is
        // appended once; the second copy finds the first already active and is skipped.
        const qsizetype existing = m_aiRects.indexOf(r);
        if (existing < 0) {
            m_aiRects.append(r);
            m_aiLabels.append(k < labels.size() ? labels.at(k) : QString());
            m_aiAngles.append(k < angles.size() ? finiteAngle(angles.at(k)) : 0.0);
            m_aiActive.append(true);
            ++added;
            continue;
        }
        // Guards against flags shorter than the rectangles; an already active box counts for
        // nothing.
        if (existing >= m_aiActive.size() || m_aiActive.at(existing))
            continue;
        // A box the user removed is not brought back by a later command.
        if (askRemoved(r))
            continue;
        m_aiActive[existing] = true;
        ++reactivated;
    }
    if (added + reactivated > 0) {
        reevaluateKeepAlive();
        emit repaintNeeded();
    }
    return added + reactivated;
}

int PageCanvasModel::toggleRectsByText(const QString& query, bool enabled, OrderedStringSet& outLabels)
{
    // Lower-cased substring match on each label. The word list only matters for queries of two or
    // more words, so a one-word query matches by substring alone.
    const QString q = query.toLower();
    const QStringList words = q.split(whiteSpaceRuns());
    int count = 0;
    for (qsizetype j = 0; j < m_aiLabels.size(); ++j) {
        const QString label = m_aiLabels.at(j).toLower();
        // A word of a name typed whole matches its box with the punctuation
        // recognition kept ("Solberg," of "Ingrid Solberg, Tomasz Nowicki").
        QString bare = label;
        while (!bare.isEmpty() && (bare.back() == u',' || bare.back() == u';' || bare.back() == u':'))
            bare.chop(1);
        // Example: query "jan berg" and label "Berg;" give bare "berg", one of the words, so the
        // box matches although the label does not contain the whole query.
        const bool matches = label.contains(q) || (words.size() >= 2 && bare.size() >= 3 && words.contains(bare));
        // Boxes already in the wanted state neither count nor add their label.
        if (!matches || j >= m_aiActive.size() || m_aiActive.at(j) == enabled)
            continue;
        m_aiActive[j] = enabled;
        outLabels.insert(m_aiLabels.at(j));
        ++count;
    }
    if (count > 0)
        emit repaintNeeded();
    return count;
}

int PageCanvasModel::toggleRectsByPattern(const QRegularExpression& pattern, bool enabled, OrderedStringSet& outLabels)
{
    int count = 0;
    // Only boxes that have a label are tested; the pattern is matched against the label as stored,
    // case kept.
    for (qsizetype j = 0; j < m_aiLabels.size(); ++j) {
        if (j >= m_aiActive.size() || m_aiActive.at(j) == enabled)
            continue;
        if (!pattern.match(m_aiLabels.at(j)).hasMatch())
            continue;
        m_aiActive[j] = enabled;
        outLabels.insert(m_aiLabels.at(j));
        ++count;
    }
    if (count > 0)
        emit repaintNeeded();
    return count;
}

int PageCanvasModel::setRectsEnabled(const QList<Rect>& rects, bool enabled, OrderedStringSet& outLabels)
{
    int count = 0;
    // A box without a label still counts but adds nothing to outLabels.
    for (qsizetype j = 0; j < m_aiRects.size() && j < m_aiActive.size(); ++j) {
        if (m_aiActive.at(j) == enabled || !rects.contains(m_aiRects.at(j)))
            continue;
        m_aiActive[j] = enabled;
        if (j < m_aiLabels.size())
            outLabels.insert(m_aiLabels.at(j));
        ++count;
    }
    if (count > 0)
        emit repaintNeeded();
    return count;
}

// A label that contains the text and either has a colon or is under 30 characters switches the box
// after it, not itself. Example: a label "Name:" switches the next box, which holds the value.
int PageCanvasModel::toggleRectsByLabelAdjacency(const QString& text, bool enabled, OrderedStringSet& outLabels)
{
    const QString q = text.toLower();
    int count = 0;
    // The last label has no successor, so it is never a trigger.
    for (qsizetype j = 0; j + 1 < m_aiLabels.size(); ++j) {
        const QString label = m_aiLabels.at(j).toLower();
        if (!label.contains(q) || !(label.contains(u':') || label.size() < 30))
            continue;
        const qsizetype next = j + 1;
        if (next >= m_aiActive.size() || m_aiActive.at(next) == enabled)
            continue;
        m_aiActive[next] = enabled;
        outLabels.insert(m_aiLabels.at(next));
        ++count;
    }
    if (count > 0)
        emit repaintNeeded();
    return count;
}

QList<Rect> PageCanvasModel::activeAiRects() const
{
    QList<Rect> out;
    for (qsizetype i = 0; i < m_aiRects.size(); ++i) {
        // The host's removal answer wins over the active flag.
        if (i < m_aiActive.size() && m_aiActive.at(i) && !askRemoved(m_aiRects.at(i)))
            out.append(m_aiRects.at(i));
    }
    return out;
}

QList<Rect> PageCanvasModel::activeManualRects() const
{
    QList<Rect> out;
    for (qsizetype i = 0; i < m_manualRects.size(); ++i) {
        if (!m_removedManual.contains(int(i)))
            out.append(m_manualRects.at(i));
    }
    return out;
}

// Not recorded in history and does not re-evaluate keep-alive.
void PageCanvasModel::disableAllAiRects()
{
    if (m_aiRects.isEmpty())
        return;
    m_aiActive.fill(false);
    emit repaintNeeded();
}

void PageCanvasModel::clearAll()
{
    // With no drawn boxes nothing happens, history included.
    if (m_manualRects.isEmpty())
        return;
    m_manualRects.clear();
    m_removedManual.clear();
    // History entries of drawn boxes name them by index (or by an equal
    // rectangle); once the boxes are gone such an entry would act on whatever
    // box is drawn next at that index. Engine-box entries stay valid: they
    // are keyed by rectangle through the host.
    const auto stale = [](const UndoAction& a) { return isDrawnBoxEntry(a.type); };
    m_undoStack.removeIf(stale);
    m_redoStack.removeIf(stale);
    emit repaintNeeded();
}

void PageCanvasModel::toggleDrawing()
{
    m_isDrawing = !m_isDrawing;
    emit repaintNeeded();
}

void PageCanvasModel::addDrawnBox(const Rect& rect)
{
    // The new box takes index equal to the old count.
    m_manualRects.append(rect);
    reevaluateKeepAlive();
    pushUndo(UndoAction{UndoType::drawManual, rect, std::nullopt});
    emit repaintNeeded();
}

// The active flag is left as it is; the host records the removal and the entry keeps the
// rectangle, not the index.
void PageCanvasModel::removeAiBox(int index)
{
    if (index < 0 || index >= m_aiRects.size())
        return;
    const Rect r = m_aiRects.at(index);
    if (m_config.onRemoveAiRect)
        m_config.onRemoveAiRect(m_config.pageIndex, r);
    pushUndo(UndoAction{UndoType::removeAi, r, std::nullopt});
    emit repaintNeeded();
}

void PageCanvasModel::restoreAiBox(int index)
{
    if (index < 0 || index >= m_aiRects.size())
        return;
    const Rect r = m_aiRects.at(index);
    if (m_config.onRestoreAiRect)
        m_config.onRestoreAiRect(m_config.pageIndex, r);
    pushUndo(UndoAction{UndoType::restoreAi, r, std::nullopt});
    emit repaintNeeded();
}

void PageCanvasModel::removeDrawnBox(int index)
{
    if (index < 0 || index >= m_manualRects.size())
        return;
    // The set ignores an index already present, so removing twice changes nothing but history.
    m_removedManual.insert(index);
    pushUndo(UndoAction{UndoType::removeManual, m_manualRects.at(index), index});
    emit repaintNeeded();
}

void PageCanvasModel::restoreDrawnBox(int index)
{
    if (index < 0 || index >= m_manualRects.size())
        return;
    m_removedManual.remove(index);
    pushUndo(UndoAction{UndoType::restoreManual, m_manualRects.at(index), index});
    emit repaintNeeded();
}

// Any new edit makes the redo entries unreachable.
void PageCanvasModel::pushUndo(const UndoAction& action)
{
    m_undoStack.append(action);
    m_redoStack.clear();
    if (m_config.onChanged)
        m_config.onChanged();
}

void PageCanvasModel::undo()
{
    if (m_undoStack.isEmpty())
        return;
    // The entry moves to the redo stack before it is applied; applyAction never pushes, so
    // replaying leaves both stacks as set here.
    const UndoAction action = m_undoStack.takeLast();
    m_redoStack.append(action);
    applyAction(action, false);
    if (m_config.onChanged)
        m_config.onChanged();
}

void PageCanvasModel::redo()
{
    if (m_redoStack.isEmpty())
        return;
    const UndoAction action = m_redoStack.takeLast();
    m_undoStack.append(action);
    applyAction(action, true);
    if (m_config.onChanged)
        m_config.onChanged();
}

// With forwards true the entry is replayed as first done; with false its effect is inverted.
void PageCanvasModel::applyAction(const UndoAction& action, bool forwards)
{
    const auto removeAi = [&] {
        if (m_config.onRemoveAiRect)
            m_config.onRemoveAiRect(m_config.pageIndex, action.rect);
    };
    const auto restoreAi = [&] {
        if (m_config.onRestoreAiRect)
            m_config.onRestoreAiRect(m_config.pageIndex, action.rect);
    };
    switch (action.type) {
    case UndoType::drawManual:
        if (forwards) {
            m_manualRects.append(action.rect);
            reevaluateKeepAlive();
        } else if (const qsizetype i = m_manualRects.lastIndexOf(action.rect); i >= 0) {
            // The newest equal box is the one this entry drew: history is
            // unwound newest first, and taking an older equal box would shift
            // the indices that removedManual refers to.
            m_manualRects.removeAt(i);
        }
        break;
    case UndoType::removeAi:
        forwards ? removeAi() : restoreAi();
        break;
    case UndoType::restoreAi:
        forwards ? restoreAi() : removeAi();
        break;
    case UndoType::removeManual:
        // Entries without an index change nothing.
        if (action.index)
            forwards ? void(m_removedManual.insert(*action.index)) : void(m_removedManual.remove(*action.index));
        break;
    case UndoType::restoreManual:
        if (action.index)
            forwards ? void(m_removedManual.remove(*action.index)) : void(m_removedManual.insert(*action.index));
        break;
    }
    emit repaintNeeded();
}

// The signal fires only when the answer differs from the last one sent.
void PageCanvasModel::reevaluateKeepAlive()
{
    const bool keep = wantsKeepAlive();
    if (keep != m_keepAlive) {
        m_keepAlive = keep;
        emit keepAliveChanged(keep);
    }
}

} // namespace mirvanto
