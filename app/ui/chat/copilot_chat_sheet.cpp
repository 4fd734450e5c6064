/*
 * Builds the chat sheet's widgets and keeps them in step with a ChatController that the sheet
 * owns. The controller's signals drive onAppended, onChanged and onRemoved, which keep one row
 * widget per message in m_rows keyed by message id, and also setBusy and scrollToBottom. The
 * field's Return key, the send button, the primary button and the chips all go through submit(),
 * which starts controller->send() without awaiting it. While busy the send button is disabled, the
 * suggestions fade and their chips collapse, yet Return still sends. Bubble widths follow the
 * viewport through an event filter on its resize events.
 */
#include "app/ui/chat/copilot_chat_sheet.h"

#include "app/ui/chat/flow_layout.h"
#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/focus.h"
#include "app/ui/kit/guarded.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/sheet.h"
#include "app/ui/kit/theme.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mirvanto {

namespace {

// One full pass of the typing dots' brightness wave; the animation loops it while the indicator is
// shown.
constexpr int kTypingLoopMs = 1200;
constexpr int kDotSize = 6;
constexpr int kDotMargin = 2;
constexpr int kFadeMs = 150;
constexpr double kBusyOpacity = 0.4;
constexpr int kCollapseMs = 200;
constexpr int kScrollMs = 300;
// The second scroll comes after rows whose size settles late have been laid out.
constexpr int kSecondScrollDelayMs = 250;
// Bubbles keep a margin on the far side: at most this share of the list's width.
constexpr double kBubbleWidthShare = 0.78;
// The dim end of the typing dots' blend (the accent is the other end).
const QColor kDotDim{0x2A, 0x2A, 0x3E};

// A round tinted icon: the glyph is 60% of the size, so a size of 36 gives a 21-pixel glyph
// (36*6/10 by integer division) and a radius of 18, which makes a full circle.
QLabel* badge(const ui::Glyph& glyph, int size, QWidget* parent)
{
    auto* label = ui::iconLabel(glyph, size * 6 / 10, ui::color::indigo, parent);
    label->setFixedSize(size, size);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: %1; border-radius: %2px;")
                             .arg(ui::css(ui::withOpacity(ui::color::indigo, 0.15)))
                             .arg(size / 2));
    return label;
}

// A wrapped label asks only for a narrow width; give the bubble's text the
// width its longest line needs, up to the bubble's limit.
void fitBubble(QWidget* bubble, int maxWidth)
{
    bubble->setMaximumWidth(maxWidth);
    auto* text = bubble->findChild<QLabel*>(QStringLiteral("chat.bubbleText"));
    if (!text)
        return;
    // 28 is the bubble's left and right content margins (14 each); a loading bubble also holds the
    // 30-pixel-wide typing indicator.
    const int padding = 28 + (bubble->findChild<QWidget*>(QStringLiteral("chat.typing")) ? 30 : 0);
    // Never below 40 pixels, even when the list is very narrow.
    const int limit = std::max(40, maxWidth - padding);
    // The tall rectangle lets the text wrap without being clipped, so the width is that of the
    // widest wrapped line; with maxWidth 300 the limit is 272, and a short reply asks only its own
    // width plus 2 pixels of slack.
    const QRect needed = text->fontMetrics().boundingRect(QRect(0, 0, limit, 100000), Qt::TextWordWrap, text->text());
    text->setMinimumWidth(std::min(limit, needed.width() + 2));
}

QString chipStyle()
{
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; padding: 5px 12px; }"
               " QPushButton:hover { border-color: %4; }")
        .arg(ui::css(ui::withOpacity(ui::color::indigo, 0.10)), ui::css(ui::color::text), ui::css(ui::color::outline),
             ui::css(ui::color::indigo));
}

} // namespace

// The chips' lines in display order; a chip sends its text unchanged as a chat line.
QStringList chatSuggestionChips()
{
    return {QStringLiteral("Redact all names"),
            QStringLiteral("Redact all SSNs"),
            QStringLiteral("Redact all phone numbers"),
            QStringLiteral("Redact all emails"),
            QStringLiteral("Redact all addresses"),
            QStringLiteral("Redact all DOBs"),
            QStringLiteral("Redact all EINs"),
            QStringLiteral("Redact all MRNs"),
            QStringLiteral("Redact all insurance IDs"),
            QStringLiteral("Redact card numbers"),
            QStringLiteral("Redact passports"),
            QStringLiteral("Redact all account numbers"),
            QStringLiteral("Redact all driver's license numbers")};
}

TypingIndicator::TypingIndicator(QWidget* parent)
    : QWidget(parent)
{
    // fitBubble finds the indicator by this name to widen a loading bubble's padding.
    setObjectName(QStringLiteral("chat.typing"));
    // Three dots of 6 pixels, each with a 2-pixel margin all round: 30 by 10 pixels.
    setFixedSize(sizeHint());
    m_loop.setStartValue(0.0);
    m_loop.setEndValue(1.0);
    m_loop.setDuration(kTypingLoopMs);
    // A loop count of -1 runs until stopped; hideEvent stops it so a hidden indicator does not
    // keep repainting.
    m_loop.setLoopCount(-1);
    connect(&m_loop, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize TypingIndicator::sizeHint() const { return {3 * (kDotSize + 2 * kDotMargin), kDotSize + 2 * kDotMargin}; }

QColor TypingIndicator::dotColor(int i, double v)
{
    const double t = std::clamp(v - 0.2 * i, 0.0, 1.0);
    const double f = 0.5 + 0.5 * (1.0 - std::abs(2.0 * t - 1.0));
    const QColor& a = kDotDim;
    const QColor& b = ui::color::indigo;
    // A linear blend of each channel from the dim colour toward the accent by the factor f.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * f),
                            float(a.greenF() + (b.greenF() - a.greenF()) * f),
                            float(a.blueF() + (b.blueF() - a.blueF()) * f));
}

void TypingIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double v = m_loop.currentValue().toDouble();
    for (int i = 0; i < 3; ++i) {
        p.setBrush(dotColor(i, v));
        // Dot centres are 10 pixels apart, each dot inset by its 2-pixel margin.
        p.drawEllipse(QRectF(kDotMargin + i * (kDotSize + 2 * kDotMargin), kDotMargin, kDotSize, kDotSize));
    }
}

void TypingIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_loop.start();
}

void TypingIndicator::hideEvent(QHideEvent* event)
{
    m_loop.stop();
    QWidget::hideEvent(event);
}

CopilotChatSheet::CopilotChatSheet(AiService& ai, CopilotBridge& bridge, QWidget* parent)
    : CopilotChatSheet(makeChatEngine(ai, bridge), parent)
{
}

// The controller is created without a QObject parent, so the unique_ptr alone decides its lifetime
// and it goes with the sheet.
CopilotChatSheet::CopilotChatSheet(std::shared_ptr<ChatEngine> engine, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::make_unique<ChatController>(std::move(engine)))
{
    setObjectName(QStringLiteral("chat"));
    setAccessibleName(QString::fromUtf8(kChatTitle));
    // The widgets exist before any signal is connected; the new controller holds no messages yet,
    // so no append is missed.
    build();
    connect(m_controller.get(), &ChatController::messageAppended, this, &CopilotChatSheet::onAppended);
    connect(m_controller.get(), &ChatController::messageChanged, this, &CopilotChatSheet::onChanged);
    connect(m_controller.get(), &ChatController::messageRemoved, this, &CopilotChatSheet::onRemoved);
    connect(m_controller.get(), &ChatController::busyChanged, this, &CopilotChatSheet::setBusy);
    connect(m_controller.get(), &ChatController::scrollRequested, this, &CopilotChatSheet::scrollToBottom);
}

CopilotChatSheet::~CopilotChatSheet() = default;

CopilotChatSheet* CopilotChatSheet::open(QWidget* host, AiService& ai, CopilotBridge& bridge)
{
    return open(host, makeChatEngine(ai, bridge));
}

// A new sheet and controller each time, so each opening starts with an empty conversation.
CopilotChatSheet* CopilotChatSheet::open(QWidget* host, std::shared_ptr<ChatEngine> engine)
{
    auto* sheet = new CopilotChatSheet(std::move(engine));
    ui::SheetOptions options;
    options.heightFraction = kChatSheetHeightFraction;
    options.dismissible = false;
    // No tap outside closes it, but Escape does what its close control does.
    options.escapeCloses = true;
    options.dragHandle = true;
    ui::SheetOverlay::open(host, sheet, options);
    return sheet;
}

void CopilotChatSheet::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(10);
    column->addWidget(buildHeader());
    column->addWidget(buildSuggestions());

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("chat.messages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("chat.list"));
    // The dot in the object name is escaped so the selector matches the list widget itself and not
    // its children.
    m_list->setStyleSheet(QStringLiteral("#chat\\.list { background: transparent; }"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 4, 0, 4);
    m_listLayout->setSpacing(10);
    m_empty = new QWidget(m_list);
    m_empty->setObjectName(QStringLiteral("chat.empty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    QLabel* sparkle = ui::iconLabel(ui::Glyph::autoAwesome, 40, ui::withOpacity(ui::color::indigo, 0.8), m_empty);
    emptyColumn->addWidget(sparkle, 0, Qt::AlignHCenter);
    auto* emptyText = new QLabel(QString::fromLatin1(kChatEmptyText), m_empty);
    emptyText->setObjectName(QStringLiteral("chat.emptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch(1);
    // The list layout's order is the empty state at index 0, message rows from index 1 in message
    // order, then the stretch last; onAppended and updateEmptyState both rely on it.
    m_listLayout->addWidget(m_empty, 1);
    m_listLayout->addStretch(0);
    m_scroll->setWidget(m_list);
    // Resize events of the viewport reach eventFilter, which refits every bubble to the new width.
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
    column->addWidget(m_scroll, 1);
    column->addWidget(buildInputBar());
}

QWidget* CopilotChatSheet::buildHeader()
{
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("chat.header"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(badge(ui::Glyph::autoAwesome, 36, header));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* title = new QLabel(QString::fromUtf8(kChatTitle), header);
    title->setObjectName(QStringLiteral("chat.title"));
    QFont tf = title->font();
    tf.setPointSize(14);
    tf.setBold(true);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::text)));
    auto* subtitle = new QLabel(QString::fromUtf8(kChatSubtitle), header);
    subtitle->setObjectName(QStringLiteral("chat.subtitle"));
    subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::green)));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    auto* close = new QPushButton(header);
    close->setObjectName(QStringLiteral("chat.close"));
    close->setIcon(ui::icon(ui::Glyph::close, ui::color::text));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(36, 36);
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; border: none; border-radius: 18px; }"
                       " QPushButton:hover { background: %2; }")
            .arg(ui::css(ui::withOpacity(ui::color::text, 0.06)), ui::css(ui::withOpacity(ui::color::text, 0.14))));
    // Closes through the overlay that holds the sheet, if there is one, as Escape does.
    connect(close, &QPushButton::clicked, this, [this] {
        if (ui::SheetOverlay* sheet = ui::SheetOverlay::current(this))
            sheet->close();
    });
    row->addWidget(close, 0, Qt::AlignTop);
    return header;
}

QWidget* CopilotChatSheet::buildSuggestions()
{
    m_suggestions = new QWidget(this);
    m_suggestions->setObjectName(QStringLiteral("chat.suggestions"));
    m_fade = new QGraphicsOpacityEffect(m_suggestions);
    m_fade->setOpacity(1.0);
    m_suggestions->setGraphicsEffect(m_fade);
    m_fadeAnimation = new QPropertyAnimation(m_fade, "opacity", this);
    m_fadeAnimation->setDuration(kFadeMs);

    auto* column = new QVBoxLayout(m_suggestions);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* primary = new QPushButton(QString::fromLatin1(kRedactAllPii), m_suggestions);
    primary->setObjectName(QStringLiteral("chat.primary"));
    primary->setAccessibleName(QString::fromLatin1(kRedactAllPii));
    primary->setIcon(ui::icon(ui::Glyph::shield, ui::color::text));
    primary->setIconSize(QSize(18, 18));
    primary->setMinimumHeight(42);
    primary->setCursor(Qt::PointingHandCursor);
    primary->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: #ffffff; border: none; border-radius: 12px; font-weight: bold; }")
            .arg(ui::css(ui::color::indigo)));
    connect(primary, &QPushButton::clicked, this, [this] {
        // The primary button and the chips send nothing while a line is being answered; while busy
        // the suggestions also ignore the mouse.
        if (!m_busy)
            submit(QString::fromLatin1(kRedactAllPii));
    });
    column->addWidget(primary);

    m_chips = new QWidget(m_suggestions);
    m_chips->setObjectName(QStringLiteral("chat.chips"));
    auto* flow = new ui::FlowLayout(m_chips, 6);
    const QStringList chips = chatSuggestionChips();
    for (int k = 0; k < chips.size(); ++k) {
        auto* chip = new QPushButton(chips[k], m_chips);
        chip->setObjectName(QStringLiteral("chat.chip%1").arg(k));
        chip->setAccessibleName(chips[k]);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(chipStyle());
        // Copied per chip so each button's handler sends its own text.
        const QString line = chips[k];
        connect(chip, &QPushButton::clicked, this, [this, line] {
            if (!m_busy)
                submit(line);
        });
        flow->addWidget(chip);
    }
    column->addWidget(m_chips);
    m_collapse = new QPropertyAnimation(m_chips, "maximumHeight", this);
    m_collapse->setDuration(kCollapseMs);
    // After expanding, the height limit set by the animation is dropped so the chips rewrap when
    // the width changes; after collapsing while busy it stays at 0.
    connect(m_collapse, &QPropertyAnimation::finished, this, [this] {
        if (!m_busy)
            m_chips->setMaximumHeight(QWIDGETSIZE_MAX); // follow the width again
    });
    return m_suggestions;
}

QWidget* CopilotChatSheet::buildInputBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("chat.inputBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_input = new QLineEdit(bar);
    m_input->setObjectName(QStringLiteral("chat.input"));
    m_input->setPlaceholderText(QString::fromUtf8(kChatPlaceholder));
    m_input->setAccessibleName(QString::fromUtf8(kChatPlaceholder));
    m_input->setMinimumHeight(42);
    // The sheet opens with the keyboard in the field: typing a line is what it is for.
    ui::setInitialFocus(m_input);
    m_input->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 21px; padding: 0 16px; }"
            " QLineEdit:focus { border-color: %4; }")
            .arg(ui::css(ui::color::background), ui::css(ui::color::text), ui::css(ui::color::outline),
                 ui::css(ui::color::indigo)));
    // The keyboard sends also while a line is being answered.
    connect(m_input, &QLineEdit::returnPressed, this, [this] { submit(m_input->text()); });
    row->addWidget(m_input, 1);
    m_send = new QPushButton(bar);
    m_send->setObjectName(QStringLiteral("chat.send"));
    m_send->setIcon(ui::icon(ui::Glyph::arrowUpward, ui::color::text));
    m_send->setIconSize(QSize(20, 20));
    m_send->setFixedSize(42, 42);
    m_send->setToolTip(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 21px; }"
                                         " QPushButton:disabled { background: %2; }")
                              .arg(ui::css(ui::color::indigo), ui::css(ui::color::outline)));
    connect(m_send, &QPushButton::clicked, this, [this] {
        if (!m_busy)
            submit(m_input->text());
    });
    row->addWidget(m_send);
    return bar;
}

void CopilotChatSheet::submit(const QString& text)
{
    if (!ChatController::accepts(text))
        return; // a blank line keeps the field as it is
    m_input->clear();
    // send() is a coroutine handed to launchGuarded instead of awaited, so submit returns at once
    // and several lines can be in flight.
    ui::launchGuarded(m_controller->send(text));
}

void CopilotChatSheet::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // a tap inside the sheet is no tap on the backdrop
}

bool CopilotChatSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        updateBubbleWidths();
    return QWidget::eventFilter(watched, event);
}

// Builds a complete row for one message; rows are never edited in place, and onChanged swaps in a
// new row instead. A loading bubble shows the typing dots plus dimmed progress text when there is
// any; other bubbles show selectable text. User bubbles sit on the right after a stretch, while
// assistant and loading bubbles sit on the left beside a shield badge.
QWidget* CopilotChatSheet::makeRow(const ChatMessage& message)
{
    auto* row = new QWidget(m_list);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* bubble = new QWidget(row);
    bubble->setAttribute(Qt::WA_StyledBackground);
    auto* inner = new QHBoxLayout(bubble);
    inner->setContentsMargins(14, 10, 14, 10);
    inner->setSpacing(8);
    QLabel* text = nullptr;
    if (message.isLoading) {
        bubble->setObjectName(QStringLiteral("chat.bubble.loading"));
        inner->addWidget(new TypingIndicator(bubble), 0, Qt::AlignVCenter);
        if (!message.text.isEmpty()) {
            text = new QLabel(message.text, bubble);
            text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::dimmed)));
        }
    } else {
        bubble->setObjectName(message.isUser ? QStringLiteral("chat.bubble.user")
                                             : QStringLiteral("chat.bubble.assistant"));
        text = new QLabel(message.text, bubble);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::color::text)));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (text) {
        text->setObjectName(QStringLiteral("chat.bubbleText"));
        text->setWordWrap(true);
        // Plain text, so a reply containing markup characters is shown as it was typed.
        text->setTextFormat(Qt::PlainText);
        text->setAccessibleName(message.text);
        inner->addWidget(text, 1);
        // A reply is said as it appears (its row shows once laid out); the
        // user's own line and the progress of a running command are not.
        if (!message.isUser && !message.isLoading) {
            ui::setNotificationRole(text);
            ui::announce(text);
        }
    }
    const QColor ground = message.isUser ? ui::color::indigo : ui::withOpacity(ui::color::text, 0.07);
    // The object name contains dots, escaped here so the rounded background applies to the bubble
    // and not to the label inside it.
    bubble->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 14px; }")
            .arg(QString(bubble->objectName()).replace(QLatin1Char('.'), QStringLiteral("\\.")), ui::css(ground)));
    if (message.isUser) {
        layout->addStretch(1);
        layout->addWidget(bubble);
    } else {
        layout->addWidget(badge(ui::Glyph::shield, 28, row), 0, Qt::AlignTop);
        layout->addWidget(bubble);
        layout->addStretch(1);
    }
    // Fitted to the viewport width at creation; later resizes go through updateBubbleWidths.
    fitBubble(bubble, int(m_scroll->viewport()->width() * kBubbleWidthShare));
    return row;
}

void CopilotChatSheet::onAppended(quint64 id)
{
    const int i = m_controller->indexOf(id);
    if (i < 0)
        return;
    QWidget* row = makeRow(m_controller->messages()[i]);
    // Rows sit after the empty state, in message order, before the end stretch.
    m_listLayout->insertWidget(1 + i, row);
    m_rows.insert(id, row);
    updateEmptyState();
}

void CopilotChatSheet::onChanged(quint64 id)
{
    const int i = m_controller->indexOf(id);
    // Nothing happens when the message is gone or has no row yet; otherwise the new row takes the
    // old row's exact place, and the old one is deleted after the current event.
    QWidget* old = m_rows.value(id);
    if (i < 0 || !old)
        return;
    QWidget* row = makeRow(m_controller->messages()[i]);
    const int at = m_listLayout->indexOf(old);
    m_listLayout->insertWidget(at, row);
    m_listLayout->removeWidget(old);
    old->deleteLater();
    m_rows.insert(id, row);
}

void CopilotChatSheet::onRemoved(quint64 id)
{
    // take() also drops the id from m_rows, so later updates for this id find no row.
    if (QWidget* old = m_rows.take(id)) {
        m_listLayout->removeWidget(old);
        old->deleteLater();
    }
    updateEmptyState();
}

void CopilotChatSheet::updateEmptyState()
{
    const bool empty = m_controller->messages().isEmpty();
    m_empty->setVisible(empty);
    // With no messages the visible empty state fills the space and the end stretch is 0; with
    // messages the hidden empty state takes no room and the end stretch of 1 keeps the rows at the
    // top.
    m_listLayout->setStretch(m_listLayout->count() - 1, empty ? 0 : 1);
}

void CopilotChatSheet::updateBubbleWidths()
{
    const int width = int(m_scroll->viewport()->width() * kBubbleWidthShare);
    for (QWidget* row : std::as_const(m_rows)) {
        // Only direct children whose names begin with chat.bubble. are bubbles; the badge beside a
        // bubble is skipped.
        for (QWidget* bubble : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (bubble->objectName().startsWith(QLatin1String("chat.bubble.")))
                fitBubble(bubble, width);
        }
    }
}

void CopilotChatSheet::setBusy(bool busy)
{
    m_busy = busy;
    m_send->setEnabled(!busy);
    // The suggestions stop taking clicks entirely while busy, on top of the m_busy checks in their
    // handlers.
    m_suggestions->setAttribute(Qt::WA_TransparentForMouseEvents, busy);
    m_fadeAnimation->stop();
    // Starting from the current opacity keeps a fade that was cut short from jumping.
    m_fadeAnimation->setStartValue(m_fade->opacity());
    m_fadeAnimation->setEndValue(busy ? kBusyOpacity : 1.0);
    m_fadeAnimation->start();
    m_collapse->stop();
    // The chips' natural height at their current width, with the width kept at least 1. Collapsing
    // starts from the smaller of the shown height and that natural height; expanding starts from
    // whatever limit the last animation left.
    const int open = m_chips->layout()->heightForWidth(std::max(1, m_chips->width()));
    m_collapse->setStartValue(busy ? std::min(m_chips->height(), open) : m_chips->maximumHeight());
    m_collapse->setEndValue(busy ? 0 : open);
    m_collapse->start();
}

void CopilotChatSheet::scrollToBottom()
{
    // After the new row is laid out, and again once late layout has settled.
    QPointer<CopilotChatSheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->animateToEnd();
    });
    QTimer::singleShot(kSecondScrollDelayMs, this, [self] {
        if (self)
            self->animateToEnd();
    });
}

void CopilotChatSheet::animateToEnd()
{
    // A hidden sheet does not scroll.
    if (!isVisible())
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    // Each call makes its own animation, deleted when it stops; each one ends at the scroll
    // maximum read when it starts.
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace mirvanto
