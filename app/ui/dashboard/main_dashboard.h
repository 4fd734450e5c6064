#pragma once

#include "app/model/ai_service.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QProgressBar;

namespace mirvanto {

class RedactionSettings;

// "Mirvanto AI" painted in the faint outline colour while the model loads,
// sized from the window's width.
class FillingLogo final : public QWidget {
    Q_OBJECT
public:
    explicit FillingLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QFont logoFont() const;
};

// What the Scanner tab shows with no document open: the model's state, the
// import, the Copilot card and the redaction style. Its actions are handed in
// by the Scanner screen; only "Retry Download" and the style tag act by
// themselves, on the model service and the redaction settings.
class MainDashboard final : public QScrollArea {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onImport;
        std::function<void()> onOpenCopilot;
        std::function<void()> onOpenSettings;
        std::function<void()> onSignIn;
    };

    MainDashboard(AiService& ai, RedactionSettings& settings, Actions actions, QWidget* parent = nullptr);

    // The status and sign-in state the header shows; the Scanner screen
    // gives them when it shows the dashboard.
    void setStatus(EngineStatus status, bool signedIn);
    EngineStatus status() const { return m_status; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildImportArea();
    QWidget* buildMetricCard();
    QWidget* buildCopilotCard();
    QWidget* buildPreferences();
    void refreshHeader();
    void refreshStyle();
    void switchStyle();

    AiService& m_ai;
    RedactionSettings& m_settings;
    Actions m_actions;
    EngineStatus m_status = EngineStatus::unloaded;
    bool m_signedIn = false;

    QWidget* m_statusDot = nullptr;
    QLabel* m_statusLabel = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_failed = nullptr;
    QWidget* m_signInRow = nullptr;
    QLabel* m_styleDescription = nullptr;
    QPushButton* m_styleTag = nullptr;
};

} // namespace mirvanto
