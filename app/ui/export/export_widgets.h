#pragma once

// The export's dialogs and sheets as widgets: the ExportUi of the workspace.
//
// Object names: dialogs "dialog.detectionIncomplete", "dialog.incompleteRedaction",
// "dialog.removedRedactions", "dialog.manualOnly", "dialog.noRedactions"; the
// page sheet "sheet.pages" with ".count", ".all", ".none", ".row<n>" (1-based)
// and ".continue"; the delivery sheet "sheet.export" with ".save", ".print"
// and ".share".

#include "app/ui/export/export_flow.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPrinter;
class QPushButton;

namespace mirvanto {

// The ticked pages of a document, all at first.
class PageSelectionSheet final : public QWidget {
    Q_OBJECT
public:
    explicit PageSelectionSheet(int pageCount, QWidget* parent = nullptr);
    QList<int> selectedPages() const;

signals:
    void continued(const QList<int>& pages);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return and Enter continue, as the sheet's one primary button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setAll(bool ticked);
    void refresh();

    QList<QCheckBox*> m_rows;
    QLabel* m_count = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_none = nullptr;
    QPushButton* m_continue = nullptr;
};

// "Export Redacted PDF": Save As…, Print, Share….
class ExportDeliverySheet final : public QWidget {
    Q_OBJECT
public:
    explicit ExportDeliverySheet(QWidget* parent = nullptr);

signals:
    void chosen(DeliveryChoice choice);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Prints the pages of a PDF the printer's settings ask for (page range,
// order, copies where the printer does not make them) on `printer`; the pages
// are rendered on a worker thread and painted here. Answers the number of
// pages printed.
QCoro::Task<int> printPdf(QString pdfPath, QPrinter* printer);

// The 0-based pages to print, in order: `fromPage`..`toPage` (1-based, both 0
// for every page, clamped to the document), last first when asked, each
// copy whole when collated, else each page repeated.
QList<int> printedPageOrder(int pageCount, int fromPage, int toPage, int copies, bool collate, bool lastPageFirst);

// 0 for a file that does not load.
int pdfPageCount(const QString& pdfPath);

// Tests: replaces the save dialog of every later export; {} restores it.
using SaveTargetChooser = std::function<std::optional<QString>(const QString& proposedPath)>;
void setSaveTargetChooserForTesting(std::optional<SaveTargetChooser> chooser);

// The ExportUi over the workspace widget `anchor`.
std::unique_ptr<ExportUi> makeWidgetExportUi(QWidget* anchor);

} // namespace mirvanto
