#pragma once

#include <QStringList>

namespace mirvanto {

class LinkIntake;
struct ShellContext;

// Before the window: hands the start's link (or a plain "come forward") to a
// running instance and answers false, so this process exits; otherwise starts
// listening for later starts, queues this start's own link and answers true.
bool startLinkIntake(const QStringList& arguments);
// The same on a given intake. Where the socket is held by another user's
// process, nothing is handed over: this process starts as the only instance.
bool startLinkIntake(const QStringList& arguments, LinkIntake& links);

// After the backend step: queued and later links go to the backend client;
// a later start without a link brings the window forward.
void connectLinkIntake(ShellContext& context);

} // namespace mirvanto
