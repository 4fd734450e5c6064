/*
 * Draws the start-up splash from one progress value t that a linear QVariantAnimation moves from 0
 * to 1 over kSplashDurationMs. computeSplashFrame is a pure function of t and the widget size.
 * Until kSplashTypingEnd it types the title behind a blinking caret. Until kSplashBarEnd it sweeps
 * a black bar across the title. After that a black box grows from the title's box to the whole
 * widget while the label fades in. paintEvent only draws what the frame says. finish() hands
 * completion to the callback once, on a later event-loop turn.
 */
#include "app/ui/splash/splash_screen.h"

#include "app/ui/kit/theme.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace mirvanto {

namespace {

// Sizes are fractions: the title pixel size is 0.12 of the width, and spacing and padding are
// fractions of that size; a width of 1000 gives 120, 9.6 and 18.
constexpr double kTitleSizeOfWidth = 0.12;
constexpr double kSpacingOfSize = 0.08;
constexpr double kPaddingOfSize = 0.15;
constexpr double kLabelSizeOfTitle = 0.35;
constexpr double kLabelSpacingOfSize = 0.4;
constexpr double kLabelStart = 0.3;
constexpr double kLabelMaxOpacity = 0.6;
constexpr int kTitleLength = 11;
const QColor kSplashBackground{0x0F, 0x0F, 0x0F};

// One function-local hook shared by every splash instance.
std::function<void()>& firstFrameHook()
{
    static std::function<void()> hook;
    return hook;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

QFont titleFont(double fontSize, double spacing)
{
    QFont f = ui::monoFont(fontSize, true, true);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return f;
}

QFont labelFont(double size)
{
    QFont f = ui::monoFont(size, false, true);
    f.setWeight(QFont::Medium);
    f.setLetterSpacing(QFont::AbsoluteSpacing, kLabelSpacingOfSize * size);
    return f;
}

QEasingCurve bezier(QPointF c1, QPointF c2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

QRectF lerp(const QRectF& a, const QRectF& b, double e)
{
    // Interpolates each edge separately, so the box grows from the title box toward the full
    // rectangle.
    auto mix = [e](double x, double y) { return x + (y - x) * e; };
    return QRectF(QPointF(mix(a.left(), b.left()), mix(a.top(), b.top())),
                  QPointF(mix(a.right(), b.right()), mix(a.bottom(), b.bottom())));
}

} // namespace

double splashBarEasing(double x)
{
    // The curve is built once, on first use.
    static const QEasingCurve curve = bezier(QPointF(0, 0), QPointF(0.58, 1));
    return curve.valueForProgress(clamp01(x));
}

double splashBoxEasing(double x)
{
    static const QEasingCurve curve = bezier(QPointF(0.55, 0.055), QPointF(0.675, 0.19));
    return curve.valueForProgress(clamp01(x));
}

SplashFrame computeSplashFrame(double t, double width, double height)
{
    SplashFrame frame;
    t = clamp01(t);
    frame.fontSize = kTitleSizeOfWidth * width;
    frame.letterSpacing = kSpacingOfSize * frame.fontSize;
    const QString title = QString::fromLatin1(kSplashTitle);
    const QFontMetricsF metrics(titleFont(frame.fontSize, frame.letterSpacing));
    const double tw = metrics.horizontalAdvance(title);
    const double th = metrics.height();
    const double x0 = width / 2 - tw / 2;
    const double y0 = height / 2 - th / 2;
    const double pad = kPaddingOfSize * frame.fontSize;
    frame.textOrigin = QPointF(x0, y0);
    frame.textBox = QRectF(x0 - pad, y0 - pad, tw + 2 * pad, th + 2 * pad);

    // Typing progress runs from 0 to 1 over the first half of t; for example, t = 0.25 gives f =
    // 0.5 and ceil(5.5) = 6 typed characters.
    const double f = clamp01(t / kSplashTypingEnd);
    frame.typedChars = std::clamp(static_cast<int>(std::ceil(kTitleLength * f - 1e-9)), 0, kTitleLength);
    if (t < kSplashBarEnd) {
        frame.titleVisible = true;
        // The caret blinks on even eighths of t, each about 525 ms at 4200 ms, and only while
        // typing is unfinished.
        if (f < 1 && static_cast<int>(std::floor(8 * t)) % 2 == 0) {
            const double typedWidth = metrics.horizontalAdvance(title.left(frame.typedChars));
            frame.caretVisible = true;
            // Placed 2 pixels past the typed text and as wide as the letter spacing.
            frame.caret = QRectF(x0 + typedWidth + 2, y0, frame.letterSpacing, th);
        }
        if (t >= kSplashTypingEnd) {
            // The bar's width eases from 0 to the full text box between the two phase ends; for
            // example, t = 0.575 feeds 0.5 into the curve.
            const double h = splashBarEasing((t - kSplashTypingEnd) / (kSplashBarEnd - kSplashTypingEnd));
            frame.bar =
                QRectF(frame.textBox.left(), frame.textBox.top(), frame.textBox.width() * h, frame.textBox.height());
        }
    } else {
        // p runs from 0 at kSplashBarEnd to 1 at t = 1. Label opacity rises from 0 at p = 0.3 to
        // 0.6 at p = 1; for example, p = 0.65 gives 0.3.
        const double p = clamp01((t - kSplashBarEnd) / (1 - kSplashBarEnd));
        frame.box = lerp(frame.textBox, QRectF(0, 0, width, height), splashBoxEasing(p));
        frame.labelFontSize = kLabelSizeOfTitle * frame.fontSize;
        if (p > kLabelStart) {
            frame.labelOpacity = kLabelMaxOpacity * clamp01((p - kLabelStart) / (1 - kLabelStart));
        }
    }
    return frame;
}

void setFirstSplashFrameHook(std::function<void()> hook) { firstFrameHook() = std::move(hook); }

MirvantoSplashScreen::MirvantoSplashScreen(std::function<void()> onComplete, QWidget* parent)
    : QWidget(parent)
    , m_onComplete(std::move(onComplete))
{
    setObjectName(QStringLiteral("splash"));
    setAccessibleName(QString::fromLatin1(kSplashTitle));
    // paintEvent fills the whole rectangle first, so Qt can skip clearing the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(kSplashDurationMs);
    m_animation->setEasingCurve(QEasingCurve::Linear);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Every animation step stores the value and schedules a repaint.
        m_progress = v.toDouble();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &MirvantoSplashScreen::finish);
}

void MirvantoSplashScreen::setProgress(double t)
{
    // Marks the splash as started, so a later show does not start the animation over a frame set
    // by hand.
    m_started = true;
    m_animation->stop();
    m_progress = clamp01(t);
    update();
}

void MirvantoSplashScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show starts the animation.
    if (m_started) {
        return;
    }
    m_started = true;
    // Starts after the first frame has been drawn.
    QTimer::singleShot(0, this, [this] {
        // The deferred start is skipped if the animation is already running or the splash has
        // completed.
        if (m_animation->state() != QAbstractAnimation::Running && !m_completed) {
            m_animation->start();
        }
    });
}

void MirvantoSplashScreen::finish()
{
    // Guards against a second completion.
    if (m_completed) {
        return;
    }
    m_completed = true;
    m_progress = 1.0;
    if (m_onComplete) {
        // The callback replaces this screen; let the last frame finish first.
        QTimer::singleShot(0, this, [this] { m_onComplete(); });
    }
}

void MirvantoSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(rect(), kSplashBackground);
    const SplashFrame frame = computeSplashFrame(m_progress, width(), height());
    if (frame.titleVisible) {
        if (frame.caretVisible) {
            p.fillRect(frame.caret, Qt::white);
        }
        p.setFont(titleFont(frame.fontSize, frame.letterSpacing));
        p.setPen(Qt::white);
        const QFontMetricsF metrics(p.font());
        // drawText takes a baseline, so the title's top is shifted down by the ascent.
        p.drawText(QPointF(frame.textOrigin.x(), frame.textOrigin.y() + metrics.ascent()),
                   QString::fromLatin1(kSplashTitle).left(frame.typedChars));
        if (!frame.bar.isEmpty()) {
            p.fillRect(frame.bar, Qt::black);
        }
    } else {
        p.fillRect(frame.box, Qt::black);
        if (frame.labelOpacity > 0) {
            const QFont font = labelFont(frame.labelFontSize);
            const QFontMetricsF metrics(font);
            const QString label = QString::fromLatin1(kSplashLabel);
            const double lw = metrics.horizontalAdvance(label);
            const double lh = metrics.height();
            p.setFont(font);
            p.setPen(ui::withOpacity(Qt::white, frame.labelOpacity));
            // The label is centred in the widget, with the same baseline shift.
            p.drawText(QPointF(width() / 2.0 - lw / 2, height() / 2.0 - lh / 2 + metrics.ascent()), label);
        }
    }
    m_painted = true;
    if (auto& hook = firstFrameHook()) {
        // The hook is cleared before it is called, so it fires once; a hook installed by that call
        // itself is kept.
        auto once = std::move(hook);
        hook = nullptr;
        once();
    }
}

} // namespace mirvanto
