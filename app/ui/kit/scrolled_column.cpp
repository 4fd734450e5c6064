#include "app/ui/kit/scrolled_column.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace mirvanto::ui {

ScrolledColumn addScrolledColumn(QWidget* page, const ScrolledColumnOptions& options)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control, and the area scrolls to each; the
    // area itself would be a stop with nothing to see.
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);

    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(options.margins);
    auto* column = new QWidget(body);
    column->setMaximumWidth(options.maxWidth);
    if (options.minWidth > 0) {
        column->setMinimumWidth(options.minWidth);
    }
    centre->addStretch(1);
    centre->addWidget(column, options.stretch);
    centre->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    return {scroll, column, layout};
}

} // namespace mirvanto::ui
