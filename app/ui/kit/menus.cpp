/*
 * Restyles QMenus for the dark theme. styleMenu gives a menu one shared proxy style over Fusion,
 * along with a palette built from the theme colours. markDestructive tags an action with a dynamic
 * property that the style reads as it draws each entry, so the red text appears only in menus that
 * went through styleMenu. The style also pads every entry that is not a separator.
 */
#include "app/ui/kit/menus.h"

#include "app/ui/kit/theme.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace mirvanto::ui {

namespace {

// Dynamic property name; markDestructive sets it to true, and an action without it reads as false.
constexpr auto kDestructiveProperty = "mirvanto.destructive";
// Added to each entry's size: an entry measured at 100x22 becomes 124x38.
constexpr int kItemExtraHeight = 16;
constexpr int kItemExtraWidth = 24;

// A style sheet can colour every entry of a menu, never one entry: the
// style draws each entry with its action's colours instead.
class MenuStyle final : public QProxyStyle {
public:
    // Drawing on Fusion keeps menus the same on every platform style; QProxyStyle takes ownership
    // of the base style it wraps.
    MenuStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const auto* menu = qobject_cast<const QMenu*>(widget);
        // The menu item option does not carry its action, so the action is found under the centre
        // of the entry's rectangle.
        if (element == CE_MenuItem && item && menu && isDestructive(menu->actionAt(item->rect.center()))) {
            QStyleOptionMenuItem red(*item);
            // Every text role is set to red, so the label stays red whether or not the entry is
            // highlighted.
            for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText, QPalette::HighlightedText}) {
                red.palette.setColor(role, color::red);
            }
            QProxyStyle::drawControl(element, &red, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Separators keep their natural size, so the thin lines are not padded out.
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            s += QSize(kItemExtraWidth, kItemExtraHeight);
        }
        return s;
    }
};

QStyle* menuStyle()
{
    // QWidget::setStyle does not take ownership, so one instance is kept for the whole process and
    // shared by every styled menu.
    static QStyle* style = new MenuStyle; // lives as long as the process
    return style;
}

} // namespace

void styleMenu(QMenu* menu)
{
    menu->setStyle(menuStyle());
    QPalette pal = menu->palette();
    pal.setColor(QPalette::Window, color::surface);
    pal.setColor(QPalette::Base, color::surface);
    pal.setColor(QPalette::Text, color::text);
    pal.setColor(QPalette::WindowText, color::text);
    pal.setColor(QPalette::ButtonText, color::text);
    // Highlighted text keeps the normal text colour because the highlight computed below is only a
    // dim tint of the ground.
    pal.setColor(QPalette::HighlightedText, color::text);
    // The accent at 30 % over the menu's ground.
    const QColor accent = color::indigo;
    const QColor ground = color::surface;
    // Each channel is blended linearly: a ground channel of 0.1 and an accent channel of 0.6 give
    // 0.07 + 0.18 = 0.25. The result is opaque.
    pal.setColor(QPalette::Highlight,
                 QColor::fromRgbF(ground.redF() * 0.7f + accent.redF() * 0.3f,
                                  ground.greenF() * 0.7f + accent.greenF() * 0.3f,
                                  ground.blueF() * 0.7f + accent.blueF() * 0.3f));
    menu->setPalette(pal);
}

void markDestructive(QAction* action) { action->setProperty(kDestructiveProperty, true); }

// A null action, or one that was never marked (its property is invalid), gives false.
bool isDestructive(const QAction* action) { return action && action->property(kDestructiveProperty).toBool(); }

} // namespace mirvanto::ui
