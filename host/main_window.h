#pragma once

#include <QMainWindow>

namespace mirvanto::host {

// The one main window of the process. The application library fills it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace mirvanto::host
