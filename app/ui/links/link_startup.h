#pragma once

#include <QStringList>

namespace mirvanto {

struct ShellContext;

// Before the window: hands the start's link (or a plain "come forward") to a
// running instance and answers false, so this process exits; otherwise starts
// listening for later starts, queues this start's own link and answers true.
bool startLinkIntake(const QStringList& arguments);

// After the backend step: queued and later links go to the backend client;
// a later start without a link brings the window forward.
void connectLinkIntake(ShellContext& context);

} // namespace mirvanto
