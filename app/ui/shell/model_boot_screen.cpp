/*
 * Turns one progress value from 0 to 1 into three views on the model-boot screen. The title
 * reveals its characters in step with progress. The bar is a busy indicator at 0 and fills in
 * thousandths above it. The label switches from a preparing message to a download percentage. The
 * two free functions compute the title and label values.
 */
#include "app/ui/shell/model_boot_screen.h"

#include "app/ui/kit/theme.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace mirvanto {

namespace {
// Equals the character count of kBootTitle; the visible-character math and the paint formats rely
// on it.
constexpr int kTitleLength = 11;
constexpr double kTitlePointSize = 32;
constexpr double kTitleSpacing = 2.5;
constexpr int kBarWidth = 220;
constexpr int kBarSteps = 1000;
} // namespace

int bootTitleVisibleChars(double progress)
{
    // The 1e-9 keeps exact multiples from rounding up through float error; for example, 0.5 gives
    // ceil(5.5) = 6 characters and 1/11 gives 1. Values at or below 0 give 0.
    return std::clamp(static_cast<int>(std::ceil(progress * kTitleLength - 1e-9)), 0, kTitleLength);
}

QString bootLabelText(double progress)
{
    if (progress > 0) {
        // The percentage is rounded; for example, 0.42 gives "42%".
        return QString::fromUtf8(kDownloadingModel) + QString::number(qRound(progress * 100)) + QLatin1Char('%');
    }
    return QString::fromUtf8(kPreparingModel);
}

BootTitle::BootTitle(QWidget* parent)
    : QWidget(parent)
    , m_font(ui::monoFont(kTitlePointSize, true))
{
    setObjectName(QStringLiteral("boot.title"));
    setAccessibleName(QString::fromLatin1(kBootTitle));
    m_font.setLetterSpacing(QFont::AbsoluteSpacing, kTitleSpacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BootTitle::setVisibleChars(int n)
{
    n = std::clamp(n, 0, kTitleLength);
    // Repaints only when the clamped count actually changes.
    if (n != m_visible) {
        m_visible = n;
        update();
    }
}

QSize BootTitle::sizeHint() const
{
    const QFontMetricsF fm(m_font);
    // Measures the whole title, visible or not, plus a 4-pixel margin each way.
    return QSize(qCeil(fm.horizontalAdvance(QString::fromLatin1(kBootTitle))) + 4, qCeil(fm.height()) + 4);
}

void BootTitle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    QTextLayout layout(QString::fromLatin1(kBootTitle), m_font);
    QTextCharFormat shown;
    shown.setForeground(ui::color::text);
    QTextCharFormat hidden;
    hidden.setForeground(Qt::transparent);
    // Every character is laid out, with the hidden tail drawn transparent, so the text width and
    // centring stay the same as characters appear.
    layout.setFormats({{0, m_visible, shown}, {m_visible, kTitleLength - m_visible, hidden}});
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(width());
    layout.endLayout();
    // Centred horizontally using the laid-out line's natural width rather than the widget width.
    const double x = (width() - line.naturalTextWidth()) / 2.0;
    layout.draw(&p, QPointF(x, (height() - line.height()) / 2.0));
}

ModelBootScreen::ModelBootScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("boot"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    m_title = new BootTitle(this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("boot.progress"));
    m_bar->setAccessibleName(QStringLiteral("AI model progress"));
    m_bar->setFixedWidth(kBarWidth);
    m_bar->setFixedHeight(4);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 2px; }")
                             .arg(ui::css(ui::color::outline), ui::css(ui::color::indigo)));
    column->addWidget(m_bar, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("boot.label"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    column->addWidget(m_label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Starts in the zero state: busy bar, preparing label, no title characters.
    setProgress(0);
}

void ModelBootScreen::setProgress(double progress)
{
    m_title->setVisibleChars(bootTitleVisibleChars(progress));
    if (progress > 0) {
        m_bar->setRange(0, kBarSteps);
        // A range of 0 to 1000 gives fractional resolution; for example, 0.4567 becomes 457.
        m_bar->setValue(qRound(std::clamp(progress, 0.0, 1.0) * kBarSteps));
    } else {
        // Equal minimum and maximum make QProgressBar show its busy indicator.
        m_bar->setRange(0, 0);
    }
    const QString text = bootLabelText(progress);
    m_label->setText(text);
    // The accessible name follows the visible text for screen readers.
    m_label->setAccessibleName(text);
}

} // namespace mirvanto
