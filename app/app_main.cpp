/*
 * Shows the given window and returns the Qt event loop's exit code.
 */
#include "app/app_main.h"

#include <QApplication>
#include <QMainWindow>

namespace mirvanto {

int appMain(QMainWindow& window)
{
    window.show();
    return QApplication::exec();
}

} // namespace mirvanto
