#include "app/ui/kit/theme.h"

#include "app/ui/kit/accessibility.h"
#include "app/ui/kit/modal_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QToolButton>

namespace mirvanto::ui {

namespace {
// Megabytes; a 300-dpi page is about 34 MB decoded, Qt's default is 128.
constexpr int kImageAllocationLimitMb = 1024;

// Return and Enter press the button that has the keyboard, as they do on
// the desktop, everywhere: on screens, in sheets and in dialogs. Qt gives
// them to a push button only while it is a dialog's default, so a focused
// chip, menu button or dialog button other than the default answered Space
// alone. In a dialog the key still presses the default button while the
// keyboard is on no button (a text field).
class ReturnPressesButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled() || !button->isVisible())
            return false;
        auto* push = qobject_cast<QPushButton*>(watched);
        auto* tool = qobject_cast<QToolButton*>(watched);
        // Check boxes and switches keep Space, and Return on them goes on to
        // their sheet or screen (the page picker's Continue).
        const bool toggle = qobject_cast<QCheckBox*>(watched) || qobject_cast<QRadioButton*>(watched)
            || (button->isCheckable() && !push && !tool);
        // A push button that is its dialog's default, or its own, answers itself.
        if (toggle || (push && (push->autoDefault() || push->isDefault())))
            return false;
        if (!key->isAutoRepeat()) {
            if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
                // Its menu runs a loop of its own: opened after this key, not inside it.
                QMetaObject::invokeMethod(tool, &QToolButton::showMenu, Qt::QueuedConnection);
            else
                button->click();
        }
        return true;
    }
};
} // namespace

QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return out;
}

QString css(const QColor& c)
{
    if (c.alpha() == 255) {
        return c.name(QColor::HexRgb);
    }
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QPalette darkPalette()
{
    QPalette p;
    const QColor disabledText = withOpacity(color::dimmed, 0.6);
    p.setColor(QPalette::Window, color::background);
    p.setColor(QPalette::WindowText, color::text);
    p.setColor(QPalette::Base, color::surface);
    p.setColor(QPalette::AlternateBase, color::background);
    p.setColor(QPalette::ToolTipBase, color::surface);
    p.setColor(QPalette::ToolTipText, color::text);
    p.setColor(QPalette::PlaceholderText, color::dimmed);
    p.setColor(QPalette::Text, color::text);
    p.setColor(QPalette::Button, color::surface);
    p.setColor(QPalette::ButtonText, color::text);
    p.setColor(QPalette::BrightText, color::red);
    p.setColor(QPalette::Light, color::outline);
    p.setColor(QPalette::Midlight, color::outline);
    p.setColor(QPalette::Mid, color::outline);
    p.setColor(QPalette::Dark, color::background);
    p.setColor(QPalette::Shadow, color::black);
    p.setColor(QPalette::Highlight, color::indigo);
    p.setColor(QPalette::HighlightedText, color::text);
    p.setColor(QPalette::Link, color::indigo);
    p.setColor(QPalette::LinkVisited, color::indigo);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    return p;
}

void applyTheme()
{
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    // Before any window is shown: a screen reader's first look at a window
    // makes its interface, and ours must be the one made.
    ensureAccessibleFactory();
    ModalLayer::watchModalDialogs();
    static ReturnPressesButton* returnPressesButton = nullptr;
    if (!returnPressesButton) {
        returnPressesButton = new ReturnPressesButton(qApp);
        qApp->installEventFilter(returnPressesButton);
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(darkPalette());
    QFont font(QString::fromLatin1(kUiFontFamily));
    font.setPointSize(10);
    QApplication::setFont(font);
    qApp->setStyleSheet(QStringLiteral("QToolTip { color: #ffffff; background: %1; border: 1px solid %2; }"
                                       "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                       "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }"
                                       "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }"
                                       "QScrollBar::handle { background: %2; border-radius: 3px; margin: 2px; }"
                                       "QScrollBar::handle:vertical { min-height: 24px; }"
                                       "QScrollBar::handle:horizontal { min-width: 24px; }"
                                       "QScrollBar::handle:hover { background: %3; }"
                                       "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
                            .arg(css(color::surface), css(color::outline), css(color::dimmed)));
}

QFont monoFont(double size, bool bold, bool pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Courier"), QStringLiteral("Nimbus Mono PS"), QStringLiteral("Liberation Mono"),
                   QStringLiteral("DejaVu Sans Mono")});
    f.setStyleHint(QFont::TypeWriter);
    if (pixelSize) {
        f.setPixelSize(std::max(1, qRound(size)));
    } else {
        f.setPointSizeF(std::max(1.0, size));
    }
    f.setBold(bold);
    return f;
}

} // namespace mirvanto::ui
