#pragma once

// Modal dialogs as coroutines: ask() opens the dialog with QDialog::open()
// (never exec(), no nested event loop) and answers the id of the button
// pressed, or nullopt when the dialog was closed otherwise (Escape, the
// window's close button, its parent destroyed). For a yes/no question,
// nullopt counts as no.
//
//   DialogSpec spec;
//   spec.id = "deleteDocument";                       // dialog "dialog.deleteDocument"
//   spec.title = "Delete document?";
//   spec.text = "This cannot be undone.";
//   spec.buttons = {{"cancel", "Cancel"}, {"delete", "Delete", DialogButton::Role::destructive}};
//   spec.focusAnswer = "cancel";                      // button "dialog.deleteDocument.delete"
//   QPointer self(this);
//   const auto answer = co_await ui::ask(this, spec);
//   if (!self || answer != QStringLiteral("delete")) co_return;
//
// A dialog that is not dismissible ignores Escape and the close button; it
// waits for one of its buttons. Return presses the button that has the
// keyboard (the focusAnswer one, the default, when it opens).

#include "app/ui/kit/icons.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace mirvanto::ui {

struct DialogButton {
    enum class Role { normal, primary, destructive };
    QString answer; // the id ask() returns
    QString label;
    Role role = Role::normal;
};

struct DialogSpec {
    QString id;
    QString title;
    QString text;
    // Shown under the text; the dialog takes ownership.
    QPointer<QWidget> content;
    std::optional<Glyph> icon;
    QColor iconColor;
    QList<DialogButton> buttons;
    QString focusAnswer;
    bool dismissible = true;
};

QCoro::Task<std::optional<QString>> ask(QWidget* parent, DialogSpec spec);

} // namespace mirvanto::ui
