#pragma once

#include <QString>

class QProcess;

namespace mirvanto::test {

// A Unix socket's path holds at most 107 bytes, while TMPDIR, under which
// QTemporaryDir and every test executable's own folders lie, may be long on a
// CI runner or a user's machine. A folder that is to hold a socket is made
// from this template instead: directly under /tmp, private (QTemporaryDir
// makes it 0700) and removed by the QTemporaryDir that made it.
QString shortFolderTemplate();

// Makes `process` start its program with SIGINT, SIGQUIT, SIGTERM and SIGHUP
// at their default dispositions and unblocked. A shell's background job
// starts with SIGINT and SIGQUIT ignored, and a program rightly keeps an
// inherited ignored signal ignored: a test that signals the child sets up
// what it relies on instead of taking the caller's.
void startWithDefaultSignals(QProcess& process);

} // namespace mirvanto::test
