#pragma once

#include <QApplication>

namespace mirvanto {

// The process's application object. Qt lets no exception through its event
// loop: one thrown by a slot, a timer or an event handler that no call site
// guards would end the process. This one reports it as a fatal error
// (ui::reportFatalError) and goes on with the next event; the event that
// threw counts as not handled. What escapes elsewhere still reaches the
// terminate handler, which reports before aborting.
class GuardedApplication final : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace mirvanto
