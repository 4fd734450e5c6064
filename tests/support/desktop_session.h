#pragma once

// A private desktop for the tests whose fault needs a real one: an X server
// (Xvfb, on a display it picks itself), a session bus with the accessibility
// bus, a window manager (openbox) and an assistive-technology client that
// listens as a screen reader does and types as the keyboard does
// (tests/support/atspi_listener.py). Everything it starts ends with it.
//
//   test::DesktopSession desktop;
//   if (!desktop.start())
//       GTEST_SKIP() << desktop.whyNot();
//   app.setProcessEnvironment(desktop.environment(env));   // then start the application
//   ASSERT_TRUE(desktop.waitForEvent([](const auto& e) { return e.isFocus(); }));
//   desktop.key(XK_Tab);

#include <QList>
#include <QProcess>
#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

namespace mirvanto::test {

// One event the listener heard.
struct AccessibleEvent {
    QString type; // "focus:", "window:activate", "object:state-changed:showing", ...
    QString role; // AT-SPI role name: "push button", "frame", "text", ...
    QString name;
    int detail = 0; // for a state change: 1 set, 0 cleared

    bool isFocus() const { return type == QLatin1String("focus:"); }
};

class DesktopSession final {
public:
    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Starts the desktop on a screen of `screen` pixels; false, with
    // whyNot() saying what is missing, when a part is not installed or does
    // not come up.
    bool start(QSize screen = QSize(1280, 900));
    QString whyNot() const { return m_whyNot; }

    // `base` with this desktop's display and session bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // Every event heard so far, in order.
    const QList<AccessibleEvent>& events() const { return m_events; }
    // Waits (spinning the loop) until an event heard from `from` on
    // (an index into events()) matches; its index, or -1.
    int waitForEvent(const std::function<bool(const AccessibleEvent&)>& matches, qsizetype from = 0,
                     int timeoutMs = 30000);
    // Every event heard, for failure messages.
    QString eventLog() const;

    // A key press and release (an X keysym), text typed, an action of a shown
    // accessible object: each as the keyboard and a screen reader give them.
    bool key(unsigned keysym);
    bool type(const QString& text);
    bool action(const QString& role, const QString& name, const QString& action);
    // Where the first shown accessible object with that role and name lies on
    // the screen, as a screen reader is told; none when there is no such object.
    std::optional<QRect> extents(const QString& role, const QString& name);

    // As the X server has it: the rectangle of the top-level window titled
    // `title` with the frame the window manager drew around it (its
    // outermost ancestor below the root), and the client area inside it.
    struct WindowPlace {
        QRect frame;
        QRect client;
    };
    std::optional<WindowPlace> windowPlace(const QString& title) const;
    // The whole screen as it is shown, frames and all.
    QImage screenshot() const;

private:
    bool startHelper(QProcess& process, const QString& program, const QStringList& args, const QString& what);
    bool command(const QString& line, QString* answer = nullptr);
    void readListener();
    void stopAll();

    std::unique_ptr<QTemporaryDir> m_runtime;
    QProcessEnvironment m_env;
    QString m_display;
    QString m_bus;
    QProcess m_xvfb;
    QProcess m_dbus;
    QProcess m_wm;
    QProcess m_listener;
    QByteArray m_pending;
    QList<AccessibleEvent> m_events;
    QStringList m_answers;
    QString m_whyNot;
};

} // namespace mirvanto::test
