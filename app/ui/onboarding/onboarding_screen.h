#pragma once

#include "app/preferences/onboarding_preference.h"

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;
class QStackedWidget;
class QVariantAnimation;

namespace mirvanto {

inline constexpr auto kOnboardingNext = "Next";
inline constexpr auto kOnboardingEnter = "Enter Mirvanto AI";
inline constexpr int kOnboardingPageMs = 350;
inline constexpr int kOnboardingIndicatorMs = 250;

struct SlideData {
    const char* title;
    const char* body;
};

// The four first-run slides, in order.
const QList<SlideData>& onboardingSlides();

// The first-run slides. "Enter Mirvanto AI" on the last one stores the
// preference and then calls onComplete; a failed write keeps the last slide
// and reports the error.
class OnboardingScreen final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingScreen(std::function<void()> onComplete, PreferenceStoreFactory openStore = {},
                              QWidget* parent = nullptr);

    int currentPage() const { return m_currentPage; }
    // Moves to `page` with the sideways animation (clamped to the slides).
    void goToPage(int page);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSlide(int index);
    void updateBottomRow();
    QCoro::Task<void> completeOnboarding();
    void dragEnded(QPoint releasePos);

    std::function<void()> m_onComplete;
    PreferenceStoreFactory m_openStore;
    QStackedWidget* m_pages = nullptr;
    QList<QWidget*> m_indicators;
    QPushButton* m_next = nullptr;
    QPushButton* m_enter = nullptr;
    int m_currentPage = 0;
    bool m_completing = false;
    std::optional<QPoint> m_dragStart;
};

} // namespace mirvanto
