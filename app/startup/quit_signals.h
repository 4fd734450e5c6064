#pragma once

namespace mirvanto {

// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal, the
// terminal closing) end the application the way a quit does: the event loop
// ends, so the link socket is removed and the page images and this run's
// temporary folder are cleared. The handler only writes the signal's number
// to a pipe; the quit itself happens on the event loop. A second signal of
// the same kind, once the first is on its way, ends the process at once.
// Call once, after the application object exists. False when the pipe or
// the handlers could not be set up (said in the log).
bool installQuitSignalHandlers();

} // namespace mirvanto
