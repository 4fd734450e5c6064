/*
 * Answers each screen request from the shared slot table and covers every empty slot. An empty
 * screen slot yields the placeholder page, an empty chat slot shows the not-available snack bar,
 * and an empty export slot gets an object whose two flows show that same snack bar. An empty
 * start-up hook does nothing or lets start-up continue. The table is read on every call, so slots
 * filled later by a registrar or swapped by ScopedScreenSlots apply from the next call on.
 */
#include "app/ui/kit/screen_registry.h"

#include "app/ui/kit/guarded.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

// Handed out when no screen filled makeExportFlow: both flows only tell the user the feature is
// missing, then complete at once.
class PlaceholderExportActions final : public ExportActions {
public:
    explicit PlaceholderExportActions(QWidget* anchor)
        : m_anchor(anchor)
    {
    }
    QCoro::Task<void> exportRedacted() override
    {
        say();
        co_return;
    }
    QCoro::Task<void> exportRaw() override
    {
        say();
        co_return;
    }

private:
    void say()
    {
        if (m_anchor) {
            ui::SnackBarHost::of(m_anchor)->show(QString::fromLatin1(kNotAvailableText));
        }
    }
    // A QPointer, so a deleted anchor makes say() do nothing instead of asking for a snack bar
    // host on a dead widget.
    QPointer<QWidget> m_anchor;
};

QWidget* build(const std::function<QWidget*()>& factory) { return ui::safeBuild(factory); }

} // namespace

ScreenSlots& ScreenRegistry::table()
{
    // Function-local static, so a registrar running during static initialisation of another file
    // finds the table already constructed, whatever order the files initialise in.
    static ScreenSlots filled;
    return filled;
}

QWidget* ScreenRegistry::placeholder()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("placeholder"));
    auto* column = new QVBoxLayout(page);
    auto* label = new QLabel(QString::fromLatin1(kNotAvailableText), page);
    label->setObjectName(QStringLiteral("placeholder.text"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    column->addWidget(label);
    return page;
}

QWidget* ScreenRegistry::scannerTab(ShellContext& ctx)
{
    if (!table().scannerTab) {
        return placeholder();
    }
    return build([&] { return table().scannerTab(ctx); });
}

QWidget* ScreenRegistry::libraryTab(ShellContext& ctx)
{
    if (!table().libraryTab) {
        return placeholder();
    }
    return build([&] { return table().libraryTab(ctx); });
}

QWidget* ScreenRegistry::settingsPage(ShellContext& ctx, std::function<void()> onAccountChanged)
{
    if (!table().settingsPage) {
        return placeholder();
    }
    return build([&] { return table().settingsPage(ctx, onAccountChanged); });
}

QWidget* ScreenRegistry::resetPasswordPage(ShellContext& ctx)
{
    if (!table().resetPasswordPage) {
        return placeholder();
    }
    return build([&] { return table().resetPasswordPage(ctx); });
}

void ScreenRegistry::openChatSheet(QWidget* host, AiService& ai, CopilotBridge& bridge)
{
    // With no chat screen the user is told on the host's window; a null host gets no message at
    // all.
    if (!table().openChatSheet) {
        if (host) {
            ui::SnackBarHost::of(host)->show(QString::fromLatin1(kNotAvailableText));
        }
        return;
    }
    table().openChatSheet(host, ai, bridge);
}

std::unique_ptr<ExportActions> ScreenRegistry::makeExportFlow(DocumentSession& session, QWidget* anchor)
{
    if (!table().makeExportFlow) {
        return std::make_unique<PlaceholderExportActions>(anchor);
    }
    return table().makeExportFlow(session, anchor);
}

bool ScreenRegistry::beforeWindow(const QStringList& args)
{
    // With no hook start-up goes on, since true means this process shows its own window.
    return table().beforeWindow ? table().beforeWindow(args) : true;
}

void ScreenRegistry::afterBackend(ShellContext& ctx)
{
    if (table().afterBackend) {
        table().afterBackend(ctx);
    }
}

} // namespace mirvanto
