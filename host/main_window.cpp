#include "host/main_window.h"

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
    resize(kDefaultWidth, kDefaultHeight);
}

} // namespace mirvanto::host
