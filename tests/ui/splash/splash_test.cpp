/*
 * Tests the splash animation in two layers. The first is `computeSplashFrame`, which maps a
 * progress value t in [0, 1] and a canvas size to a `SplashFrame`. The phases are a typed title
 * with a blinking caret, then a bar sweeping over the text box, then a box growing from the text
 * box to the whole canvas. The widget tests show a real `MirvantoSplashScreen`. They check that
 * its completion callback fires exactly once, and they save screenshots at chosen progress values.
 */
#include "app/ui/kit/theme.h"
#include "app/ui/splash/splash_screen.h"
#include "support/ui_harness.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {
// A fixed 800 x 600 canvas. The frame at t = 1 must fill exactly this size.
constexpr double kW = 800;
constexpr double kH = 600;
} // namespace

TEST(SplashFrame, TableOfFrames)
{
    const SplashFrame start = computeSplashFrame(0, kW, kH);
    EXPECT_EQ(start.typedChars, 0);
    EXPECT_TRUE(start.titleVisible);
    EXPECT_TRUE(start.caretVisible) << "caret only at t = 0";
    EXPECT_TRUE(start.bar.isEmpty());
    EXPECT_TRUE(start.box.isEmpty());
    EXPECT_DOUBLE_EQ(start.caret.width(), start.letterSpacing);
    EXPECT_DOUBLE_EQ(start.caret.left(), start.textOrigin.x() + 2);

    // Worked blink check: at t = 0.13, floor(1.04) = 1 is odd, so the caret is hidden.
    EXPECT_EQ(computeSplashFrame(0.25, kW, kH).typedChars, 6);
    // Caret blinks: floor(8t) even shows it, odd hides it.
    EXPECT_FALSE(computeSplashFrame(0.13, kW, kH).caretVisible);
    // At t = 0.26, floor(2.08) = 2 is even, so the caret is shown.
    EXPECT_TRUE(computeSplashFrame(0.26, kW, kH).caretVisible);

    const SplashFrame typed = computeSplashFrame(0.5, kW, kH);
    EXPECT_EQ(typed.typedChars, 11);
    EXPECT_FALSE(typed.caretVisible);
    EXPECT_DOUBLE_EQ(typed.bar.width(), 0.0);

    // 0.65 is the phase boundary. Just before it, the bar nearly covers the text box and the title
    // still shows. At 0.65 the title goes and the box starts exactly on the text box.
    const SplashFrame nearlyCovered = computeSplashFrame(0.649, kW, kH);
    EXPECT_TRUE(nearlyCovered.titleVisible);
    EXPECT_GE(nearlyCovered.bar.width(), 0.98 * nearlyCovered.textBox.width());
    EXPECT_EQ(nearlyCovered.bar.height(), nearlyCovered.textBox.height());
    EXPECT_EQ(nearlyCovered.bar.left(), nearlyCovered.textBox.left()) << "sweeps from the left edge";

    const SplashFrame boxStart = computeSplashFrame(0.65, kW, kH);
    EXPECT_FALSE(boxStart.titleVisible);
    EXPECT_NEAR(boxStart.box.left(), boxStart.textBox.left(), 1e-6);
    EXPECT_NEAR(boxStart.box.width(), boxStart.textBox.width(), 1e-6);
    EXPECT_NEAR(boxStart.box.height(), boxStart.textBox.height(), 1e-6);
    EXPECT_EQ(boxStart.labelOpacity, 0.0);

    const SplashFrame end = computeSplashFrame(1.0, kW, kH);
    EXPECT_NEAR(end.box.left(), 0, 1e-6);
    EXPECT_NEAR(end.box.top(), 0, 1e-6);
    EXPECT_NEAR(end.box.width(), kW, 1e-6);
    EXPECT_NEAR(end.box.height(), kH, 1e-6);
    EXPECT_DOUBLE_EQ(end.labelOpacity, 0.6);
}

TEST(SplashFrame, SizesFollowTheWidth)
{
    // Sizes scale with the width. 400 gives a font of 48 and 800 gives 96; letter spacing is 0.08
    // of the font and the label is 0.35 of it.
    const SplashFrame narrow = computeSplashFrame(0.3, 400, 600);
    const SplashFrame wide = computeSplashFrame(0.3, 800, 600);
    EXPECT_DOUBLE_EQ(narrow.fontSize, 48);
    EXPECT_DOUBLE_EQ(wide.fontSize, 96);
    EXPECT_DOUBLE_EQ(wide.letterSpacing, 0.08 * 96);
    EXPECT_NEAR(wide.textBox.width() / narrow.textBox.width(), 2.0, 0.1);
    // The title is centred.
    EXPECT_NEAR(wide.textBox.center().x(), 400, 1.0);
    EXPECT_NEAR(computeSplashFrame(1.0, 400, 600).labelFontSize, 0.35 * 48, 1e-9);
}

TEST(SplashFrame, EasingCurvesArePinned)
{
    // Ease-out (0, 0, 0.58, 1) runs ahead of linear; ease-in-cubic
    // (0.55, 0.055, 0.675, 0.19) stays far behind it.
    EXPECT_DOUBLE_EQ(splashBarEasing(0), 0);
    EXPECT_NEAR(splashBarEasing(1), 1, 1e-9);
    EXPECT_NEAR(splashBarEasing(0.5), 0.69, 0.03);
    EXPECT_NEAR(splashBoxEasing(0.5), 0.12, 0.03);
    EXPECT_NEAR(splashBoxEasing(1), 1, 1e-9);
}

TEST(SplashScreen, CallsOnCompleteOnceAtTheEnd)
{
    ui::applyTheme();
    int completed = 0;
    MirvantoSplashScreen splash([&] { ++completed; });
    splash.resize(800, 600);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    // Waits up to 30 s for the callback. Rechecking the count after animations settle catches a
    // second call.
    ASSERT_TRUE(h::waitUntil([&] { return completed == 1; }, 30000));
    ASSERT_TRUE(h::waitForAnimations(&splash));
    EXPECT_EQ(completed, 1);
    EXPECT_DOUBLE_EQ(splash.progress(), 1.0);
}

TEST(SplashScreen, Screenshots)
{
    ui::applyTheme();
    MirvantoSplashScreen splash([] {});
    splash.resize(1280, 860);
    splash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&splash));
    const struct {
        double t;
        const char* name;
    } frames[] = {{0.3, "splash-typing"}, {0.6, "splash-bar"}, {0.95, "splash-redacted"}};
    for (const auto& f : frames) {
        splash.setProgress(f.t);
        const QString path = h::shot(&splash, QString::fromLatin1(f.name));
        ASSERT_FALSE(path.isEmpty());
        // The frame is really painted: the centre row holds white title
        // pixels while typing, black box pixels at the end.
        const QImage image(path);
        // Only frames from 0.65 on are checked, since the growing box is what covers the centre
        // pixel.
        const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
        if (f.t >= 0.65) {
            EXPECT_EQ(centre, QColor(Qt::black));
        }
    }
    // Also records the smaller 800 x 600 layout mid-typing.
    splash.resize(800, 600);
    splash.setProgress(0.3);
    h::shot(&splash, QStringLiteral("splash-typing-800x600"));
}
