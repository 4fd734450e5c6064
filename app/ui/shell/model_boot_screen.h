#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace mirvanto {

inline constexpr auto kBootTitle = "Mirvanto AI";
inline constexpr auto kPreparingModel = "Preparing AI model\u2026";
inline constexpr auto kDownloadingModel = "Downloading AI model\u2026 ";

// ceil(progress x 11), clamped to 0..11: how many title characters show.
int bootTitleVisibleChars(double progress);
// "Downloading AI model… 42%" above 0, else "Preparing AI model…".
QString bootLabelText(double progress);

// The title with its first n characters painted and the rest transparent,
// so its width never changes.
class BootTitle final : public QWidget {
    Q_OBJECT
public:
    explicit BootTitle(QWidget* parent = nullptr);
    void setVisibleChars(int n);
    int visibleChars() const { return m_visible; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont m_font;
    int m_visible = 0;
};

// Shown while the language model is prepared after the splash (and the
// onboarding): the title filling in, a bar and a label.
class ModelBootScreen final : public QWidget {
    Q_OBJECT
public:
    explicit ModelBootScreen(QWidget* parent = nullptr);
    void setProgress(double progress);

    BootTitle* title() const { return m_title; }
    QProgressBar* bar() const { return m_bar; }
    QLabel* label() const { return m_label; }

private:
    BootTitle* m_title = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_label = nullptr;
};

} // namespace mirvanto
