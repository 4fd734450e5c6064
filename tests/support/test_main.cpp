#include <gtest/gtest.h>

#include "app/startup/guarded_application.h"

#include <QApplication>
#include <QStandardPaths>

// Every test executable runs with a QApplication (widgets and QtPdf need one)
// and with Qt's test locations, so no test touches the user's real data.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    // The application class the program runs with, so the tests meet its error hooks too.
    mirvanto::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Trundix"));
    QApplication::setApplicationName(QStringLiteral("MirvantoTests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
