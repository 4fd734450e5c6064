#pragma once

class QMainWindow;

namespace mirvanto {

// The application's entry, called by the host once its window exists and its
// plugins are registered. Runs the event loop and returns the exit status.
int appMain(QMainWindow& window);

} // namespace mirvanto
