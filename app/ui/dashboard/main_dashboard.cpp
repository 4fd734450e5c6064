/*
 * Builds the screen the Scanner tab shows with no document open: a scroll area holding one centred
 * column of cards, at most 760 px wide. The constructor runs the build methods for the header,
 * import, metric, Copilot and preferences cards, then calls refreshHeader and refreshStyle to fill
 * the parts that depend on state. The refreshes dereference the label and row pointers the builds
 * fill, so they must never run before the builds. The header follows m_status and m_signedIn,
 * which come from setStatus or from AiService::statusChanged. The style tag flips
 * RedactionSettings through storeStyle, and every other click goes out through an Actions
 * callback, which is checked for being set.
 */
#include "app/ui/dashboard/main_dashboard.h"

#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace mirvanto {

namespace {

constexpr auto kTitle = "Mirvanto AI™";
constexpr auto kPreparing = "Preparing secure engine…";
constexpr auto kFailedLine = "AI model download failed. Pattern-based redaction is active.";
constexpr auto kSignInLine =
    "Sign in to a free Mirvanto account to download the AI model. Pattern-based redaction works without it.";
constexpr auto kStyleName = "Redaction Style";
constexpr auto kPrecisionText = "Only matched words are blacked out";
constexpr auto kFullLineText = "Entire line containing match is blacked out";
// The logo's pixel size is 9% of the window width, and its letter spacing is 4% of that size. For
// example, an 800 px window gives 72 px text with 2.88 px spacing.
constexpr double kLogoWidthShare = 0.09;
constexpr double kLogoSpacingShare = 0.04;
// Past this width the two stretches beside the column take the extra space, so the column stays
// centred.
constexpr int kMaxColumnWidth = 760;

struct StatusLook {
    const char* label;
    QColor colour;
};

// Maps an engine state to the pill's text and colour. unloaded leaves the switch and shares the
// fallback "Pattern Mode" with any value the switch does not list.
StatusLook lookOf(EngineStatus status)
{
    switch (status) {
    case EngineStatus::ready:
        return {"Engine Active", ui::color::green};
    case EngineStatus::loading:
        return {"Downloading…", ui::color::orange};
    case EngineStatus::error:
        return {"Download Failed", ui::color::red};
    case EngineStatus::unloaded:
        break;
    }
    return {"Pattern Mode", ui::color::orange};
}

// Colour is set through the WindowText palette role, not a style sheet, so the label still takes
// part in the style sheets of the cards around it.
QLabel* textLabel(const QString& text, const QColor& colour, double points, int weight = QFont::Normal,
                  QWidget* parent = nullptr)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPointSizeF(points);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

// The #name selector confines the background, border and radius to this frame. QLabel is itself a
// QFrame, so a bare QFrame selector would also draw a border around every label inside the card.
QFrame* card(const QString& name)
{
    auto* f = new QFrame;
    f->setObjectName(name);
    // A dot in a selector starts a class name: escape the ones of the object name.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 16px; }")
                         .arg(QString(name).replace(QLatin1Char('.'), QStringLiteral("\\.")),
                              ui::css(ui::color::surface), ui::css(ui::color::outline)));
    return f;
}

// A frame that acts as one button: the whole card or tile is the target.
class ClickableCard final : public QFrame, public ui::Activatable {
public:
    // The label is used for both the accessible name and the tooltip, because the card has no text
    // of its own to announce. StrongFocus makes the card a Tab stop.
    ClickableCard(const QString& name, const QString& label, std::function<void()> onClick)
        : m_onClick(std::move(onClick))
    {
        setObjectName(name);
        setAccessibleName(label);
        setToolTip(label);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // The callback fires on release and only inside the card, so pressing and then dragging off
    // the card cancels the click, as it does on a push button.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onClick)
            m_onClick();
    }
    // Return, Enter and Space activate the card. Every other key, Tab included, goes to QFrame so
    // that focus keeps moving normally.
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_onClick) {
            m_onClick();
            return;
        }
        QFrame::keyPressEvent(e);
    }

public:
    // The ui::Activatable entry point runs the same callback as a click or a key press, and does
    // nothing when no callback was given.
    void activate() override
    {
        if (m_onClick)
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

// Every shade comes from one colour: the fill at 12% opacity, the border at 50% and the hover fill
// at 20%. The icon is tinted with the full colour.
QPushButton* actionButton(const QString& name, const QString& label, const ui::Glyph& glyph, const QColor& colour)
{
    auto* b = new QPushButton(ui::icon(glyph, colour), label);
    b->setObjectName(name);
    b->setAccessibleName(label);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 10px; padding: 8px 16px; }"
            "QPushButton:hover { background: %4; }")
            .arg(ui::css(colour), ui::css(ui::withOpacity(colour, 0.12)), ui::css(ui::withOpacity(colour, 0.5)),
                 ui::css(ui::withOpacity(colour, 0.2))));
    return b;
}

// Only PreferenceStoreError is caught and logged. Any other exception leaves this task, and what
// happens to it depends on how the caller launched the task.
QCoro::Task<> storeStyle(RedactionSettings& settings, RedactionStyle style)
{
    try {
        auto storing = settings.setStyle(style);
        co_await storing;
    } catch (const PreferenceStoreError& e) {
        // The choice holds for this session; only storing it failed.
        qDebug().noquote() << QStringLiteral("Redaction style not stored: %1").arg(QString::fromUtf8(e.what()));
    }
}

} // namespace

// The widget expands sideways to fill its row. resizeEvent then fixes its height to the font that
// width allows.
FillingLogo::FillingLogo(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("dashboard.logo"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The first size comes from the window width, with a floor of 12 px. The text is then measured at
// most twice. If it is wider than the widget, the size is multiplied by width / textWidth × 0.98.
// For example, a 90 px size whose text measures 600 px in a 500 px widget becomes 73.5 px. While
// the widget has no width yet, the window-based size stands.
QFont FillingLogo::logoFont() const
{
    const QWidget* w = window();
    double size = std::max(12.0, (w ? w->width() : 800) * kLogoWidthShare);
    QFont f = font();
    f.setWeight(QFont::ExtraBold);
    // Never wider than the card: a narrow window keeps the whole word.
    for (int i = 0; i < 2; ++i) {
        f.setPixelSize(std::max(12, int(size)));
        f.setLetterSpacing(QFont::AbsoluteSpacing, size * kLogoSpacingShare);
        const double textWidth = QFontMetricsF(f).horizontalAdvance(QStringLiteral("Mirvanto AI"));
        if (width() <= 0 || textWidth <= width())
            break;
        size *= width() / textWidth * 0.98;
    }
    return f;
}

// The width of 200 is only a nominal hint, since the Expanding policy sets the real width. The
// height is the line height of the current font plus 8 px.
QSize FillingLogo::sizeHint() const { return {200, QFontMetrics(logoFont()).height() + 8}; }

// The font depends on the widget's and the window's widths, so every resize fixes the height
// again. Without this the row would keep the height from its first layout.
void FillingLogo::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setFixedHeight(sizeHint().height());
}

// Draws the word centred in the outline colour at 25% opacity, so it reads as a faint watermark
// above the progress bar.
void FillingLogo::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(logoFont());
    p.setPen(ui::withOpacity(ui::color::outline, 0.25));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Mirvanto AI"));
}

MainDashboard::MainDashboard(AiService& ai, RedactionSettings& settings, Actions actions, QWidget* parent)
    : QScrollArea(parent)
    , m_ai(ai)
    , m_settings(settings)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("dashboard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The column is meant to follow the viewport's width, not to scroll sideways. resizeEvent
    // depends on that when it measures heights for the viewport's width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes from card to card and the page scrolls to each; the page
    // itself is no stop.
    setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("dashboard.page"));
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, ui::color::background);
    page->setPalette(pal);
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(16, 16, 16, 24);
    auto* columnHolder = new QWidget;
    columnHolder->setMaximumWidth(kMaxColumnWidth);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(buildHeader());
    column->addWidget(buildImportArea());
    column->addWidget(buildMetricCard());
    column->addWidget(buildCopilotCard());
    column->addWidget(buildPreferences());
    column->addStretch(1);
    outer->addStretch(1);
    // The stretch factors 1 : 100 : 1 give nearly all the width to the column until it reaches its
    // 760 px cap. After that the two side stretches share what is left.
    outer->addWidget(columnHolder, 100);
    outer->addStretch(1);
    setWidget(page);
    // Only makes the pill current sooner: the Scanner screen gives the status too.
    connect(&m_ai, &AiService::statusChanged, this, [this](EngineStatus s) { setStatus(s, m_signedIn); });
    // The signal only reports changes, so the current state is read once here. m_signedIn stays
    // false until the Scanner screen calls setStatus.
    m_status = m_ai.status();
    refreshHeader();
    refreshStyle();
}

QWidget* MainDashboard::buildHeader()
{
    QFrame* header = card(QStringLiteral("dashboard.header"));
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(textLabel(QString::fromUtf8(kTitle), ui::color::text, 16, QFont::Bold));
    // The gear has no text, so its accessible name and tooltip are the only things that tell a
    // screen reader or the pointer what it does.
    auto* gear = new QPushButton(ui::icon(ui::Glyph::settings, ui::color::dimmed), QString());
    gear->setObjectName(QStringLiteral("dashboard.settings"));
    gear->setAccessibleName(QStringLiteral("Settings"));
    gear->setToolTip(QStringLiteral("Settings"));
    gear->setFlat(true);
    gear->setIconSize(QSize(20, 20));
    gear->setCursor(Qt::PointingHandCursor);
    connect(gear, &QPushButton::clicked, this, ui::guardedSlot([this] {
                if (m_actions.onOpenSettings)
                    m_actions.onOpenSettings();
            }));
    row->addWidget(gear);
    row->addStretch(1);

    auto* pill = new QFrame;
    pill->setObjectName(QStringLiteral("dashboard.status"));
    // The dot in the object name is escaped, as card does, so that the selector matches the
    // object's name rather than a class.
    pill->setStyleSheet(QStringLiteral("QFrame#dashboard\\.status { background: %1; border-radius: 12px; }")
                            .arg(ui::css(ui::color::background)));
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(10, 4, 12, 4);
    pillRow->setSpacing(6);
    // The dot's colour and its 4 px radius, which makes the 8 × 8 square a circle, are set in
    // refreshHeader.
    m_statusDot = new QWidget;
    m_statusDot->setFixedSize(8, 8);
    pillRow->addWidget(m_statusDot);
    m_statusLabel = textLabel(QString(), ui::color::orange, 9, QFont::DemiBold);
    m_statusLabel->setObjectName(QStringLiteral("dashboard.statusLabel"));
    pillRow->addWidget(m_statusLabel);
    row->addWidget(pill);
    column->addLayout(row);

    // The loading, failed and sign-in rows are built here but hidden or shown only by
    // refreshHeader. Its conditions are exclusive, so at most one of them is ever visible.
    m_loading = new QWidget;
    auto* loading = new QVBoxLayout(m_loading);
    loading->setContentsMargins(0, 0, 0, 0);
    loading->setSpacing(8);
    loading->addWidget(new FillingLogo);
    auto* bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("dashboard.loadingBar"));
    bar->setAccessibleName(QString::fromUtf8(kPreparing));
    // A range of 0 to 0 turns the bar into Qt's busy indicator, which fits a download whose
    // progress the dashboard does not know.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    loading->addWidget(bar);
    loading->addWidget(textLabel(QString::fromUtf8(kPreparing), ui::color::dimmed, 9.5), 0, Qt::AlignHCenter);
    column->addWidget(m_loading);

    m_failed = new QWidget;
    auto* failed = new QVBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(8);
    QLabel* failedLine = textLabel(QString::fromUtf8(kFailedLine), ui::color::dimmed, 9.5);
    failedLine->setWordWrap(true);
    failed->addWidget(failedLine);
    QPushButton* retry = actionButton(QStringLiteral("dashboard.retry"), QStringLiteral("Retry Download"),
                                      ui::Glyph::refresh, ui::color::indigo);
    // The service is reset before the engine is started again. initEngine's task is launched, not
    // awaited, so the slot returns at once.
    connect(retry, &QPushButton::clicked, this, ui::guardedSlot([this] {
                m_ai.resetForRetry();
                ui::launchGuarded(m_ai.initEngine());
            }));
    failed->addWidget(retry, 0, Qt::AlignLeft);
    column->addWidget(m_failed);

    m_signInRow = new QWidget;
    auto* signIn = new QVBoxLayout(m_signInRow);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(8);
    QLabel* signInLine = textLabel(QString::fromUtf8(kSignInLine), ui::color::dimmed, 9.5);
    signInLine->setWordWrap(true);
    signIn->addWidget(signInLine);
    QPushButton* signInButton = actionButton(QStringLiteral("dashboard.signIn"), QStringLiteral("Sign In"),
                                             ui::Glyph::login, ui::color::indigo);
    connect(signInButton, &QPushButton::clicked, this, ui::guardedSlot([this] {
                if (m_actions.onSignIn)
                    m_actions.onSignIn();
            }));
    signIn->addWidget(signInButton, 0, Qt::AlignLeft);
    column->addWidget(m_signInRow);
    return header;
}

QWidget* MainDashboard::buildImportArea()
{
    QFrame* area = card(QStringLiteral("dashboard.import"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addWidget(ui::iconLabel(ui::Glyph::shield, 40, ui::color::indigo), 0, Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("Import Document"), ui::color::text, 14, QFont::Bold), 0,
                      Qt::AlignHCenter);
    column->addWidget(textLabel(QStringLiteral("100% Secure On-Device Processing"), ui::color::dimmed, 9.5), 0,
                      Qt::AlignHCenter);
    column->addSpacing(8);
    // Browsing is the only action in this card. The tile carries the click, and the icon and
    // labels inside are just its look.
    auto* tile = new ClickableCard(QStringLiteral("dashboard.browse"), QStringLiteral("Browse Files"), [this] {
        if (m_actions.onImport)
            m_actions.onImport();
    });
    // Importing is what a user comes to this screen for: it has the keyboard
    // when the screen opens.
    ui::setInitialFocus(tile);
    // The tile's border is dashed when idle and turns solid indigo when it has focus, which is the
    // only sign of keyboard focus on this frame.
    tile->setStyleSheet(
        QStringLiteral("QFrame#dashboard\\.browse { background: %1; border: 1px dashed %2; border-radius: 14px; }"
                       "QFrame#dashboard\\.browse:focus { border: 1px solid %3; }")
            .arg(ui::css(ui::withOpacity(ui::color::indigo, 0.10)), ui::css(ui::withOpacity(ui::color::indigo, 0.6)),
                 ui::css(ui::color::indigo)));
    auto* tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(16, 16, 16, 16);
    tileColumn->setSpacing(4);
    tileColumn->addWidget(ui::iconLabel(ui::Glyph::uploadFile, 28, ui::color::indigo), 0, Qt::AlignHCenter);
    tileColumn->addWidget(textLabel(QStringLiteral("Browse Files"), ui::color::text, 11, QFont::DemiBold), 0,
                          Qt::AlignHCenter);
    tileColumn->addWidget(textLabel(QStringLiteral("PDF, PNG, JPG"), ui::color::dimmed, 8.5), 0, Qt::AlignHCenter);
    column->addWidget(tile);
    return area;
}

QWidget* MainDashboard::buildMetricCard()
{
    QFrame* metric = card(QStringLiteral("dashboard.metric"));
    auto* row = new QHBoxLayout(metric);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(14);
    row->addWidget(ui::iconLabel(ui::Glyph::shield, 28, ui::color::green));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->addWidget(textLabel(QStringLiteral("0"), ui::color::text, 20, QFont::Bold));
    texts->addWidget(textLabel(QStringLiteral("Shielded Assets"), ui::color::dimmed, 9));
    row->addLayout(texts);
    row->addStretch(1);
    return metric;
}

QWidget* MainDashboard::buildCopilotCard()
{
    // The whole Copilot card is a single target. Its chevron is only a label and has no handler of
    // its own.
    auto* copilot =
        new ClickableCard(QStringLiteral("dashboard.copilot"), QString::fromUtf8("Mirvanto AI Copilot™"), [this] {
            if (m_actions.onOpenCopilot)
                m_actions.onOpenCopilot();
        });
    copilot->setStyleSheet(
        QStringLiteral("QFrame#dashboard\\.copilot { background: %1; border: 1px solid %2; border-radius: 16px; }"
                       "QFrame#dashboard\\.copilot:focus { border: 1px solid %3; }")
            .arg(ui::css(ui::color::surface), ui::css(ui::color::outline), ui::css(ui::color::indigo)));
    auto* row = new QHBoxLayout(copilot);
    row->setContentsMargins(20, 14, 16, 14);
    row->setSpacing(14);
    row->addWidget(ui::iconLabel(ui::Glyph::autoAwesome, 28, ui::color::indigo));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(QString::fromUtf8("Mirvanto AI Copilot™"), ui::color::text, 11.5, QFont::DemiBold));
    QLabel* line =
        textLabel(QStringLiteral("Ask about privacy, compliance, or how to use Mirvanto AI"), ui::color::dimmed, 9);
    line->setWordWrap(true);
    texts->addWidget(line);
    row->addLayout(texts, 1);
    row->addWidget(ui::iconLabel(ui::Glyph::chevronRight, 24, ui::color::dimmed));
    return copilot;
}

QWidget* MainDashboard::buildPreferences()
{
    QFrame* panel = card(QStringLiteral("dashboard.preferences"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(20, 14, 20, 14);
    column->setSpacing(10);
    column->addWidget(textLabel(QStringLiteral("Settings"), ui::color::dimmed, 9.5, QFont::DemiBold));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(ui::iconLabel(ui::Glyph::tune, 22, ui::color::indigo));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(QString::fromLatin1(kStyleName), ui::color::text, 10.5, QFont::DemiBold));
    // Left empty here. refreshStyle writes the description and the tag text to match the stored
    // style.
    m_styleDescription = textLabel(QString(), ui::color::dimmed, 9);
    m_styleDescription->setObjectName(QStringLiteral("dashboard.styleDescription"));
    m_styleDescription->setWordWrap(true);
    texts->addWidget(m_styleDescription);
    row->addLayout(texts, 1);
    m_styleTag = new QPushButton;
    m_styleTag->setObjectName(QStringLiteral("dashboard.styleTag"));
    m_styleTag->setCursor(Qt::PointingHandCursor);
    m_styleTag->setStyleSheet(
        QStringLiteral(
            "QPushButton { color: %1; background: %2; border-radius: 10px; padding: 4px 12px; font-weight: 600; }")
            .arg(ui::css(ui::color::indigo), ui::css(ui::withOpacity(ui::color::indigo, 0.15))));
    connect(m_styleTag, &QPushButton::clicked, this, ui::guardedSlot([this] { switchStyle(); }));
    row->addWidget(m_styleTag, 0, Qt::AlignVCenter);
    column->addLayout(row);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(ui::css(ui::color::outline)));
    column->addWidget(divider);
    return panel;
}

// Example: in a 400 px viewport the wrapped labels need more height than at the column's full
// width. Setting the page's minimum height from totalHeightForWidth(400) makes the scroll area
// scroll instead of squeezing the cards. Layouts without height-for-width fall back to their
// minimum size.
void MainDashboard::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The column wraps text, so its height depends on its width; the scroll
    // area alone would squeeze it to the viewport instead of scrolling.
    if (QWidget* page = widget(); page && page->layout()) {
        QLayout* l = page->layout();
        const int w = viewport()->width();
        page->setMinimumHeight(l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalMinimumSize().height());
    }
}

// Stores both values and redraws the header at once. Nothing is emitted, so the caller decides
// when the header changes.
void MainDashboard::setStatus(EngineStatus status, bool signedIn)
{
    m_status = status;
    m_signedIn = signedIn;
    refreshHeader();
}

void MainDashboard::refreshHeader()
{
    const StatusLook look = lookOf(m_status);
    // The dot is green only when the engine is ready. It stays orange even on error, where the
    // label alone turns red.
    const QColor dot = m_status == EngineStatus::ready ? ui::color::green : ui::color::orange;
    m_statusDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(ui::css(dot)));
    m_statusLabel->setText(QString::fromUtf8(look.label));
    m_statusLabel->setAccessibleName(m_statusLabel->text());
    QPalette pal = m_statusLabel->palette();
    pal.setColor(QPalette::WindowText, look.colour);
    m_statusLabel->setPalette(pal);
    m_loading->setVisible(m_status == EngineStatus::loading);
    m_failed->setVisible(m_status == EngineStatus::error);
    // Example: unloaded and signed out shows the sign-in row. Unloaded and signed in shows none of
    // the three rows, only the "Pattern Mode" pill.
    m_signInRow->setVisible(m_status == EngineStatus::unloaded && !m_signedIn);
}

void MainDashboard::refreshStyle()
{
    // Any style other than fullLine is shown as Precision.
    const bool fullLine = m_settings.style == RedactionStyle::fullLine;
    m_styleTag->setText(fullLine ? QStringLiteral("Full Line") : QStringLiteral("Precision"));
    // The chip alone says "Precision"; a screen reader says what it is and
    // what the style does.
    m_styleTag->setAccessibleName(QString::fromLatin1(kStyleName) + QStringLiteral(": ") + m_styleTag->text());
    m_styleDescription->setText(QString::fromUtf8(fullLine ? kFullLineText : kPrecisionText));
    // The description that sits beside the tag is also the tag's accessible description, so a
    // screen reader gives the same text a sighted user sees.
    m_styleTag->setAccessibleDescription(m_styleDescription->text());
}

void MainDashboard::switchStyle()
{
    // The two styles swap: fullLine becomes precision, and anything else becomes fullLine.
    const RedactionStyle other =
        m_settings.style == RedactionStyle::fullLine ? RedactionStyle::precision : RedactionStyle::fullLine;
    // The field changes before the store is written, so the tag follows at once.
    ui::launchGuarded(storeStyle(m_settings, other));
    // Runs right after the store task starts, without waiting for the write to finish. A failed
    // write is only logged by storeStyle.
    refreshStyle();
}

} // namespace mirvanto
