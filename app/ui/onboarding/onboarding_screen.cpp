/*
 * Shows the first-run slides in a stacked widget, with a row of indicator dots and a Next or Enter
 * button beneath. Every slide change goes through `goToPage`: the Next button, arrow keys on the
 * screen or caught from the buttons by `eventFilter`, and horizontal drags. It clamps the index,
 * animates the pages and refreshes the bottom row. Drags are tracked in `m_dragStart`, set on
 * press by the screen or by a filtered widget and consumed by `dragEnded` on release. Enter runs
 * `completeOnboarding` as a guarded coroutine, and `m_completing` stops a second run while one is
 * pending.
 */
#include "app/ui/onboarding/onboarding_screen.h"

#include "app/ui/kit/focus.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/snack_bar.h"
#include "app/ui/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

// Pixel sizes for the badge icon, the round badge and the indicator dots; the current slide's dot
// is wider than the others.
constexpr int kIconSize = 48;
constexpr int kBadgeSize = 96;
constexpr int kIndicatorHeight = 8;
constexpr int kIndicatorCurrent = 24;
constexpr int kIndicatorOther = 8;
// Horizontal drag in pixels needed to turn a slide: a press at x 200 released at x 130 gives dx
// -70, and the next slide.
constexpr int kSwipeDistance = 60;
constexpr int kContentMaxWidth = 560;
// Accessible description given only to the current slide's dot.
constexpr auto kCurrentSlide = "Current slide";

struct SlideLook {
    const ui::Glyph* glyph;
    const QColor* accent;
};

// Indexed by slide index in `buildSlide`, so it needs an entry for every slide in
// `onboardingSlides`.
const SlideLook kLooks[] = {
    {&ui::Glyph::wifiOff, &ui::color::indigo},
    {&ui::Glyph::editNote, &ui::color::deepPurple},
    {&ui::Glyph::formatPaint, &ui::color::red},
    {&ui::Glyph::lock, &ui::color::teal},
};

} // namespace

// Built once, on first call, as a function-local static.
const QList<SlideData>& onboardingSlides()
{
    static const QList<SlideData> slides{
        {"On-Device Processing",
         "Text extraction (OCR) and redaction happen entirely on your device. Your documents are never uploaded."},
        {"You Direct the Redaction",
         "Tell Mirvanto exactly what to black out \u2014 names, phone numbers, addresses, or any word you choose. "
         "Tap \"Redact\" and type a command like \"Redact all names\" or \"Redact Jonathan\". You're always in "
         "control."},
        {"Physical Redaction",
         "Our canvas engine physically burns black bars into the pixel layers of your documents, destroying the "
         "underlying text data. The exported PDF is a flattened image \u2014 nothing to scrape or undo."},
        {"Your Private Vault",
         "Scan history is stored locally on-device. No telemetry, no analytics. Your documents never leave your "
         "device."},
    };
    return slides;
}

OnboardingScreen::OnboardingScreen(std::function<void()> onComplete, PreferenceStoreFactory openStore, QWidget* parent)
    : QWidget(parent)
    , m_onComplete(std::move(onComplete))
    , m_openStore(std::move(openStore))
{
    setObjectName(QStringLiteral("onboarding"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("onboarding.pages"));
    for (int i = 0; i < onboardingSlides().size(); ++i) {
        m_pages->addWidget(buildSlide(i));
    }
    column->addWidget(m_pages, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (int i = 0; i < onboardingSlides().size(); ++i) {
        auto* dot = new QWidget(this);
        dot->setObjectName(QStringLiteral("onboarding.indicator.%1").arg(i + 1));
        dot->setAttribute(Qt::WA_StyledBackground);
        dot->setFixedHeight(kIndicatorHeight);
        // The first dot starts at the current-slide width and the rest narrow.
        dot->setFixedWidth(i == 0 ? kIndicatorCurrent : kIndicatorOther);
        // A screen reader reads the row of dots as where the user is.
        dot->setAccessibleName(QStringLiteral("Slide %1 of %2").arg(i + 1).arg(onboardingSlides().size()));
        m_indicators << dot;
        row->addWidget(dot, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);

    const QString primary =
        QStringLiteral(
            "QPushButton { background: %1; color: #ffffff; border: none; border-radius: 12px; padding: 12px 24px;"
            " font-weight: bold; font-size: 11pt; } QPushButton:focus { border: 2px solid #ffffff; }")
            .arg(ui::css(ui::color::indigo));
    m_next = new QPushButton(QString::fromLatin1(kOnboardingNext), this);
    m_next->setObjectName(QStringLiteral("onboarding.next"));
    m_next->setAccessibleName(QString::fromLatin1(kOnboardingNext));
    m_next->setStyleSheet(primary);
    m_next->setCursor(Qt::PointingHandCursor);
    // Past the last slide `goToPage` clamps the index, so an extra click changes nothing.
    connect(m_next, &QPushButton::clicked, this, [this] { goToPage(m_currentPage + 1); });
    m_enter = new QPushButton(QString::fromLatin1(kOnboardingEnter), this);
    m_enter->setObjectName(QStringLiteral("onboarding.enter"));
    m_enter->setAccessibleName(QString::fromLatin1(kOnboardingEnter));
    m_enter->setStyleSheet(primary);
    m_enter->setIcon(ui::icon(ui::Glyph::arrowForward, ui::color::text));
    m_enter->setLayoutDirection(Qt::RightToLeft); // the arrow after the text
    m_enter->setCursor(Qt::PointingHandCursor);
    // While a store is pending, further clicks are ignored, so the completion flag is written only
    // once at a time.
    connect(m_enter, &QPushButton::clicked, this, [this] {
        if (!m_completing) {
            ui::launchGuarded(completeOnboarding());
        }
    });
    // Lets `eventFilter` turn arrow keys into slide changes and make Return click either button.
    m_next->installEventFilter(this);
    m_enter->installEventFilter(this);
    // Whichever of the two is shown has the keyboard when the screen opens.
    ui::setInitialFocus(m_next);
    ui::setInitialFocus(m_enter);
    row->addWidget(m_next);
    row->addWidget(m_enter);
    column->addLayout(row);
    // Sets which button is visible, the dot styles and the focus for the starting slide.
    updateBottomRow();
}

// Each slide is a scroll area, so long text scrolls vertically. The content sits between stretches
// of 1 and 100, which centre it up to `kContentMaxWidth`.
QWidget* OnboardingScreen::buildSlide(int index)
{
    const SlideData& slide = onboardingSlides().at(index);
    const SlideLook& look = kLooks[index];
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("onboarding.slide.%1").arg(index + 1));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No stop for Tab: a slide holds nothing to act on.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* inner = new QWidget;
    // Presses and releases on the slide's widgets reach `eventFilter`, so a drag that starts on a
    // slide can turn it.
    inner->installEventFilter(this);
    auto* centring = new QHBoxLayout(inner);
    centring->setContentsMargins(16, 16, 16, 16);
    auto* content = new QWidget(inner);
    content->setMaximumWidth(kContentMaxWidth);
    content->installEventFilter(this);
    centring->addStretch(1);
    centring->addWidget(content, 100);
    centring->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    auto* badge = new QLabel(content);
    badge->setFixedSize(kBadgeSize, kBadgeSize);
    badge->setAlignment(Qt::AlignCenter);
    // A radius of half the badge size makes it a circle, tinted with the accent at 10% opacity.
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(ui::css(ui::withOpacity(*look.accent, 0.10)))
                             .arg(kBadgeSize / 2));
    badge->setPixmap(ui::icon(*look.glyph, *look.accent).pixmap(kIconSize, kIconSize));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    column->addSpacing(32);

    auto* title = new QLabel(QString::fromUtf8(slide.title), content);
    title->setObjectName(QStringLiteral("onboarding.title.%1").arg(index + 1));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont tf = title->font();
    tf.setPointSize(20);
    tf.setBold(true);
    title->setFont(tf);
    column->addWidget(title);
    column->addSpacing(16);

    auto* body = new QLabel(content);
    body->setObjectName(QStringLiteral("onboarding.body.%1").arg(index + 1));
    body->setTextFormat(Qt::RichText);
    // The body is HTML-escaped inside a div only to get the 150% line height. The plain text is
    // set as the accessible name, so a screen reader never reads markup.
    body->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>")
                      .arg(QString::fromUtf8(slide.body).toHtmlEscaped()));
    body->setAccessibleName(QString::fromUtf8(slide.body));
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    QFont bf = body->font();
    bf.setPointSize(12);
    body->setFont(bf);
    column->addWidget(body);
    column->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// Out-of-range pages are clamped: with four slides, 4 becomes 3 and -1 becomes 0. A page equal to
// the current one returns without animating. Going forward (direction 1), the old page moves to
// minus the width and the new one comes in from plus the width.
void OnboardingScreen::goToPage(int page)
{
    page = std::clamp(page, 0, static_cast<int>(onboardingSlides().size()) - 1);
    if (page == m_currentPage) {
        return;
    }
    QWidget* from = m_pages->widget(m_currentPage);
    QWidget* to = m_pages->widget(page);
    const int direction = page > m_currentPage ? 1 : -1;
    m_currentPage = page;
    updateBottomRow();

    // Slide the old page out and the new one in; the stack shows the new
    // page at the end (and at once when the screen is not visible).
    const QRect area = m_pages->rect();
    // The stack is switched first, so its state is right even when no animation runs. The switch
    // hides the old page, so it is shown and raised again below for the slide-out, with the new
    // page raised above it.
    m_pages->setCurrentWidget(to);
    if (!isVisible() || area.isEmpty()) {
        return;
    }
    from->setGeometry(area);
    from->show();
    from->raise();
    to->raise();
    auto* group = new QParallelAnimationGroup(this);
    auto* out = new QPropertyAnimation(from, "pos", group);
    out->setDuration(kOnboardingPageMs);
    out->setStartValue(QPoint(0, 0));
    out->setEndValue(QPoint(-direction * area.width(), 0));
    out->setEasingCurve(QEasingCurve::InOutCubic);
    auto* in = new QPropertyAnimation(to, "pos", group);
    in->setDuration(kOnboardingPageMs);
    in->setStartValue(QPoint(direction * area.width(), 0));
    in->setEndValue(QPoint(0, 0));
    in->setEasingCurve(QEasingCurve::InOutCubic);
    QPointer<QWidget> fromGuard(from);
    QPointer<QWidget> toGuard(to);
    // If a quick back-and-forth has made the old page current again, it is left visible. Both
    // pages are moved back to the origin, and the QPointers skip pages deleted meanwhile.
    connect(group, &QParallelAnimationGroup::finished, this, [this, fromGuard, toGuard] {
        if (fromGuard && fromGuard != m_pages->currentWidget()) {
            fromGuard->hide();
            fromGuard->move(0, 0);
        }
        if (toGuard) {
            toGuard->move(0, 0);
        }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

// Next is shown on every slide but the last, Enter only on the last. The focus goes to whichever
// one is shown.
void OnboardingScreen::updateBottomRow()
{
    const bool last = m_currentPage == onboardingSlides().size() - 1;
    m_next->setVisible(!last);
    m_enter->setVisible(last);
    for (int i = 0; i < m_indicators.size(); ++i) {
        QWidget* dot = m_indicators[i];
        const bool current = i == m_currentPage;
        dot->setAccessibleDescription(current ? QString::fromLatin1(kCurrentSlide) : QString());
        dot->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                               .arg(ui::css(current ? ui::color::indigo : ui::color::outline))
                               .arg(kIndicatorHeight / 2));
        const int target = current ? kIndicatorCurrent : kIndicatorOther;
        // A dot already at its target width, with a matching minimum, needs no animation.
        if (dot->width() == target && dot->minimumWidth() == target) {
            continue;
        }
        // A fixed width is both a minimum and a maximum, so both are animated together from the
        // present width to the target.
        for (const char* property : {"minimumWidth", "maximumWidth"}) {
            auto* anim = new QPropertyAnimation(dot, property, dot);
            anim->setDuration(kOnboardingIndicatorMs);
            anim->setStartValue(dot->width());
            anim->setEndValue(target);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    (last ? m_enter : m_next)->setFocus();
}

// `self` guards against the screen being deleted during the await. On failure the flag is cleared,
// if the screen still exists, and the exception is rethrown. On success `m_onComplete` runs only
// while the screen still exists.
QCoro::Task<void> OnboardingScreen::completeOnboarding()
{
    m_completing = true;
    QPointer<OnboardingScreen> self(this);
    try {
        auto store = markOnboardingCompleted(m_openStore);
        co_await store;
    } catch (...) {
        if (self) {
            self->m_completing = false;
        }
        throw; // reported by launchGuarded; the last slide stays
    }
    if (!self) {
        co_return;
    }
    m_completing = false;
    if (m_onComplete) {
        m_onComplete();
    }
}

void OnboardingScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The button takes the keyboard: Space or Enter acts on it, the arrows
    // still turn the slides.
    (m_currentPage == onboardingSlides().size() - 1 ? m_enter : m_next)->setFocus();
}

// Arrow keys turn slides when the screen itself has the focus; other keys go to the base class.
void OnboardingScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Right) {
        goToPage(m_currentPage + 1);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Left) {
        goToPage(m_currentPage - 1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingScreen::mousePressEvent(QMouseEvent* event)
{
    // Recorded in the screen's coordinates so `dragEnded` can measure the horizontal distance.
    m_dragStart = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void OnboardingScreen::mouseReleaseEvent(QMouseEvent* event)
{
    dragEnded(event->position().toPoint());
    QWidget::mouseReleaseEvent(event);
}

bool OnboardingScreen::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if ((watched == m_next || watched == m_enter) && event->type() == QEvent::KeyPress) {
        // A button would move the focus on an arrow key; here it turns the slide.
        const auto* keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            goToPage(m_currentPage + (key == Qt::Key_Right ? 1 : -1));
            return true;
        }
        // A push button outside a dialog answers Return only while it is
        // a default button, which it stops being once the focus moved: the
        // key acts on it here on every slide, as Space does.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !keyEvent->isAutoRepeat()) {
            static_cast<QPushButton*>(watched)->click();
            return true;
        }
    }
    // A press on any filtered widget, buttons included, is mapped from global into screen
    // coordinates, so press and release are compared in one frame. The event is still passed on,
    // so buttons keep working.
    if (w && event->type() == QEvent::MouseButtonPress) {
        m_dragStart = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    } else if (w && event->type() == QEvent::MouseButtonRelease) {
        dragEnded(mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()));
    }
    return QWidget::eventFilter(watched, event);
}

void OnboardingScreen::dragEnded(QPoint releasePos)
{
    // A release with no recorded press does nothing. The start is cleared after use, so one press
    // counts for one release only.
    if (!m_dragStart) {
        return;
    }
    const int dx = releasePos.x() - m_dragStart->x();
    m_dragStart.reset();
    // A leftward drag moves forward and a rightward one moves back; a dx of 40 either way changes
    // nothing.
    if (dx <= -kSwipeDistance) {
        goToPage(m_currentPage + 1);
    } else if (dx >= kSwipeDistance) {
        goToPage(m_currentPage - 1);
    }
}

} // namespace mirvanto
