#pragma once

// Pop-up menus in the dark theme, with room around each entry and the
// entries that destroy something (Delete) in red.
//
//   auto* menu = new QMenu(button);
//   ui::styleMenu(menu);
//   ui::markDestructive(menu->addAction(QStringLiteral("Delete")));

class QAction;
class QMenu;

namespace mirvanto::ui {

void styleMenu(QMenu* menu);
// The action's text is drawn red.
void markDestructive(QAction* action);
bool isDestructive(const QAction* action);

} // namespace mirvanto::ui
