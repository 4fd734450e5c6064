#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace mirvanto {

inline constexpr auto kSplashTitle = "Mirvanto AI";
inline constexpr auto kSplashLabel = "[ REDACTED ]";
inline constexpr int kSplashDurationMs = 4200;
inline constexpr double kSplashTypingEnd = 0.5;
inline constexpr double kSplashBarEnd = 0.65;

// The geometry of one splash frame, in widget pixels (origin top-left).
struct SplashFrame {
    double fontSize = 0; // title pixel size, 0.12 W
    double letterSpacing = 0; // 0.08 of the font size
    QRectF textBox; // the measured title plus padding
    QPointF textOrigin; // top-left of the title (x0, y0)
    int typedChars = 0;
    bool titleVisible = false;
    bool caretVisible = false;
    QRectF caret;
    QRectF bar; // empty when none
    QRectF box; // empty when none
    double labelFontSize = 0;
    double labelOpacity = 0; // 0 when the label is not drawn
};

// The frame at t (0..1) on a W x H canvas.
SplashFrame computeSplashFrame(double t, double width, double height);

// The easing curves of the bar (ease-out) and the box (ease-in-cubic).
double splashBarEasing(double x);
double splashBoxEasing(double x);

// The first screen of every start: the title typed with a caret, swept by a
// black bar, then black fills the window and "[ REDACTED ]" fades in.
// onComplete is called once when the 4.2-s animation ends.
class MirvantoSplashScreen final : public QWidget {
    Q_OBJECT
public:
    explicit MirvantoSplashScreen(std::function<void()> onComplete, QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    // Whether a frame has been painted (start-up waits for it).
    bool hasPainted() const { return m_painted; }
    // Stops the animation and shows the frame at t (tests, screenshots).
    void setProgress(double t);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish();

    std::function<void()> m_onComplete;
    QVariantAnimation* m_animation = nullptr;
    double m_progress = 0;
    bool m_started = false;
    bool m_completed = false;
    bool m_painted = false;
};

// Called with the first painted splash frame (start-up timing).
void setFirstSplashFrameHook(std::function<void()> hook);

} // namespace mirvanto
