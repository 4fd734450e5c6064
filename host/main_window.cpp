#include "host/main_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace mirvanto::host {

namespace {
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 860;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;
// A window manager draws its frame after the window is mapped and may tell
// its size a little later (_NET_FRAME_EXTENTS): look again for a while.
constexpr int kFitCheckIntervalMs = 100;
constexpr int kFitChecks = 30;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Mirvanto"));
    // On a small screen the default size would put the bottom of every screen
    // (the slides' button, the tab bar) out of reach: fit the screen instead.
    // The frame is not known yet; fitFrameToScreen takes it off once it is.
    QSize size(kDefaultWidth, kDefaultHeight);
    QSize minimum(kMinimumWidth, kMinimumHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize available = screen->availableGeometry().size();
        minimum = minimum.boundedTo(available);
        size = size.boundedTo(available);
    }
    setMinimumSize(minimum);
    resize(size.expandedTo(minimum));
    m_fitTimer.setInterval(kFitCheckIntervalMs);
    connect(&m_fitTimer, &QTimer::timeout, this, &MainWindow::fitFrameToScreen);
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (!m_fitted) {
        switch (event->type()) {
        case QEvent::Show:
            m_fitChecks = 0;
            m_fitTimer.start();
            fitFrameToScreen();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The window manager reparenting and placing the window.
            if (isVisible())
                fitFrameToScreen();
            break;
        default:
            break;
        }
    }
    return handled;
}

void MainWindow::fitFrameToScreen()
{
    if (m_fitted || !isVisible() || !windowHandle())
        return;
    if (++m_fitChecks > kFitChecks) {
        // No frame came (no window manager, or one that draws none): the
        // size taken from the available area already fits.
        m_fitted = true;
        m_fitTimer.stop();
        return;
    }
    const QScreen* screen = windowHandle()->screen();
    const QMargins frame = windowHandle()->frameMargins();
    if (!screen || frame.isNull() || isMaximized() || isFullScreen())
        return;
    m_fitted = true;
    m_fitTimer.stop();
    const QRect available = screen->availableGeometry();
    const QSize room = available.size().shrunkBy(frame);
    setMinimumSize(minimumSize().boundedTo(room));
    const QSize client = size().boundedTo(room);
    if (client != size())
        resize(client);
    // Keep the whole frame, title bar included, on the screen.
    const QSize outer = client.grownBy(frame);
    QPoint topLeft = frameGeometry().topLeft();
    topLeft.setX(std::clamp(topLeft.x(), available.left(), available.left() + available.width() - outer.width()));
    topLeft.setY(std::clamp(topLeft.y(), available.top(), available.top() + available.height() - outer.height()));
    if (topLeft != frameGeometry().topLeft())
        move(topLeft);
}

} // namespace mirvanto::host
