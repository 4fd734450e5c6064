/*
 * Tests that GuardedApplication, the application this test binary runs with, catches exceptions
 * that escape handlers called by the event loop, logs them under a "FATAL ERROR:" line followed by
 * the message, and keeps the loop running. Each case throws from a posted event, a timer slot or a
 * key press on a shown widget. The test waits for the log line and then for a later timer.
 */
#include "app/startup/guarded_application.h"
#include "support/log_capture.h"
#include "support/ui_harness.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace mirvanto;
namespace h = mirvanto::test::ui;

namespace {

// An object whose handler of a posted event throws.
struct ThrowingReceiver : QObject {
    bool event(QEvent* e) override
    {
        // Only QEvent::User throws. Every other event goes to the default handling.
        if (e->type() == QEvent::User) {
            throw std::runtime_error("posted event handler failed");
        }
        return QObject::event(e);
    }
};

struct ThrowingKeyWidget : QWidget {
    // Any key press throws, so a single click is enough.
    void keyPressEvent(QKeyEvent*) override { throw std::runtime_error("key handler failed"); }
};

struct EscapeCase {
    const char* name;
    const char* message;
    // Lets an exception escape a handler the event loop calls.
    std::function<void(QObject* owner)> provoke;
};

struct GuardedApplicationTest : ::testing::TestWithParam<EscapeCase> {};

} // namespace

TEST(GuardedApplication, IsTheApplicationTheTestsRunWith)
{
    // A non-null qobject_cast shows that the running QCoreApplication instance is a
    // GuardedApplication.
    EXPECT_NE(qobject_cast<GuardedApplication*>(QCoreApplication::instance()), nullptr);
}

TEST_P(GuardedApplicationTest, AnEscapedExceptionIsReportedAndTheLoopGoesOn)
{
    // Objects that provoke the throw hang off owner and go away with it at the end of the test.
    QObject owner;
    test::LogCapture log;
    GetParam().provoke(&owner);
    // The throw happens on a later turn of the event loop, not inside provoke, so the test polls
    // the log until the header appears.
    ASSERT_TRUE(h::waitUntil([&] { return log.contains(QStringLiteral("FATAL ERROR:")); }));
    // The header is followed by a newline and then the exception's what() text.
    EXPECT_TRUE(log.contains(QStringLiteral("FATAL ERROR:\n") + QString::fromLatin1(GetParam().message)))
        << log.joined().toStdString();

    // The process still runs its loop: later events arrive as before.
    bool later = false;
    // If this zero-delay timer fires after the throw, the event loop has kept dispatching.
    QTimer::singleShot(0, &owner, [&] { later = true; });
    EXPECT_TRUE(h::waitUntil([&] { return later; }));
}

INSTANTIATE_TEST_SUITE_P(Handlers, GuardedApplicationTest,
                         ::testing::Values(EscapeCase{"PostedEvent", "posted event handler failed",
                                                      [](QObject* owner) {
                                                          // The receiver is parented to owner so that it is
                                                          // deleted when the test's owner goes out of scope.
                                                          auto* receiver = new ThrowingReceiver;
                                                          receiver->setParent(owner);
                                                          // postEvent queues the event, and the receiver's
                                                          // handler throws when the loop delivers it.
                                                          QCoreApplication::postEvent(receiver,
                                                                                      new QEvent(QEvent::User));
                                                      }},
                                           EscapeCase{"TimerSlot", "timer slot failed",
                                                      [](QObject* owner) {
                                                          // owner is the context object, so the slot is
                                                          // dropped if owner is destroyed before the timer
                                                          // fires.
                                                          QTimer::singleShot(0, owner, [] {
                                                              throw std::runtime_error("timer slot failed");
                                                          });
                                                      }},
                                           EscapeCase{"KeyHandler", "key handler failed",
                                                      [](QObject* owner) {
                                                          auto* widget = new ThrowingKeyWidget;
                                                          // A QWidget takes only a widget as parent, so
                                                          // owner's destroyed signal deletes it instead.
                                                          QObject::connect(owner, &QObject::destroyed, widget,
                                                                           [widget] { delete widget; });
                                                          // The widget is shown before QTest::keyClick sends
                                                          // the press to it.
                                                          widget->show();
                                                          QTest::keyClick(widget, Qt::Key_A);
                                                      }}),
                         [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });
