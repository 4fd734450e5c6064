/*
 * Drives the onboarding screen, a carousel of four slides, in a real window: paging by button,
 * arrow keys, mouse drag and Return, the accessible names of its slide dots, and the completion
 * flag it writes to a preference store. Each test gets a fresh INI file in its own temporary
 * folder through the `store` factory, so no flag carries over between tests. Pages count from 0 to
 * 3; the next button is shown on the first three and the enter button only on the last. The
 * write-failure test passes a factory whose file cannot be created, to check that a failed save
 * leaves the user on the last slide.
 */
#include "app/preferences/onboarding_preference.h"
#include "app/preferences/redaction_settings.h"
#include "app/ui/kit/theme.h"
#include "app/ui/onboarding/onboarding_screen.h"
#include "support/await.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

struct OnboardingTest : ::testing::Test {
    void SetUp() override
    {
        // The theme is applied before any screen is built, so the widgets have their styled sizes,
        // which the screenshot test records.
        ui::applyTheme();
        ASSERT_TRUE(dir.isValid());
        storePath = dir.filePath(QStringLiteral("preferences.ini"));
        // A factory rather than one QSettings object, so each read or write opens the file afresh
        // and sees what the previous one left on disk.
        store = [this] { return std::make_unique<QSettings>(storePath, QSettings::IniFormat); };
    }

    std::unique_ptr<OnboardingScreen> showScreen(std::function<void()> onComplete, PreferenceStoreFactory factory,
                                                 QSize size = QSize(1280, 860))
    {
        auto screen = std::make_unique<OnboardingScreen>(std::move(onComplete), std::move(factory));
        screen->resize(size);
        screen->show();
        // Clicks and key presses are sent only after the window is exposed; before that they may
        // reach a window that is not yet mapped.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        return screen;
    }

    bool buttonShown(QWidget* screen, const char* name)
    {
        // A button that cannot be found counts as not shown, so a missing name fails the check
        // instead of crashing the test.
        auto* b = h::find<QPushButton>(screen, QString::fromLatin1(name));
        return b && b->isVisible();
    }

    QTemporaryDir dir;
    QString storePath;
    PreferenceStoreFactory store;
};

} // namespace

TEST_F(OnboardingTest, NextThreeTimesReachesTheLastSlideAndLeftGoesBack)
{
    auto screen = showScreen([] {}, store);
    EXPECT_TRUE(buttonShown(screen.get(), "onboarding.next"));
    EXPECT_FALSE(buttonShown(screen.get(), "onboarding.enter"));
    EXPECT_EQ(h::find<QLabel>(screen.get(), QStringLiteral("onboarding.title.1"))->text(),
              QStringLiteral("On-Device Processing"));
    // Three clicks move from page 0 to page 3; the index is checked after each click, so a skipped
    // or doubled step fails at the click that caused it.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(h::click(screen.get(), QStringLiteral("onboarding.next")));
        EXPECT_EQ(screen->currentPage(), i + 1);
    }
    EXPECT_FALSE(buttonShown(screen.get(), "onboarding.next"));
    EXPECT_TRUE(buttonShown(screen.get(), "onboarding.enter"));
    EXPECT_EQ(h::find<QPushButton>(screen.get(), QStringLiteral("onboarding.enter"))->text(),
              QStringLiteral("Enter Mirvanto AI"));
    // No skip past the end.
    h::pressKey(screen.get(), Qt::Key_Right);
    EXPECT_EQ(screen->currentPage(), 3);

    // The arrows turn the slides also while the button has the focus.
    h::pressKey(h::find(screen.get(), QStringLiteral("onboarding.enter")), Qt::Key_Left);
    // Left goes back from 3 to 2, and the next button replaces enter again.
    EXPECT_EQ(screen->currentPage(), 2);
    EXPECT_TRUE(buttonShown(screen.get(), "onboarding.next"));
    EXPECT_FALSE(buttonShown(screen.get(), "onboarding.enter"));
}

// A screen reader reads the dots as where the user is, and the screen's
// only stop for Tab is its button.
TEST_F(OnboardingTest, TheDotsSayWhichSlideIsShown)
{
    auto screen = showScreen([] {}, store);
    // For each of the four pages, every dot names its own slide and only the dot of the shown page
    // carries "Current slide"; Tab must then keep the focus on the one button, and Right moves on
    // to the page for the next round.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        for (int k = 0; k < 4; ++k) {
            QWidget* dot = h::findWidget(screen.get(), QStringLiteral("onboarding.indicator.%1").arg(k + 1));
            ASSERT_NE(dot, nullptr);
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(dot);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Slide %1 of 4").arg(k + 1));
            EXPECT_EQ(a->text(QAccessible::Description), k == page ? QStringLiteral("Current slide") : QString());
        }
        // On the last page the focus is on the enter button, because the next button is hidden
        // there.
        QWidget* button = h::findWidget(
            screen.get(), page == 3 ? QStringLiteral("onboarding.enter") : QStringLiteral("onboarding.next"));
        EXPECT_EQ(screen->focusWidget(), button);
        h::pressKey(button, Qt::Key_Tab);
        EXPECT_EQ(screen->focusWidget(), button) << "no other stop on the slide";
        h::pressKey(button, Qt::Key_Right);
    }
}

TEST_F(OnboardingTest, DragActsAsASwipe)
{
    auto screen = showScreen([] {}, store);
    QWidget* slide = h::find(screen.get(), QStringLiteral("onboarding.slide.1"))->findChild<QWidget*>();
    ASSERT_NE(slide, nullptr);
    QWidget* target = screen.get();
    // Drags are in the screen's own coordinates: 200 pixels from right to left moves one page
    // forward, and the same distance from left to right moves back.
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(700, 300));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_EQ(screen->currentPage(), 1);
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(500, 300));
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(700, 300));
    EXPECT_EQ(screen->currentPage(), 0);
    // A short drag is a click, not a swipe.
    QTest::mousePress(target, Qt::LeftButton, {}, QPoint(500, 300));
    // 20 pixels falls well short of the 200-pixel drags above, so the page stays at 0.
    QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(480, 300));
    EXPECT_EQ(screen->currentPage(), 0);
}

TEST_F(OnboardingTest, EnterStoresTheFlagAndTheNextStartSkipsTheSlides)
{
    // The fresh store starts without the flag, so the true read at the end can only come from
    // pressing enter.
    EXPECT_FALSE(test::await(hasCompletedOnboarding(store)));
    int completed = 0;
    auto screen = showScreen([&] { ++completed; }, store);
    // goToPage jumps straight to the last slide, because paging is covered by the tests above.
    screen->goToPage(3);
    ASSERT_TRUE(h::click(screen.get(), QStringLiteral("onboarding.enter")));
    // The callback runs after the save completes, so the test waits for it rather than checking
    // right after the click.
    ASSERT_TRUE(h::waitUntil([&] { return completed == 1; }));
    EXPECT_TRUE(test::await(hasCompletedOnboarding(store)));
    // Reading the file directly, outside the helper, checks the stored form: the text "true", not
    // a number or another spelling.
    QSettings raw(storePath, QSettings::IniFormat);
    EXPECT_EQ(raw.value(QStringLiteral("has_completed_onboarding")).toString(), QStringLiteral("true"));
}

TEST_F(OnboardingTest, OnlyAStoredTrueCountsAsCompleted)
{
    struct Case {
        const char* stored; // written as it stands into the INI file
        bool completed;
    };
    // Only the word "true" counts, in any letter case: "TRUE" passes, but "1", "yes" and an empty
    // value do not; a missing file also reads as not completed.
    const Case cases[] = {{"true", true}, {"TRUE", true}, {"false", false}, {"no", false},
                          {"0", false},   {"1", false},   {"yes", false},   {"", false}};
    for (const Case& c : cases) {
        QFile file(storePath);
        // Truncate rewrites the whole file for each case, so a value from an earlier case cannot
        // remain for the next one.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[General]\nhas_completed_onboarding=") + c.stored + "\n");
        file.close();
        EXPECT_EQ(test::await(hasCompletedOnboarding(store)), c.completed) << c.stored;
    }
    QFile::remove(storePath);
    EXPECT_FALSE(test::await(hasCompletedOnboarding(store))) << "absent";
}

TEST_F(OnboardingTest, ReturnOnTheButtonWorksOnEverySlide)
{
    int completed = 0;
    auto screen = showScreen([&] { ++completed; }, store);
    for (int i = 0; i < 3; ++i) {
        QWidget* next = h::find(screen.get(), QStringLiteral("onboarding.next"));
        ASSERT_TRUE(next->hasFocus()) << "slide " << i + 1;
        h::pressKey(next, i % 2 ? Qt::Key_Enter : Qt::Key_Return);
        ASSERT_TRUE(h::waitUntil([&] { return screen->currentPage() == i + 1; })) << "slide " << i + 1;
    }
    QWidget* enter = h::find(screen.get(), QStringLiteral("onboarding.enter"));
    ASSERT_TRUE(enter->hasFocus());
    h::pressKey(enter, Qt::Key_Return);
    EXPECT_TRUE(h::waitUntil([&] { return completed == 1; }));
}

TEST_F(OnboardingTest, AFailedWriteKeepsTheLastSlideAndReportsTheError)
{
    // A store whose file cannot be written: its folder is a plain file.
    const QString blocker = dir.filePath(QStringLiteral("not-a-folder"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // QSettings cannot create a file under a path whose parent is a regular file, so every write
    // through this factory fails.
    PreferenceStoreFactory broken = [blocker] {
        return std::make_unique<QSettings>(blocker + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    };
    // The helper reports the failure itself by throwing PreferenceStoreError, without any screen
    // involved.
    EXPECT_THROW(test::await(markOnboardingCompleted(broken)), PreferenceStoreError);

    // Capture starts before the click, so the error logged when the screen handles the failed save
    // is recorded.
    test::LogCapture log;
    int completed = 0;
    auto screen = showScreen([&] { ++completed; }, broken);
    screen->goToPage(3);
    ASSERT_TRUE(h::click(screen.get(), QStringLiteral("onboarding.enter")));
    ASSERT_TRUE(h::waitUntil([&] { return log.contains(QStringLiteral("FATAL ERROR:")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("has_completed_onboarding")));
    // After the failed write, onComplete was never called, and the last slide and its enter button
    // are still shown.
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(screen->currentPage(), 3);
    EXPECT_TRUE(buttonShown(screen.get(), "onboarding.enter"));
    // The button works again once the store can be written.
}

TEST_F(OnboardingTest, ScreenshotsOfEverySlide)
{
    // Every slide is shot at the default 1280x860 and at 800x600; only the smaller size adds
    // "-800x600" to the name, so the two sets keep separate names.
    for (const QSize size : {QSize(1280, 860), QSize(800, 600)}) {
        auto screen = showScreen([] {}, store, size);
        for (int i = 0; i < 4; ++i) {
            screen->goToPage(i);
            // A shot taken before the slide animation ends would catch a frame in mid-transition.
            ASSERT_TRUE(h::waitForAnimations(screen.get())); // the page animation
            const QString suffix = size.width() == 800 ? QStringLiteral("-800x600") : QString();
            EXPECT_FALSE(
                h::shot(screen.get(), QStringLiteral("onboarding-slide-%1%2").arg(i + 1).arg(suffix)).isEmpty());
        }
    }
}
