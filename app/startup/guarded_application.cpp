/*
 * Catches whatever a dispatched event throws, passes it to the fatal-error report and lets the
 * loop go on.
 */
#include "app/startup/guarded_application.h"

#include "app/ui/kit/guarded.h"

namespace mirvanto {

GuardedApplication::GuardedApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    // Runs once the QApplication base is built, before any event is dispatched.
    ui::installErrorHooks();
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ui::reportFatalError(std::current_exception());
        return false;
    }
}

} // namespace mirvanto
