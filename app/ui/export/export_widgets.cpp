/*
 * Answers the export flow's questions with widgets opened over an anchor widget: dialogs through
 * ui::ask, bottom sheets for the page choice and the delivery, file and print dialogs, and the
 * share menu. Every question is a coroutine that resumes when its dialog or sheet finishes,
 * reading an answer that signal handlers wrote into shared state beforehand. The anchor is held
 * weakly, so once it is destroyed isMounted turns false and the remaining questions answer
 * nothing. Printing computes the page order from the print dialog's settings, renders each page on
 * a worker thread and paints it onto the printer. A settable chooser can replace the save dialog.
 */
#include "app/ui/export/export_widgets.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/dialogs.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/share_menu.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"
#include "app/workspace/pdf_service.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>
#include <QCoroSignal>

#include <algorithm>

namespace mirvanto {

namespace {

// Print resolution ceiling: the page images are 300 dpi, more adds nothing.
constexpr int kMaxPrintDpi = 300;

// A function-local static, so the hook exists on first use; setSaveTargetChooserForTesting writes
// it and chooseSaveTarget reads it before opening any dialog.
std::optional<SaveTargetChooser>& saveChooserForTesting()
{
    static std::optional<SaveTargetChooser> chooser;
    return chooser;
}

// Resumes once the sheet finished or was destroyed with its window.
class SheetWaiter final : public QObject {
    Q_OBJECT
public:
    // The sheet's own finished signal carries whether it was dismissed; destruction, e.g. with its
    // window, counts as a dismissal so a waiting coroutine is never left hanging.
    explicit SheetWaiter(ui::SheetOverlay* sheet)
    {
        connect(sheet, &ui::SheetOverlay::finished, this, [this](bool dismissed) { finish(dismissed); });
        connect(sheet, &QObject::destroyed, this, [this] { finish(true); });
    }
    bool isDone() const { return m_done; }
    bool dismissed = true;

signals:
    void done();

private:
    // Only the first call counts, so done is emitted once even when finished is followed by
    // destroyed.
    void finish(bool wasDismissed)
    {
        if (m_done)
            return;
        m_done = true;
        dismissed = wasDismissed;
        emit done();
    }
    bool m_done = false;
};

// The waiter is owned by this coroutine frame, so its connections last exactly as long as the
// wait; callers do not read its dismissed flag but learn the outcome from the state their own
// handlers filled in.
QCoro::Task<void> waitForSheet(ui::SheetOverlay* sheet)
{
    auto waiter = std::make_unique<SheetWaiter>(sheet);
    if (!waiter->isDone()) {
        auto dismissed = qCoro(waiter.get(), &SheetWaiter::done);
        co_await dismissed;
    }
}

QLabel* titleLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSize(15);
    f.setBold(true);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::text)));
    return label;
}

// The amber background is drawn at 10% opacity and the border at 45%, so the text keeps the full
// colour.
QLabel* amberNote(const QString& text, const QString& name, QWidget* parent)
{
    auto* note = new QLabel(text, parent);
    note->setObjectName(name);
    note->setWordWrap(true);
    note->setAccessibleName(text);
    note->setStyleSheet(
        QStringLiteral(
            "QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 10px; padding: 10px; }")
            .arg(ui::css(ui::color::amber), ui::css(ui::withOpacity(ui::color::amber, 0.10)),
                 ui::css(ui::withOpacity(ui::color::amber, 0.45))));
    return note;
}

// Dimmed marks a button that would change nothing: All when every page is ticked, None when none
// is.
QString textButtonStyle(bool dimmed)
{
    return QStringLiteral(
               "QPushButton { background: transparent; border: none; color: %1; font-weight: bold; padding: 4px 8px; }")
        .arg(ui::css(dimmed ? ui::withOpacity(ui::color::dimmed, 0.5) : ui::color::indigo));
}

// One entry of the delivery sheet: icon, label and subtitle on a flat button.
QPushButton* deliveryEntry(const ui::Glyph& glyph, const QString& label, const QString& subtitle, const QString& name,
                           QWidget* parent)
{
    // The button has no text of its own, so its accessible name and description carry the label
    // and subtitle for screen readers.
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setAccessibleDescription(subtitle);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(60);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; border-radius: 10px; text-align: left; }"
                       " QPushButton:hover, QPushButton:focus { background: %1; }")
            .arg(ui::css(ui::withOpacity(ui::color::text, 0.06))));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(14);
    QLabel* icon = ui::iconLabel(glyph, 24, ui::color::indigo, button);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(label, button);
    title->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(ui::css(ui::color::text)));
    auto* sub = new QLabel(subtitle, button);
    sub->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    for (QLabel* l : {title, sub}) {
        // Transparent to the mouse so a click on a label or icon reaches the button underneath.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(l);
    }
    row->addLayout(texts, 1);
    return button;
}

// A page row: a tap anywhere on the row flips it, not only on its box or label.
class PageRow final : public QCheckBox {
public:
    explicit PageRow(const QString& text, QWidget* parent = nullptr)
        : QCheckBox(text, parent)
    {
        // Toggle and Press both flip it as a tap does, with the page count.
        ui::setAccessibleRole(this, QAccessible::CheckBox);
    }

protected:
    // The whole row rectangle counts as the button, so a click anywhere on it toggles the page.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Each confirmation builds a DialogSpec and compares the awaited answer with the id of its
// accepting button, so a dialog closed without an answer, which yields nothing, counts as false.
class WidgetExportUi final : public ExportUi {
public:
    explicit WidgetExportUi(QWidget* anchor)
        : m_anchor(anchor)
    {
    }

    // The QPointer clears itself when the anchor widget is destroyed.
    bool isMounted() const override { return !m_anchor.isNull(); }

    void showSnackBar(const QString& text) override
    {
        if (m_anchor)
            ui::SnackBarHost::of(m_anchor)->show(text);
    }

    QCoro::Task<void> showDetectionIncomplete(QString text) override
    {
        ui::DialogSpec spec;
        spec.id = QStringLiteral("detectionIncomplete");
        spec.title = QString::fromLatin1(kDetectionIncompleteTitle);
        spec.text = text;
        spec.icon = ui::Glyph::errorOutline;
        spec.iconColor = ui::color::red;
        spec.buttons = {{QStringLiteral("ok"), QStringLiteral("OK"), ui::DialogButton::Role::primary}};
        spec.focusAnswer = QStringLiteral("ok");
        // The answer is not used: the dialog only has to be acknowledged before the flow goes on.
        QCoro::Task<std::optional<QString>> asked = ui::ask(m_anchor, spec);
        co_await asked;
    }

    QCoro::Task<bool> confirmIncompleteRedaction(QStringList warnings) override
    {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* intro = new QLabel(QString::fromLatin1(kIncompleteRedactionIntro), content);
        intro->setWordWrap(true);
        intro->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
        column->addWidget(intro);
        // Each warning becomes its own amber label at 90% of the base size, between the intro and
        // the closing note.
        for (const QString& w : warnings) {
            auto* line = new QLabel(w, content);
            line->setObjectName(QStringLiteral("dialog.incompleteRedaction.warning"));
            line->setWordWrap(true);
            QFont f = line->font();
            f.setPointSizeF(f.pointSizeF() * 0.9);
            line->setFont(f);
            line->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::amber)));
            column->addWidget(line);
        }
        auto* outro = new QLabel(QString::fromLatin1(kIncompleteRedactionOutro), content);
        outro->setWordWrap(true);
        QFont italic = outro->font();
        italic.setItalic(true);
        outro->setFont(italic);
        outro->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
        column->addWidget(outro);

        ui::DialogSpec spec;
        spec.id = QStringLiteral("incompleteRedaction");
        spec.title = QString::fromLatin1(kIncompleteRedactionTitle);
        spec.content = content;
        spec.icon = ui::Glyph::warningAmber;
        spec.iconColor = ui::color::amber;
        spec.buttons = {
            {QStringLiteral("cancel"), QStringLiteral("Cancel")},
            {QStringLiteral("exportAnyway"), QStringLiteral("Export Anyway"), ui::DialogButton::Role::primary}};
        spec.focusAnswer = QStringLiteral("cancel");
        QCoro::Task<std::optional<QString>> asked = ui::ask(m_anchor, spec);
        const std::optional<QString> answer = co_await asked;
        co_return answer == QStringLiteral("exportAnyway");
    }

    QCoro::Task<bool> confirmRemovedRedactions(QString text) override
    {
        ui::DialogSpec spec;
        spec.id = QStringLiteral("removedRedactions");
        spec.title = QString::fromLatin1(kRemovedRedactionsTitle);
        spec.text = text;
        spec.icon = ui::Glyph::visibilityOff;
        spec.iconColor = ui::color::amber;
        spec.buttons = {
            {QStringLiteral("review"), QStringLiteral("Review")},
            {QStringLiteral("exportAnyway"), QStringLiteral("Export anyway"), ui::DialogButton::Role::primary}};
        spec.focusAnswer = QStringLiteral("review");
        QCoro::Task<std::optional<QString>> asked = ui::ask(m_anchor, spec);
        const std::optional<QString> answer = co_await asked;
        co_return answer == QStringLiteral("exportAnyway");
    }

    QCoro::Task<bool> confirmManualOnly() override
    {
        ui::DialogSpec spec;
        spec.id = QStringLiteral("manualOnly");
        spec.title = QString::fromLatin1(kManualOnlyTitle);
        spec.text = QString::fromLatin1(kManualOnlyText);
        spec.icon = ui::Glyph::warningAmber;
        spec.iconColor = ui::color::amber;
        spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("Cancel")},
                        {QStringLiteral("export"), QStringLiteral("Export"), ui::DialogButton::Role::primary}};
        spec.focusAnswer = QStringLiteral("cancel");
        QCoro::Task<std::optional<QString>> asked = ui::ask(m_anchor, spec);
        // The dialog exists once ask() has started; its "Export" is amber.
        if (m_anchor) {
            // If no child of that name is found, the button keeps the default style of its role.
            if (auto* button = m_anchor->findChild<QPushButton*>(QStringLiteral("dialog.manualOnly.export")))
                button->setStyleSheet(
                    QStringLiteral("QPushButton { background: %1; color: #000000; border: none; border-radius: 8px;"
                                   " padding: 8px 16px; font-weight: bold; }")
                        .arg(ui::css(ui::color::amber)));
        }
        const std::optional<QString> answer = co_await asked;
        co_return answer == QStringLiteral("export");
    }

    QCoro::Task<bool> confirmNoRedactions() override
    {
        ui::DialogSpec spec;
        spec.id = QStringLiteral("noRedactions");
        spec.title = QString::fromLatin1(kNoRedactionsTitle);
        spec.text = QString::fromLatin1(kNoRedactionsText);
        spec.icon = ui::Glyph::errorOutline;
        spec.iconColor = ui::color::red;
        spec.buttons = {{QStringLiteral("cancel"), QStringLiteral("Cancel")},
                        {QStringLiteral("exportUnredactedCopy"), QStringLiteral("Export unredacted copy"),
                         ui::DialogButton::Role::destructive}};
        spec.focusAnswer = QStringLiteral("cancel");
        QCoro::Task<std::optional<QString>> asked = ui::ask(m_anchor, spec);
        const std::optional<QString> answer = co_await asked;
        co_return answer == QStringLiteral("exportUnredactedCopy");
    }

    QCoro::Task<std::optional<QList<int>>> pickPages(int pageCount) override
    {
        // Without an anchor there is nowhere to open the sheet, so the answer is the same as a
        // dismissal.
        if (!m_anchor)
            co_return std::nullopt;
        auto* content = new PageSelectionSheet(pageCount);
        // The answer lives in a shared_ptr held by both this frame and the handler, and stays
        // empty unless Continue is pressed before the sheet closes.
        auto chosen = std::make_shared<std::optional<QList<int>>>();
        ui::SheetOptions options;
        options.maxHeightFraction = 0.75;
        options.dismissible = true;
        options.dragHandle = true;
        ui::SheetOverlay* sheet = ui::SheetOverlay::open(m_anchor, content, options);
        QPointer<ui::SheetOverlay> guard(sheet);
        // The sheet is the connection's context, so the handler is disconnected once the sheet is
        // gone; the guard covers a sheet already being torn down.
        QObject::connect(content, &PageSelectionSheet::continued, sheet, [chosen, guard](const QList<int>& pages) {
            *chosen = pages;
            if (guard)
                guard->close();
        });
        // Continue writes the pages first and only then closes the sheet, so by the time the wait
        // resumes the answer is in place.
        QCoro::Task<void> waiting = waitForSheet(sheet);
        co_await waiting;
        co_return *chosen;
    }

    QCoro::Task<std::optional<DeliveryChoice>> chooseDelivery() override
    {
        if (!m_anchor)
            co_return std::nullopt;
        // Built like the page sheet, without a drag handle: a chosen entry is stored before the
        // sheet closes, and a dismissal leaves the answer empty.
        auto* content = new ExportDeliverySheet;
        auto chosen = std::make_shared<std::optional<DeliveryChoice>>();
        ui::SheetOptions options;
        options.maxHeightFraction = 0.75;
        options.dismissible = true;
        ui::SheetOverlay* sheet = ui::SheetOverlay::open(m_anchor, content, options);
        QPointer<ui::SheetOverlay> guard(sheet);
        QObject::connect(content, &ExportDeliverySheet::chosen, sheet, [chosen, guard](DeliveryChoice choice) {
            *chosen = choice;
            if (guard)
                guard->close();
        });
        QCoro::Task<void> waiting = waitForSheet(sheet);
        co_await waiting;
        co_return *chosen;
    }

    QCoro::Task<std::optional<QString>> chooseSaveTarget(QString proposedPath) override
    {
        // A set chooser answers at once, even without an anchor, and no dialog is created.
        if (const std::optional<SaveTargetChooser>& chooser = saveChooserForTesting())
            co_return (*chooser)(proposedPath);
        if (!m_anchor)
            co_return std::nullopt;
        auto* dialog = new QFileDialog(m_anchor, QString::fromLatin1(kSaveDialogTitle), proposedPath,
                                       QString::fromLatin1(kSaveDialogFilter));
        dialog->setObjectName(QStringLiteral("dialog.saveAs"));
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        dialog->setDefaultSuffix(QStringLiteral("pdf"));
        // Not WA_DeleteOnClose: the awaited signal is delivered through the
        // dialog, and a dialog deleted as it closes drops that delivery, so the
        // flow would never learn the answer.
        QPointer<QFileDialog> guard(dialog);
        auto result = std::make_shared<std::optional<QString>>();
        // fileSelected is emitted only when the dialog is accepted, so a cancel leaves the result
        // empty.
        QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [result](const QString& file) { *result = file; });
        dialog->open();
        auto finished = qCoro(dialog, &QDialog::finished);
        co_await finished;
        // The dialog is a child of the anchor and may already be gone with it; deleteLater runs
        // only after the answer has been taken.
        if (guard)
            guard->deleteLater();
        co_return *result;
    }

    QCoro::Task<void> print(QString pdfPath) override
    {
        if (!m_anchor)
            co_return;
        QPointer<QWidget> anchor(m_anchor);
        // The page count is read on a worker thread; the anchor can be destroyed meanwhile, which
        // is why it is checked again afterwards.
        QFuture<int> counting = QtConcurrent::run([pdfPath] { return pdfPageCount(pdfPath); });
        const int pageCount = co_await counting;
        if (!anchor)
            co_return;
        // Shared so the printer outlives the dialog that holds a raw pointer to it and lasts until
        // printPdf has finished.
        auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
        printer->setDocName(QFileInfo(pdfPath).fileName());
        auto* dialog = new QPrintDialog(printer.get(), anchor);
        dialog->setObjectName(QStringLiteral("dialog.print"));
        // The page range offered is the document's own.
        if (pageCount > 0)
            dialog->setMinMax(1, pageCount);
        // Deleted after the answer arrived, for the reason given in chooseSaveTarget.
        QPointer<QPrintDialog> guard(dialog);
        dialog->open();
        auto finished = qCoro(dialog, &QDialog::finished);
        const int result = co_await finished;
        if (guard)
            guard->deleteLater();
        // Any answer but Accepted, including a dialog closed without one, prints nothing.
        if (result != QDialog::Accepted)
            co_return;
        // The count of printed pages returned by printPdf is not used here.
        QCoro::Task<int> printing = printPdf(pdfPath, printer.get());
        co_await printing;
    }

    QCoro::Task<void> share(QString pdfPath) override
    {
        if (!m_anchor)
            co_return;
        // The entry picked in the share menu is not reported back to the flow.
        QCoro::Task<ui::ShareChoice> sharing = ui::shareFile(m_anchor, pdfPath);
        co_await sharing;
    }

private:
    QPointer<QWidget> m_anchor;
};

} // namespace

// One PageRow per page, all ticked at the start; refresh keeps the count, the dimming of All and
// None and the enabled state of Continue in step with the ticks.
PageSelectionSheet::PageSelectionSheet(int pageCount, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sheet.pages"));
    setAccessibleName(QString::fromLatin1(kSelectPagesTitle));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 6, 20, 16);
    column->setSpacing(10);
    column->addWidget(titleLabel(QString::fromLatin1(kSelectPagesTitle), this));

    auto* bar = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("sheet.pages.count"));
    m_count->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    bar->addWidget(m_count, 1);
    m_all = new QPushButton(QStringLiteral("All"), this);
    m_all->setObjectName(QStringLiteral("sheet.pages.all"));
    m_all->setAccessibleName(QStringLiteral("All"));
    m_none = new QPushButton(QStringLiteral("None"), this);
    m_none->setObjectName(QStringLiteral("sheet.pages.none"));
    m_none->setAccessibleName(QStringLiteral("None"));
    for (QPushButton* b : {m_all, m_none}) {
        b->setCursor(Qt::PointingHandCursor);
        bar->addWidget(b);
    }
    connect(m_all, &QPushButton::clicked, this, [this] { setAll(true); });
    connect(m_none, &QPushButton::clicked, this, [this] { setAll(false); });
    column->addLayout(bar);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sheet.pages.list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from row to row
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    for (int i = 0; i < pageCount; ++i) {
        const QString label = QStringLiteral("Page %1").arg(i + 1);
        auto* row = new PageRow(label, list);
        row->setObjectName(QStringLiteral("sheet.pages.row%1").arg(i + 1));
        row->setAccessibleName(label);
        row->setChecked(true);
        row->setMinimumHeight(36);
        row->setStyleSheet(QStringLiteral("QCheckBox { color: %1; padding-left: 4px; }").arg(ui::css(ui::color::text)));
        // A user toggle refreshes at once; setAll blocks these signals and refreshes only once at
        // the end.
        connect(row, &QCheckBox::toggled, this, [this] { refresh(); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    // The list asks for up to about eight rows and scrolls beyond; it may
    // shrink to three when the sheet is capped (a small window), so the note
    // and Continue below always keep their room.
    scroll->setMinimumHeight(std::min(pageCount, 3) * 38);
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    column->addWidget(scroll, 1);

    column->addWidget(amberNote(QString::fromUtf8(kPagesDisclaimer), QStringLiteral("sheet.pages.note"), this));

    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    m_continue->setObjectName(QStringLiteral("sheet.pages.continue"));
    m_continue->setAccessibleName(QStringLiteral("Continue"));
    m_continue->setMinimumHeight(44);
    // Every page starts ticked: what the user needs first is Continue.
    ui::setInitialFocus(m_continue);
    m_continue->setCursor(Qt::PointingHandCursor);
    m_continue->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: #ffffff; border: none; border-radius: 10px; font-weight: bold; }"
            // The keyboard starts here: a white ring shows it (the flat style has no focus frame of its own).
            " QPushButton:focus { border: 2px solid #ffffff; }"
            " QPushButton:disabled { background: %2; color: %3; }")
            .arg(ui::css(ui::color::indigo), ui::css(ui::color::outline), ui::css(ui::color::dimmed)));
    // With nothing ticked, the click emits nothing; refresh also disables the button then.
    connect(m_continue, &QPushButton::clicked, this, [this] {
        const QList<int> pages = selectedPages();
        if (!pages.isEmpty())
            emit continued(pages);
    });
    column->addWidget(m_continue);
    refresh();
}

void PageSelectionSheet::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter with no modifier other than the keypad flag presses Continue; Shift+Return,
    // for example, goes on to QWidget.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (m_continue->isEnabled())
            m_continue->click();
        // Accepted even when Continue is disabled, so the key does not travel on to the sheet's
        // parents.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Rows are in page order, so the result is ascending and 0-based: pages 1 and 3 ticked give [0,
// 2].
QList<int> PageSelectionSheet::selectedPages() const
{
    QList<int> out;
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i]->isChecked())
            out.append(i);
    }
    return out;
}

void PageSelectionSheet::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // a tap inside the sheet is no tap on the backdrop
}

void PageSelectionSheet::setAll(bool ticked)
{
    for (QCheckBox* row : std::as_const(m_rows)) {
        // Blocking each row's signals avoids one refresh per row.
        const QSignalBlocker block(row);
        row->setChecked(ticked);
    }
    refresh();
}

void PageSelectionSheet::refresh()
{
    const int selected = int(selectedPages().size());
    const int total = int(m_rows.size());
    m_count->setText(selectedCountText(selected, total));
    m_count->setAccessibleName(m_count->text());
    // Example: 4 of 4 ticked dims All and leaves None indigo; 0 of 4 dims None and disables
    // Continue.
    m_all->setStyleSheet(textButtonStyle(selected == total));
    m_none->setStyleSheet(textButtonStyle(selected == 0));
    m_continue->setEnabled(selected > 0);
}

ExportDeliverySheet::ExportDeliverySheet(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sheet.export"));
    setAccessibleName(QString::fromLatin1(kExportSheetTitle));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 6, 20, 20);
    column->setSpacing(10);
    column->addWidget(titleLabel(QString::fromLatin1(kExportSheetTitle), this));
    column->addWidget(amberNote(QString::fromLatin1(kExportSheetNote), QStringLiteral("sheet.export.note"), this));
    const struct {
        const ui::Glyph* glyph;
        const char* label;
        const char* subtitle;
        const char* name;
        DeliveryChoice choice;
    } entries[] = {
        {&ui::Glyph::saveAlt, kSaveAsLabel, kSaveAsSubtitle, "sheet.export.save", DeliveryChoice::save},
        {&ui::Glyph::print, kPrintLabel, kPrintSubtitle, "sheet.export.print", DeliveryChoice::print},
        {&ui::Glyph::iosShare, kShareLabel, kShareSubtitle, "sheet.export.share", DeliveryChoice::share},
    };
    for (const auto& e : entries) {
        QPushButton* button = deliveryEntry(*e.glyph, QString::fromUtf8(e.label), QString::fromUtf8(e.subtitle),
                                            QString::fromLatin1(e.name), this);
        // The choice is copied into the lambda, so each button emits its own entry.
        const DeliveryChoice choice = e.choice;
        connect(button, &QPushButton::clicked, this, [this, choice] { emit chosen(choice); });
        column->addWidget(button);
    }
}

// As in the page sheet, a press inside the sheet is accepted and does not reach the backdrop
// behind it.
void ExportDeliverySheet::mousePressEvent(QMouseEvent* event) { event->accept(); }

int pdfPageCount(const QString& pdfPath)
{
    QPdfDocument document;
    // A PDF that fails to load reports 0 pages instead of an error.
    return document.load(pdfPath) == QPdfDocument::Error::None ? document.pageCount() : 0;
}

// fromPage and toPage are the dialog's 1-based inclusive range, 0 and 0 meaning all pages; the
// result is 0-based. Example: 5 pages, from 2 to 9 gives 1..4 (to is clamped to the count); with 2
// copies, collated gives [1,2,3,4,1,2,3,4], uncollated [1,1,2,2,3,3,4,4]. Reversal happens before
// the copies are laid out, and a from beyond to gives an empty order.
QList<int> printedPageOrder(int pageCount, int fromPage, int toPage, int copies, bool collate, bool lastPageFirst)
{
    int first = 0;
    int last = pageCount - 1;
    if (fromPage > 0 || toPage > 0) {
        first = std::max(fromPage, 1) - 1;
        last = std::min(toPage > 0 ? toPage : pageCount, pageCount) - 1;
    }
    QList<int> range;
    for (int p = first; p <= last; ++p)
        range.append(p);
    if (lastPageFirst)
        std::reverse(range.begin(), range.end());
    QList<int> order;
    // A copy count below 1 still prints one copy.
    copies = std::max(copies, 1);
    if (collate) {
        for (int c = 0; c < copies; ++c)
            order.append(range);
    } else {
        for (int p : std::as_const(range))
            for (int c = 0; c < copies; ++c)
                order.append(p);
    }
    return order;
}

QCoro::Task<int> printPdf(QString pdfPath, QPrinter* printer)
{
    // Example: a 1200 dpi printer is addressed at 300 dpi, so the page rectangle and the rendered
    // images are sized at 300 dpi.
    const int dpi = std::min(printer->resolution(), kMaxPrintDpi);
    const QRect pageRect = printer->pageLayout().fullRectPixels(dpi);
    QFuture<int> counting = QtConcurrent::run([pdfPath] { return pdfPageCount(pdfPath); });
    const int pageCount = co_await counting;
    // The dialog's page range, order and copies are ours to honour: a
    // printer that makes copies itself is asked for one.
    const bool ranged = printer->printRange() == QPrinter::PageRange;
    // A printer that makes copies itself gets one pass through the pages; otherwise the copies are
    // laid out here.
    const int copies = printer->supportsMultipleCopies() ? 1 : printer->copyCount();
    const QList<int> order =
        printedPageOrder(pageCount, ranged ? printer->fromPage() : 0, ranged ? printer->toPage() : 0, copies,
                         printer->collateCopies(), printer->pageOrder() == QPrinter::LastPageFirst);
    QPainter painter;
    int printed = 0;
    for (int page : order) {
        // Rendered on a worker with a document of its own: QtPdf serialises
        // rendering anyway, and the window stays responsive meanwhile.
        auto render = [pdfPath, page, size = pageRect.size()]() -> QImage {
            QPdfDocument document;
            if (document.load(pdfPath) != QPdfDocument::Error::None || page >= document.pageCount())
                return QImage();
            const QSizeF points = document.pagePointSize(page);
            // The page is scaled to fit the printer page while keeping its aspect ratio.
            const QSize pixels = points.scaled(size, Qt::KeepAspectRatio).toSize();
            return PdfService::renderOnWhite(document, page, pixels);
        };
        QFuture<QImage> rendering = QtConcurrent::run(render);
        const QImage rendered = co_await rendering;
        if (rendered.isNull())
            break;
        // The painter starts on the first rendered page, so a first page that fails to render
        // starts no print job; a failed start throws out of the coroutine to whoever awaits it.
        if (printed == 0) {
            if (!painter.begin(printer))
                throw std::runtime_error("the printer cannot be started");
        } else if (!printer->newPage()) {
            break;
        }
        const QRect target = painter.viewport();
        // Example: a 2000 × 3000 viewport and an image scaled to 2000 × 2600 place it at (0, 200),
        // centred vertically.
        const QSize scaled = rendered.size().scaled(target.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRect(QPoint((target.width() - scaled.width()) / 2, (target.height() - scaled.height()) / 2), scaled),
            rendered);
        ++printed;
    }
    if (painter.isActive())
        painter.end();
    // The count of pages actually drawn, which can fall short of the order when a render or
    // newPage fails.
    co_return printed;
}

void setSaveTargetChooserForTesting(std::optional<SaveTargetChooser> chooser)
{
    // Passing nothing clears the hook, and the save dialog is used again.
    saveChooserForTesting() = std::move(chooser);
}

// The widget implementation stays inside this file; callers see only the ExportUi interface.
std::unique_ptr<ExportUi> makeWidgetExportUi(QWidget* anchor) { return std::make_unique<WidgetExportUi>(anchor); }

} // namespace mirvanto

#include "export_widgets.moc"
