/*
 * Keeps the whole text in m_full and shows only what fits: setFullText and every resize call
 * elide(), which cuts at the right to the contents width.
 */
#include "app/ui/kit/elided_label.h"

#include <QResizeEvent>

namespace mirvanto::ui {

ElidedLabel::ElidedLabel(QWidget* parent)
    : QLabel(parent)
{
    // An ignored width lets a layout shrink the label below its text's length.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setFullText(const QString& text)
{
    m_full = text;
    setToolTip(text);
    setAccessibleName(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, contentsRect().width())));
}

} // namespace mirvanto::ui
