#include "app/ui/shell/app_shell.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/screen_registry.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvanto {

namespace {
constexpr int kBarHeight = 64;
constexpr int kTabIconSize = 24;
constexpr double kUnselectedIconOpacity = 0.55;

QToolButton* makeTab(const QString& name, const QString& label, QWidget* parent)
{
    auto* tab = new QToolButton(parent);
    tab->setObjectName(name);
    tab->setText(label);
    tab->setAccessibleName(label);
    tab->setToolTip(label);
    tab->setCheckable(true);
    // A tab to a screen reader: its Press selects it, as a click does.
    ui::setAccessibleRole(tab, QAccessible::PageTab);
    tab->setAutoExclusive(false);
    tab->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tab->setIconSize(QSize(kTabIconSize, kTabIconSize));
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tab->setCursor(Qt::PointingHandCursor);
    // A click takes the focus too: the focus tint would otherwise stay on the
    // tab the keyboard or a closed sheet left it on, and the unselected tab
    // look the selected one.
    tab->setFocusPolicy(Qt::StrongFocus);
    tab->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 6px; }"
                                      "QToolButton:checked { color: %2; font-weight: bold; }"
                                      "QToolButton:focus { background: %3; }")
                           .arg(ui::css(ui::color::dimmed), ui::css(ui::color::text),
                                ui::css(ui::withOpacity(ui::color::indigo, 0.15))));
    return tab;
}
} // namespace

AppShell::AppShell(ShellContext& ctx, QWidget* parent)
    : QWidget(parent)
    , m_ctx(ctx)
{
    setObjectName(QStringLiteral("shell"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("shell.stack"));
    column->addWidget(m_stack, 1);

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("shell.tabs"));
    bar->setFixedHeight(kBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#shell\\.tabs { background: %1; border-top: 1px solid %2; }")
                           .arg(ui::css(ui::color::surface), ui::css(ui::color::outline)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_scannerTab = makeTab(QStringLiteral("shell.tab.scanner"), QString::fromLatin1(kScannerTabLabel), bar);
    m_libraryTab = makeTab(QStringLiteral("shell.tab.library"), QString::fromLatin1(kLibraryTabLabel), bar);
    row->addWidget(m_scannerTab);
    row->addWidget(m_libraryTab);
    column->addWidget(bar);
    // "Saved to …" and the other full-width snack bars show above the tabs.
    if (m_ctx.snackBars)
        m_ctx.snackBars->keepAbove(bar);
    connect(m_scannerTab, &QToolButton::clicked, this, [this] { selectTab(0); });
    connect(m_libraryTab, &QToolButton::clicked, this, [this] { selectTab(1); });

    m_scanner = ScreenRegistry::scannerTab(m_ctx);
    m_stack->addWidget(m_scanner);
    // The Library's content is made when its tab is first chosen: the
    // Scanner is what the shell opens on.
    m_stack->setCurrentWidget(m_scanner);
    updateTabs();
}

void AppShell::selectTab(int index)
{
    if (index == 1) {
        ++m_libraryReloadCount;
        rebuildLibrary();
    }
    m_currentIndex = index;
    m_stack->setCurrentWidget(index == 1 ? m_library.data() : m_scanner.data());
    updateTabs();
}

void AppShell::rebuildLibrary()
{
    QWidget* old = m_library;
    m_library = ScreenRegistry::libraryTab(m_ctx);
    m_stack->addWidget(m_library);
    if (old) {
        m_stack->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
}

void AppShell::updateTabs()
{
    const bool scanner = m_currentIndex == 0;
    m_scannerTab->setChecked(scanner);
    m_libraryTab->setChecked(!scanner);
    // The font has no outlined shield: the unselected one is the filled
    // glyph at a lower opacity.
    m_scannerTab->setIcon(ui::icon(ui::Glyph::shield, scanner ? ui::color::indigo : ui::color::dimmed,
                                   scanner ? 1.0 : kUnselectedIconOpacity));
    m_libraryTab->setIcon(ui::icon(ui::Glyph::folder, scanner ? ui::color::dimmed : ui::color::indigo,
                                   scanner ? kUnselectedIconOpacity : 1.0));
}

} // namespace mirvanto
