#pragma once

// The Export chip's two flows over the open document: the safety questions,
// the page choice, the PDF and its delivery. The questions and sheets are
// behind ExportUi, so the flow runs in tests without a window; the widgets
// answer them in the workspace.

#include "app/ui/export/export_messages.h"
#include "app/ui/kit/screen_registry.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace mirvanto {

class DocumentSession;
class RedactionSettings;

enum class DeliveryChoice { save, print, share };

// The dialogs and sheets of the export. Every question answers false (or
// nothing) when it was closed without an answer.
class ExportUi {
public:
    virtual ~ExportUi() = default;
    // The screen is still shown; after every question the flow stops otherwise.
    virtual bool isMounted() const = 0;
    virtual void showSnackBar(const QString& text) = 0;
    virtual QCoro::Task<void> showDetectionIncomplete(QString text) = 0;
    virtual QCoro::Task<bool> confirmIncompleteRedaction(QStringList warnings) = 0;
    virtual QCoro::Task<bool> confirmRemovedRedactions(QString text) = 0;
    virtual QCoro::Task<bool> confirmManualOnly() = 0;
    // True: export an unredacted copy.
    virtual QCoro::Task<bool> confirmNoRedactions() = 0;
    // The ticked pages, ascending; nothing when the sheet was dismissed.
    virtual QCoro::Task<std::optional<QList<int>>> pickPages(int pageCount) = 0;
    virtual QCoro::Task<std::optional<DeliveryChoice>> chooseDelivery() = 0;
    // The destination the user chose for a copy of the file; nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveTarget(QString proposedPath) = 0;
    virtual QCoro::Task<void> print(QString pdfPath) = 0;
    virtual QCoro::Task<void> share(QString pdfPath) = 0;
};

class ExportFlow final : public QObject, public ExportActions {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportFlow)
public:
    ExportFlow(DocumentSession& session, std::unique_ptr<ExportUi> ui, RedactionSettings& settings,
               QObject* parent = nullptr);
    ~ExportFlow() override;

    // After a scan: the engine's checks, the questions, then delivery with the
    // library steps. Needs a page result and a source path.
    QCoro::Task<void> exportRedacted() override;
    // Before a scan: the drawn boxes only, no engine checks, no library.
    QCoro::Task<void> exportRaw() override;

    // (engine boxes, drawn boxes) over every page: what the pages would burn.
    std::pair<int, int> appliedRedactionCounts() const;

    // <Documents>/<file name>: where "Save As…" proposes to put the export.
    static QString proposedSavePath(const QString& exportedPath);
    // Copies the export to `target`; nothing when both are the same file.
    static void saveCopy(const QString& exportedPath, const QString& target);

private:
    enum class Kind { redacted, raw };
    QCoro::Task<ExportSafety> confirmExportSafety();
    QCoro::Task<void> confirmPickAndDeliver(Kind kind);
    QCoro::Task<std::optional<QList<int>>> pickPages();
    QCoro::Task<void> deliver(QList<int> pages, bool asUnredactedCopy, Kind kind);
    QCoro::Task<void> shareOrSave(QString path);
    bool alive() const;

    DocumentSession& m_session;
    std::unique_ptr<ExportUi> m_ui;
    RedactionSettings& m_settings;
};

} // namespace mirvanto
