/*
 * Builds the form pieces the account screens share. Text fields, plain and password, sit in a
 * frame from makeFrame, whose object name matches its style sheet's selector. BusySpinner turns by
 * a timer that runs only while it is shown. NoticeBox stays hidden until setMessage gets text, and
 * announces only messages that are new. The style functions set a whole style sheet, replacing any
 * sheet the button had.
 */
#include "app/ui/kit/form_widgets.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/icons.h"
#include "app/ui/kit/theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace mirvanto::ui {

namespace {
// 8 degrees every 16 ms, so a full turn takes 45 steps, about 720 ms.
constexpr int kSpinnerStepMs = 16;
constexpr int kFieldHeight = 46;

QString fieldFrameStyle()
{
    return QStringLiteral("QWidget#fieldFrame { background: %1; border: 1px solid %2; border-radius: 10px; }"
                          "QWidget#fieldFrame:focus-within { border-color: %3; }")
        .arg(css(color::surface), css(color::outline), css(color::indigo));
}

QString bareEditStyle()
{
    // The bullet for hidden characters is set here: a style sheet on the
    // widget would otherwise take the hint from its own rules.
    return QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; font-size: 11pt;"
                          " lineedit-password-character: 8226; selection-background-color: %2; }")
        .arg(css(color::text), css(color::indigo));
}

QWidget* makeFrame(QWidget* parent)
{
    auto* frame = new QWidget(parent);
    frame->setObjectName(QStringLiteral("fieldFrame"));
    // A plain QWidget paints a style sheet's background and border only with this attribute.
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setStyleSheet(fieldFrameStyle());
    // 46 px, the same as the minimum height that the button styles below set.
    frame->setFixedHeight(kFieldHeight);
    return frame;
}
} // namespace

BusySpinner::BusySpinner(int diameter, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Loading"));
    // Started in showEvent and stopped in hideEvent, so a hidden spinner does not repaint.
    m_timer.setInterval(kSpinnerStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is a tenth of the diameter but at least 3 px: 3 px for the default 36.
    const int pen = std::max(3, m_diameter / 10);
    // Inset by the stroke width, so the stroke stays inside the widget.
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(withOpacity(color::indigo, 0.2), pen));
    p.drawEllipse(r);
    p.setPen(QPen(color::indigo, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from 3 o'clock; the negative
    // start makes the 100-degree arc move clockwise as m_angle grows.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent* event)
{
    m_timer.start();
    QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

NoticeBox::NoticeBox(const QColor& tint, QWidget* parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ground is the tint at 12% opacity, the border is the tint at 50%, and the text is a
    // lighter tint.
    setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 10px; color: %3;"
                                 " padding: 12px; }")
                      .arg(css(withOpacity(tint, 0.12)), css(withOpacity(tint, 0.5)), css(tint.lighter(130))));
    setNotificationRole(this);
    hide();
}

void NoticeBox::setMessage(const QString& text)
{
    // The form redraws with the same message as its state changes; only a
    // message that appears or changes is said again.
    const bool fresh = text != this->text() || isHidden();
    setText(text);
    setAccessibleName(text);
    // An empty message only hides the box; announce() is what shows a non-empty one, so a repeated
    // message on a shown box leaves it as it is.
    if (text.isEmpty())
        hide();
    else if (fresh)
        announce(this);
}

PasswordField::PasswordField(const QString& placeholder, const QString& name, const QString& eyeName, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = makeFrame(this);
    outer->addWidget(frame);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(8);
    row->addWidget(iconLabel(Glyph::lock, 20, color::dimmed, frame));
    m_edit = new QLineEdit(frame);
    m_edit->setObjectName(name);
    m_edit->setPlaceholderText(placeholder);
    m_edit->setAccessibleName(placeholder);
    m_edit->setEchoMode(QLineEdit::Password);
    // The bare style leaves the border to the frame; 8226 is U+2022, the bullet for hidden
    // characters.
    m_edit->setStyleSheet(bareEditStyle());
    row->addWidget(m_edit, 1);
    if (!eyeName.isEmpty()) {
        m_eye = new QToolButton(frame);
        m_eye->setObjectName(eyeName);
        m_eye->setAutoRaise(true);
        m_eye->setIconSize(QSize(20, 20));
        m_eye->setCursor(Qt::PointingHandCursor);
        m_eye->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 4px; }"));
        // The eye only emits eyeClicked; the owner decides whether to call setObscured.
        connect(m_eye, &QToolButton::clicked, this, &PasswordField::eyeClicked);
        row->addWidget(m_eye);
    }
    // Sets the eye's first icon, tooltip and name; the echo mode set above is set again here.
    setObscured(true);
}

void PasswordField::setObscured(bool obscured)
{
    m_obscured = obscured;
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
    if (m_eye) {
        // Crossed out while the characters are hidden.
        m_eye->setIcon(icon(obscured ? Glyph::visibilityOff : Glyph::visibility, color::dimmed));
        const auto label = obscured ? QStringLiteral("Show password") : QStringLiteral("Hide password");
        m_eye->setToolTip(label);
        m_eye->setAccessibleName(label);
    }
}

QWidget* framedLineEdit(QLineEdit* edit, QWidget* parent)
{
    auto* frame = makeFrame(parent);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(12, 0, 12, 0);
    // The edit moves into the frame; the caller places the returned frame, not the edit.
    edit->setParent(frame);
    edit->setStyleSheet(bareEditStyle());
    row->addWidget(edit, 1);
    return frame;
}

void stylePrimaryButton(QPushButton* button, const QColor& ground)
{
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    // Hover lightens the ground by 15%; a disabled button takes the outline and dimmed colours
    // whatever `ground` is.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #ffffff; border: none; border-radius: 10px;"
                       " font-weight: bold; font-size: 11pt; padding: 0 16px; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:disabled { background: %3; color: %4; }")
            .arg(css(ground), css(ground.lighter(115)), css(color::outline), css(color::dimmed)));
}

void styleOutlinedButton(QPushButton* button)
{
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                       " font-size: 11pt; padding: 0 16px; }"
                       "QPushButton:hover { border-color: %4; }")
            .arg(css(color::surface), css(color::text), css(color::outline), css(color::indigo)));
}

void styleLinkButton(QPushButton* button, const QColor& colour)
{
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; padding: 4px;"
                                         " font-size: 10pt; }"
                                         "QPushButton:hover { text-decoration: underline; }")
                              .arg(css(colour)));
}

} // namespace mirvanto::ui
