#pragma once

// The page stack in the main window's central area.
//
//   nav->setHome(new AppShell(ctx));          // slot 0: splash, onboarding, boot or shell
//   page->setObjectName("settings");
//   nav->push(page, "Settings");              // adds a top bar: "settings.back" + title
//   nav->pop();                               // or the back arrow, or Escape
//
// Replacing the home keeps the pushed pages above it. Pushed pages are owned
// by the navigator and deleted (later) when popped. A pushed page opens with
// the keyboard on its first control; popping it gives the keyboard back to
// the control that had it when the page was pushed.

#include <QHash>
#include <QPointer>
#include <QStackedWidget>
#include <QString>

namespace mirvanto::ui {

class Navigator final : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    // Replaces slot 0; the old home is deleted later. The current page stays
    // the topmost pushed page when there is one.
    void setHome(QWidget* home);
    QWidget* home() const { return m_home; }

    // Pushes `page` under a top bar with a back arrow (objectName
    // "<page objectName>.back") and `title`; shows it.
    void push(QWidget* page, const QString& title);
    // Removes the topmost pushed page; does nothing when only the home is shown.
    void pop();
    void popToFirst();

    // Number of pushed pages above the home.
    int depth() const { return count() - 1; }
    // The topmost pushed page (the one given to push), or null.
    QWidget* topPage() const;

    // The navigator `w` lives in, or null.
    static Navigator* of(QWidget* w);

signals:
    void homeChanged(QWidget* home);
    void pagePopped();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<QWidget> m_home;
    // Per pushed page's frame: the control that had the keyboard before it.
    QHash<QWidget*, QPointer<QWidget>> m_openers;
};

} // namespace mirvanto::ui
