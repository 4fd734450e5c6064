#pragma once

// A page's body as one centred column inside a frameless scroll area, so a
// form reads well in a wide window and still scrolls in a short one:
//
//   ui::ScrolledColumn body = ui::addScrolledColumn(this, {480, QMargins(24, 32, 24, 24), 280});
//   body.layout->addWidget(new QLabel(...));   // children go under body.column

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace mirvanto::ui {

struct ScrolledColumnOptions {
    int maxWidth = 480;
    QMargins margins;
    int minWidth = 0;
    // Share of the width the column takes against each side's free space (1).
    int stretch = 4;
};

struct ScrolledColumn {
    QScrollArea* scroll = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* layout = nullptr;
};

// Fills `page` (which must have no layout yet) with the scroll area.
ScrolledColumn addScrolledColumn(QWidget* page, const ScrolledColumnOptions& options);

} // namespace mirvanto::ui
