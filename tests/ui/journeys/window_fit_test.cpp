// The main window on small screens under a window manager that draws a title
// bar (openbox): the frame, title bar included, lies on the screen, and the
// tabs at the bottom of the window can be read. The window was once sized by
// the screen's area alone and ran past its bottom by the height of the frame.

#include "desktop_app.h"

#include <QDir>

namespace h = mirvanto::test::ui;
using mirvanto::test::AccessibleEvent;
using mirvanto::test::DesktopApp;
using mirvanto::test::DesktopSession;

namespace {

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class WindowFit : public ::testing::TestWithParam<QSize> {};

} // namespace

TEST_P(WindowFit, FrameAndTabsLieOnTheScreen)
{
    const QSize screenSize = GetParam();
    const QRect screen(QPoint(0, 0), screenSize);
    DesktopSession desktop;
    if (!desktop.start(screenSize))
        GTEST_SKIP() << "needs a desktop with a window manager: " << desktop.whyNot().toStdString();
    DesktopApp app;
    ASSERT_TRUE(app.prepareHome(true));
    ASSERT_TRUE(app.start(desktop));
    ASSERT_GE(desktop.waitForEvent(
                  [](const AccessibleEvent& e) {
                      return e.isFocus() && e.name == QLatin1String("Browse Files");
                  },
                  0, 60000),
              0)
        << mirvanto::test::trail(desktop, app);

    // The window manager frames and places the window; the application then
    // fits it to the frame.
    std::optional<DesktopSession::WindowPlace> place;
    const bool fits = h::waitUntil(
        [&] {
            place = desktop.windowPlace(QString::fromLatin1(mirvanto::test::kAppWindowTitle));
            return place && screen.contains(place->frame);
        },
        10000);
    ASSERT_TRUE(place) << "no window titled " << mirvanto::test::kAppWindowTitle;
    const QImage shot = desktop.screenshot();
    ASSERT_FALSE(shot.isNull());
    const QString folder = QStringLiteral(MIRVANTO_TEST_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    shot.save(QStringLiteral("%1/window-fit-%2x%3.png").arg(folder).arg(screenSize.width()).arg(screenSize.height()));
    EXPECT_TRUE(fits) << "frame " << describe(place->frame).toStdString() << " on a screen of "
                      << describe(screen).toStdString();
    // A frame was drawn: the test saw the case it is about.
    EXPECT_GT(place->frame.height(), place->client.height());
    // The window uses the screen's height rather than shrinking to its minimum.
    EXPECT_GE(place->frame.height(), std::min(screenSize.height(), 860) - 40) << describe(place->frame).toStdString();

    for (const QString tab : {QStringLiteral("Scanner"), QStringLiteral("Library")}) {
        const std::optional<QRect> box = desktop.extents(QStringLiteral("page tab"), tab);
        ASSERT_TRUE(box) << tab.toStdString() << " tab not found\n" << mirvanto::test::trail(desktop, app);
        EXPECT_TRUE(screen.contains(*box) && place->client.contains(*box))
            << tab.toStdString() << " tab at " << describe(*box).toStdString() << ", window's area "
            << describe(place->client).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(SmallScreens, WindowFit, ::testing::Values(QSize(1366, 768), QSize(1280, 720), QSize(800, 600)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return QStringLiteral("%1x%2").arg(info.param.width()).arg(info.param.height()).toStdString();
                         });

// A new user on the smallest screen: the onboarding's button, and on its last
// slide the way in, lie inside the window, on the screen.
TEST(WindowFitNewUser, TheOnboardingFitsTheSmallestScreen)
{
    const QRect screen(0, 0, 800, 600);
    DesktopSession desktop;
    if (!desktop.start(screen.size()))
        GTEST_SKIP() << "needs a desktop with a window manager: " << desktop.whyNot().toStdString();
    DesktopApp app;
    ASSERT_TRUE(app.prepareHome(false));
    ASSERT_TRUE(app.start(desktop));
    const int next = desktop.waitForEvent(
        [](const AccessibleEvent& e) { return e.isFocus() && e.name == QLatin1String("Next"); }, 0, 60000);
    ASSERT_GE(next, 0) << mirvanto::test::trail(desktop, app);
    std::optional<DesktopSession::WindowPlace> place;
    ASSERT_TRUE(h::waitUntil(
        [&] {
            place = desktop.windowPlace(QString::fromLatin1(mirvanto::test::kAppWindowTitle));
            return place && screen.contains(place->frame);
        },
        10000));
    const QString folder = QStringLiteral(MIRVANTO_TEST_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    desktop.screenshot().save(folder + QStringLiteral("/window-fit-onboarding-800x600.png"));
    const std::optional<QRect> button = desktop.extents(QStringLiteral("push button"), QStringLiteral("Next"));
    ASSERT_TRUE(button);
    EXPECT_TRUE(place->client.contains(*button)) << describe(*button).toStdString();

    // Return goes through the slides to the last one's way in.
    qsizetype from = next + 1;
    int enter = -1;
    for (int i = 0; i < 6 && enter < 0; ++i) {
        ASSERT_TRUE(desktop.key(0xff0d));
        enter = desktop.waitForEvent(
            [](const AccessibleEvent& e) { return e.isFocus() && e.name == QLatin1String("Enter Mirvanto AI"); }, from,
            3000);
    }
    ASSERT_GE(enter, 0) << mirvanto::test::trail(desktop, app);
    h::spin(500); // the slide's animation ends
    desktop.screenshot().save(folder + QStringLiteral("/window-fit-onboarding-last-800x600.png"));
    const std::optional<QRect> way = desktop.extents(QStringLiteral("push button"), QStringLiteral("Enter Mirvanto AI"));
    ASSERT_TRUE(way);
    EXPECT_TRUE(place->client.contains(*way)) << describe(*way).toStdString();
}
