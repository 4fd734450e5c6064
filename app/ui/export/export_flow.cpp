#include "app/ui/export/export_flow.h"

#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/share_menu.h"
#include "app/utils/error_reasons.h"
#include "app/workspace/document_session.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <exception>

namespace mirvanto {

namespace {

QList<Rect> activeManualRects(const DocumentState& state, int page)
{
    if (page < 0 || page >= state.canvasKeys.size() || !state.canvasKeys[page])
        return {};
    const PageCanvasHandle* canvas = state.canvasKeys[page]->currentState();
    return canvas ? canvas->activeManualRects() : QList<Rect>{};
}

// The file `path` names, also when it does not exist yet.
QString canonicalTarget(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString dir = QFileInfo(info.absolutePath()).canonicalFilePath();
    return dir.isEmpty() ? info.absoluteFilePath() : dir + QLatin1Char('/') + info.fileName();
}

} // namespace

ExportFlow::ExportFlow(DocumentSession& session, std::unique_ptr<ExportUi> ui, RedactionSettings& settings,
                       QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_ui(std::move(ui))
    , m_settings(settings)
{
}

ExportFlow::~ExportFlow() = default;

bool ExportFlow::alive() const { return m_ui->isMounted(); }

std::pair<int, int> ExportFlow::appliedRedactionCounts() const
{
    const DocumentState& state = m_session.state();
    CopilotBridge& bridge = m_session.bridge();
    int engine = 0;
    int drawn = 0;
    for (int i = 0; i < state.pageImagePaths.size(); ++i) {
        const QList<Rect> manual = activeManualRects(state, i);
        drawn += int(manual.size());
        // The engine's part of what the page burns.
        for (const Rect& r : bridge.exportBoxes(i).rects) {
            if (!manual.contains(r))
                ++engine;
        }
    }
    return {engine, drawn};
}

QCoro::Task<void> ExportFlow::exportRedacted()
{
    const DocumentState& state = m_session.state();
    if (state.pageResults.isEmpty() || !state.sourcePath)
        co_return;
    QPointer<ExportFlow> self(this);
    CopilotBridge& bridge = m_session.bridge();
    if (bridge.isExecuting()) {
        m_ui->showSnackBar(QString::fromUtf8(kDetectionRunningMessage));
        co_return;
    }
    const QList<int> incomplete = bridge.incompletePages();
    if (!incomplete.isEmpty()) {
        QCoro::Task<void> shown = m_ui->showDetectionIncomplete(detectionIncompleteText(incomplete));
        co_await shown;
        co_return;
    }
    if (!bridge.completenessWarnings().isEmpty()) {
        QCoro::Task<bool> asked = m_ui->confirmIncompleteRedaction(bridge.completenessWarnings());
        const bool exportAnyway = co_await asked;
        if (!self || !exportAnyway || !alive())
            co_return;
    }
    const RemovedRedactions removed =
        removedRedactions(m_session.bridge(), int(m_session.state().pageImagePaths.size()));
    if (removed.any()) {
        QCoro::Task<bool> asked = m_ui->confirmRemovedRedactions(removedRedactionsText(removed));
        const bool exportAnyway = co_await asked;
        if (!self || !exportAnyway || !alive())
            co_return;
    }
    QCoro::Task<void> delivering = confirmPickAndDeliver(Kind::redacted);
    co_await delivering;
}

QCoro::Task<void> ExportFlow::exportRaw()
{
    const DocumentState& state = m_session.state();
    if (state.pageImagePaths.isEmpty() || !state.sourcePath)
        co_return;
    QCoro::Task<void> delivering = confirmPickAndDeliver(Kind::raw);
    co_await delivering;
}

// The steps both exports end with: the safety question, the page choice,
// then the export and its delivery.
QCoro::Task<void> ExportFlow::confirmPickAndDeliver(Kind kind)
{
    QPointer<ExportFlow> self(this);
    QCoro::Task<ExportSafety> safetyAsked = confirmExportSafety();
    const ExportSafety safety = co_await safetyAsked;
    if (!self || safety == ExportSafety::cancel || !alive())
        co_return;
    QCoro::Task<std::optional<QList<int>>> picking = pickPages();
    const std::optional<QList<int>> pages = co_await picking;
    if (!self || !pages || !alive())
        co_return;
    QCoro::Task<void> delivering = deliver(*pages, safety == ExportSafety::unredactedCopy, kind);
    co_await delivering;
}

QCoro::Task<ExportSafety> ExportFlow::confirmExportSafety()
{
    const std::pair<int, int> counts = appliedRedactionCounts();
    switch (safetyQuestion(counts.first, counts.second, m_session.bridge().allCategoriesRun())) {
    case SafetyQuestion::none:
        co_return ExportSafety::redacted;
    case SafetyQuestion::manualOnly: {
        QCoro::Task<bool> asked = m_ui->confirmManualOnly();
        const bool yes = co_await asked;
        co_return yes ? ExportSafety::redacted : ExportSafety::cancel;
    }
    case SafetyQuestion::noRedactions: {
        QCoro::Task<bool> asked = m_ui->confirmNoRedactions();
        const bool yes = co_await asked;
        co_return yes ? ExportSafety::unredactedCopy : ExportSafety::cancel;
    }
    }
    co_return ExportSafety::cancel;
}

QCoro::Task<std::optional<QList<int>>> ExportFlow::pickPages()
{
    const int n = int(m_session.state().pageImagePaths.size());
    if (n > 1) {
        QCoro::Task<std::optional<QList<int>>> asked = m_ui->pickPages(n);
        std::optional<QList<int>> chosen = co_await asked;
        co_return chosen;
    }
    QList<int> all;
    for (int i = 0; i < n; ++i)
        all.append(i);
    co_return all;
}

QCoro::Task<void> ExportFlow::deliver(QList<int> pages, bool asUnredactedCopy, Kind kind)
{
    QPointer<ExportFlow> self(this);
    DocumentSession& session = m_session;
    QPointer<DocumentSession> sessionAlive(&session);
    const QString logPrefix = QString::fromLatin1(kind == Kind::redacted ? kExportErrorPrefix : kRawExportErrorPrefix);
    session.setExporting(true);
    try {
        const DocumentState& state = session.state();
        const QString title = exportTitle(state.sourcePath.value_or(QString()));
        QList<std::optional<QString>> images;
        QList<QList<double>> angles;
        QList<QList<Rect>> boxes;
        for (int c : pages) {
            images.append(c >= 0 && c < state.pageImagePaths.size() ? std::optional<QString>(state.pageImagePaths[c])
                                                                    : std::nullopt);
            if (kind == Kind::redacted) {
                // Exactly what the page shows black: the engine's records, the
                // canvas's active boxes and the drawn boxes kept.
                PageExportRects burn = session.bridge().exportBoxes(c);
                angles.append(burn.angles);
                boxes.append(burn.rects);
            } else {
                const QList<Rect> manual = activeManualRects(state, c);
                angles.append(QList<double>(manual.size(), 0.0));
                boxes.append(manual);
            }
        }
        const std::optional<QString> libraryId = state.libraryDocId;
        const qsizetype pageCount = state.pageImagePaths.size();
        QCoro::Task<ExportOutcome> writing =
            session.exportService().generateImagePdf(images, title, angles, boxes, asUnredactedCopy);
        const ExportOutcome outcome = co_await writing;
        if (!self || !sessionAlive)
            co_return;
        session.setLastExportPath(outcome.path);
        // The PDF is written. A failure of the library's part from here on is
        // said as such, and the user still gets the file.
        QString libraryFailure;
        try {
            // Every export of a document, unredacted copies included, goes
            // when the document is deleted from the library.
            QCoro::Task<void> remembering = session.rememberExport(outcome.path);
            co_await remembering;
            if (!self || !sessionAlive)
                co_return;
            // Only a whole export (every page chosen, none dropped) stands for
            // the document: a part of it would become the library's redacted
            // version with fewer pages than the entry says, and could cost the
            // original. A part is still the user's file, delivered below. An
            // unredacted copy never becomes the library's redacted version.
            const bool whole = pages.size() == pageCount && outcome.droppedPages.isEmpty();
            if (kind == Kind::redacted && !asUnredactedCopy && libraryId && whole) {
                LibraryService& library = session.library();
                QCoro::Task<void> recording = library.updateWithRedaction(*libraryId, outcome.path);
                co_await recording;
                if (!self || !sessionAlive)
                    co_return;
                // Never without the redacted version stored: a failure above
                // keeps the original.
                if (m_settings.deleteOriginalAfterExport) {
                    QCoro::Task<void> deleting = library.deleteOriginalAfterExport(*libraryId);
                    co_await deleting;
                    if (!self || !sessionAlive)
                        co_return;
                }
            }
        } catch (const std::exception& e) {
            libraryFailure = QString::fromUtf8(e.what());
        }
        if (!self || !sessionAlive)
            co_return;
        for (int dropped : outcome.droppedPages)
            m_ui->showSnackBar(pageNotExportedText(pages.value(dropped, dropped)));
        if (!libraryFailure.isNull()) {
            qWarning().noquote() << logPrefix + libraryFailure;
            if (alive())
                m_ui->showSnackBar(
                    withReason(QString::fromLatin1(kLibraryUpdateFailedMessage), reasonInErrorText(libraryFailure)));
        }
        if (alive()) {
            QCoro::Task<void> sharing = shareOrSave(outcome.path);
            co_await sharing;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << logPrefix + QString::fromUtf8(e.what());
        if (self && alive())
            m_ui->showSnackBar(
                withReason(QString::fromLatin1(kExportFailedMessage), reasonInErrorText(QString::fromUtf8(e.what()))));
    } catch (...) {
        qWarning().noquote() << logPrefix + QStringLiteral("unknown error");
        if (self && alive())
            m_ui->showSnackBar(QString::fromLatin1(kExportFailedMessage));
    }
    if (sessionAlive)
        session.setExporting(false);
}

QCoro::Task<void> ExportFlow::shareOrSave(QString path)
{
    QPointer<ExportFlow> self(this);
    QCoro::Task<std::optional<DeliveryChoice>> asked = m_ui->chooseDelivery();
    const std::optional<DeliveryChoice> choice = co_await asked;
    if (!self || !choice || !alive())
        co_return;
    // The toolbar names the file the user got, once it is there: the copy
    // Save As wrote, or the exported PDF once printed or shared.
    DocumentSession& session = m_session;
    QPointer<DocumentSession> sessionAlive(&session);
    switch (*choice) {
    case DeliveryChoice::save: {
        QCoro::Task<std::optional<QString>> choosing = m_ui->chooseSaveTarget(proposedSavePath(path));
        const std::optional<QString> target = co_await choosing;
        if (!self || !target || target->isEmpty() || !alive())
            co_return;
        // The export itself is written; only this copy failed.
        try {
            saveCopy(path, *target);
        } catch (const std::exception& e) {
            qWarning().noquote() << QStringLiteral("Save As failed: ") + QString::fromUtf8(e.what());
            m_ui->showSnackBar(QString::fromUtf8(e.what()));
            co_return;
        }
        if (sessionAlive)
            session.setDeliveredPath(*target);
        m_ui->showSnackBar(QString::fromLatin1(kSavedToPrefix) + QFileInfo(*target).fileName());
        co_return;
    }
    case DeliveryChoice::print: {
        QCoro::Task<void> printing = m_ui->print(path);
        co_await printing;
        if (self && sessionAlive)
            session.setDeliveredPath(path);
        co_return;
    }
    case DeliveryChoice::share: {
        QCoro::Task<void> sharing = m_ui->share(path);
        co_await sharing;
        if (self && sessionAlive)
            session.setDeliveredPath(path);
        co_return;
    }
    }
}

QString ExportFlow::proposedSavePath(const QString& exportedPath)
{
    // A fresh account may have no Documents folder yet; a dialog given a
    // missing folder opens in the working directory, so offer home instead.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder + QLatin1Char('/') + QFileInfo(exportedPath).fileName();
}

void ExportFlow::saveCopy(const QString& exportedPath, const QString& target)
{
    // Saving the export onto itself keeps it as it is.
    if (canonicalTarget(exportedPath) == canonicalTarget(target))
        return;
    ui::copyFileSafely(exportedPath, target);
}

} // namespace mirvanto
