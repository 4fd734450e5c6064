#include "app/startup/app_main.h"
#include "app/startup/guarded_application.h"
#include "host/main_window.h"
#include "host/ocr/openmp_limit.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QApplication>

int main(int argc, char** argv)
{
    mirvanto::host::ensureOpenMpThreadLimit(argv);
    // Reports an exception that a slot or event handler lets escape and keeps running.
    mirvanto::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Trundix"));
    QApplication::setOrganizationDomain(QStringLiteral("trundix.com"));
    QApplication::setApplicationName(QStringLiteral("Mirvanto"));
    QApplication::setDesktopFileName(QStringLiteral("com.trundix.mirvanto"));
    // Closing the last window ends the process with status 0.
    QApplication::setQuitOnLastWindowClosed(true);

    mirvanto::host::MainWindow window;
    toolkit::PluginRegistry registry;
    // Text recognition is registered after the platform plugins, which on
    // Linux are parts of Qt and need no registration of their own.
    mirvanto::host::VisionOcrPlugin::registerWith(registry.registrarFor(QStringLiteral("VisionOcrPlugin")));

    return mirvanto::appMain(window);
}
