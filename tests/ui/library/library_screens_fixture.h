#pragma once

// A test-mode library in a temporary folder, filled through the service, and
// a window to show the Library tab or the viewer in.

#include "app/library/library_service.h"
#include "app/ui/kit/share_menu.h"

#include "support/await.h"
#include "support/screen_host.h"
#include "support/ui_harness.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>

namespace mirvanto::test {

// A PDF of `pages` pages of `size`, each with its number in large type, and
// `marker` (a grey level) filling a band at the top, so a render tells which
// file it came from.
inline QString writeTestPdf(const QString& path, int pages, QPageSize size = QPageSize(QPageSize::Letter),
                            int marker = 0)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    writer.setPageSize(size);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        const QRectF page(QPointF(0, 0), size.size(QPageSize::Point));
        painter.fillRect(QRectF(0, 0, page.width(), 60), QColor(marker, marker, marker));
        QFont font(QStringLiteral("DejaVu Sans"), 48, QFont::Bold);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(page, Qt::AlignCenter, QStringLiteral("Page %1").arg(i + 1));
    }
    return path;
}

class LibraryScreensTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LibraryService library{dir.filePath(QStringLiteral("support"))};
    ScreenHost host;
    QStringList shared;

    void SetUp() override
    {
        await(library.init());
        mirvanto::ui::ShareActions actions;
        actions.open = [this](const QString& p) {
            shared << p;
            return true;
        };
        actions.showInFolder = [this](const QString& p) {
            shared << p;
            return true;
        };
        actions.email = [](const QString&) { return true; };
        actions.chooseCopyTarget = [](QWidget*, const QString&) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        mirvanto::ui::setShareActionsForTesting(actions);
    }
    void TearDown() override { mirvanto::ui::setShareActionsForTesting(std::nullopt); }

    QString source(const QString& name, int pages, QPageSize size = QPageSize(QPageSize::Letter), int marker = 0)
    {
        return writeTestPdf(dir.filePath(QStringLiteral("in/") + name), pages, size, marker);
    }
    LibraryDocumentPtr notRedacted(const QString& title, int pages)
    {
        return await(library.createDocument(pages, std::nullopt, source(title + QStringLiteral(".pdf"), pages), title));
    }
    LibraryDocumentPtr redacted(const QString& title, int pages, QPageSize redactedSize = QPageSize(QPageSize::Letter))
    {
        auto doc = notRedacted(title, pages);
        await(library.updateWithRedaction(doc->id, source(title + QStringLiteral("_r.pdf"), pages, redactedSize, 128)));
        return doc;
    }
    LibraryDocumentPtr exported(const QString& title, int pages)
    {
        auto doc = redacted(title, pages);
        await(library.deleteOriginalAfterExport(doc->id));
        return doc;
    }

    // Answers the share menu when it opens: `action` ("shareMenu.open"), or
    // closes it unchosen when null.
    // Where the last share menu answered by answerShareMenu was shown, in
    // screen coordinates.
    static QRect& shareMenuAt()
    {
        static QRect at;
        return at;
    }

    // The share menu opens at the button that asked for it (its top edge at
    // the button's centre line), not somewhere in the middle of the window.
    static QPoint centreOf(QWidget* button) { return button->mapToGlobal(button->rect().center()); }
    static bool menuOpenedAt(QPoint centre) { return qAbs(shareMenuAt().top() - centre.y()) <= 2; }

    static void answerShareMenu(const char* action)
    {
        QTimer::singleShot(0, [action] {
            ASSERT_TRUE(ui::waitUntil([] { return ui::find<QMenu>(QStringLiteral("shareMenu")) != nullptr; }));
            auto* menu = ui::find<QMenu>(QStringLiteral("shareMenu"));
            shareMenuAt() = menu->geometry();
            QAction* chosen = action ? menu->findChild<QAction*>(QString::fromLatin1(action)) : nullptr;
            menu->hide();
            if (chosen) {
                chosen->trigger();
            }
        });
    }
};

} // namespace mirvanto::test
