#pragma once

#include <QMainWindow>
#include <QTimer>

namespace mirvanto::host {

// The one main window of the process. The application library fills it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;

private:
    void fitFrameToScreen();

    // Until the window manager's frame is known and the window fitted to
    // the screen with it; a window the user has since resized is left alone.
    bool m_fitted = false;
    int m_fitChecks = 0;
    QTimer m_fitTimer;
};

} // namespace mirvanto::host
