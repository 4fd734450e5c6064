#include "host/main_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace mirvanto::host {

namespace {
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 860;
constexpr int kMinimumWidth = 800;
constexpr int kMinimumHeight = 600;
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Mirvanto"));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    // On a small screen the default size would put the bottom of every screen
    // (the slides' button, the tab bar) out of reach: fit the screen instead.
    QSize size(kDefaultWidth, kDefaultHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        size = size.boundedTo(screen->availableGeometry().size()).expandedTo(minimumSize());
    }
    resize(size);
}

} // namespace mirvanto::host
