/*
 * A stacked widget whose index 0 holds the home page; each higher index holds a frame that wraps a
 * pushed page under a top bar with a back button and a title. push records, per frame, the widget
 * that had the window's keyboard, and pop uses that record to return focus once the frame is gone.
 * The back button and Escape both lead to pop. The page is recovered from its frame through a
 * dynamic property, and of() finds the navigator from any widget.
 */
#include "app/ui/kit/navigator.h"

#include "app/ui/kit/focus.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvanto::ui {

namespace {
constexpr auto kPagePropertyName = "mirvanto.navigator.page";
constexpr int kTopBarHeight = 52;
} // namespace

Navigator::Navigator(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    // A placeholder fills slot 0 until setHome runs, so that depth() equals count() - 1 from the
    // start.
    auto* placeholder = new QWidget(this);
    addWidget(placeholder);
    m_home = placeholder;
}

void Navigator::setHome(QWidget* home)
{
    QWidget* old = m_home;
    // Inserting at 0 and then removing the old home shift the indices. So when the home was
    // showing, index 0 is selected again explicitly; otherwise the pushed page on top stays
    // current.
    const bool homeShown = currentIndex() == 0;
    insertWidget(0, home);
    if (old) {
        removeWidget(old);
        // Hidden at once but deleted only when control returns to the event loop.
        old->hide();
        old->deleteLater();
    }
    m_home = home;
    if (homeShown) {
        setCurrentIndex(0);
    }
    emit homeChanged(home);
}

void Navigator::push(QWidget* page, const QString& title)
{
    auto* frame = new QWidget(this);
    frame->setObjectName(page->objectName() + QStringLiteral(".frame"));
    // widget(i) returns the frame, so the page itself is stored on the frame for topPage to
    // recover.
    frame->setProperty(kPagePropertyName, QVariant::fromValue<QObject*>(page));
    frame->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(frame);
    bar->setObjectName(page->objectName() + QStringLiteral(".topBar"));
    bar->setFixedHeight(kTopBarHeight);
    bar->setAttribute(Qt::WA_StyledBackground);
    // A property selector, so the bar's border does not cascade to its children.
    bar->setProperty("navigatorTopBar", true);
    bar->setStyleSheet(QStringLiteral("[navigatorTopBar=\"true\"] { background: %1; border-bottom: 1px solid %2; }")
                           .arg(css(color::background), css(color::outline)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new QToolButton(bar);
    back->setObjectName(page->objectName() + QStringLiteral(".back"));
    back->setIcon(icon(Glyph::arrowBack, color::text));
    back->setIconSize(QSize(24, 24));
    back->setAutoRaise(true);
    back->setToolTip(QStringLiteral("Back"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                       "QToolButton:hover, QToolButton:focus { background: %1; border-radius: 8px; }")
                            .arg(css(withOpacity(color::indigo, 0.15))));
    connect(back, &QToolButton::clicked, this, &Navigator::pop);
    auto* heading = new QLabel(title, bar);
    heading->setObjectName(page->objectName() + QStringLiteral(".title"));
    QFont f = heading->font();
    f.setPointSize(14);
    f.setBold(true);
    heading->setFont(f);
    row->addWidget(back);
    row->addSpacing(8);
    row->addWidget(heading, 1);

    column->addWidget(bar);
    page->setParent(frame);
    column->addWidget(page, 1);
    // The window's own focus child: the application's focus widget is empty
    // while the window is not active (just after a dialog closed).
    m_openers.insert(frame, QPointer<QWidget>(window() ? window()->focusWidget() : nullptr));
    // The frame is appended on top, so the last index is always the newest page.
    addWidget(frame);
    setCurrentWidget(frame);
    // Runs after the frame is current, so the page's controls are visible when the keyboard is
    // placed.
    focusFirstControl(page);
}

void Navigator::pop()
{
    // With only the home left, nothing is popped and no signal is emitted.
    if (count() <= 1) {
        return;
    }
    QWidget* top = widget(count() - 1);
    // take also drops the entry, so the hash never keeps the key of a deleted frame.
    const QPointer<QWidget> opener = m_openers.take(top);
    removeWidget(top);
    top->hide();
    top->deleteLater();
    setCurrentIndex(count() - 1);
    // The QPointer becomes null if the opener was deleted. In that case, or when it is hidden or
    // disabled, the first control of the page now shown gets the keyboard, and that page may be
    // the home.
    if (opener && opener->isVisible() && opener->isEnabled())
        opener->setFocus(Qt::OtherFocusReason);
    else if (QWidget* shown = currentWidget())
        focusFirstControl(shown);
    emit pagePopped();
}

void Navigator::popToFirst()
{
    // Each pop emits pagePopped, so unwinding three pages emits the signal three times.
    while (count() > 1) {
        pop();
    }
}

QWidget* Navigator::topPage() const
{
    if (count() <= 1) {
        return nullptr;
    }
    return qobject_cast<QWidget*>(widget(count() - 1)->property(kPagePropertyName).value<QObject*>());
}

Navigator* Navigator::of(QWidget* w)
{
    // The parent chain is searched first, starting with w itself. A widget outside any navigator
    // falls back to the first navigator found among its window's descendants.
    for (QWidget* p = w; p; p = p->parentWidget()) {
        if (auto* nav = qobject_cast<Navigator*>(p)) {
            return nav;
        }
    }
    if (w && w->window()) {
        return w->window()->findChild<Navigator*>();
    }
    return nullptr;
}

void Navigator::keyPressEvent(QKeyEvent* event)
{
    // Escape pops only when a page is pushed; on the home it goes to the base class like any other
    // key.
    if (event->key() == Qt::Key_Escape && depth() > 0) {
        pop();
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

} // namespace mirvanto::ui
