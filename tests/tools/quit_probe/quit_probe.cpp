// The application as host/main.cpp starts it, its real start-up, event loop
// and quit, with a hand of its own on the screens, for the quit test
// (tests/startup/quit_during_work_test.cpp):
//
//   MIRVANTO_PROBE_DOCUMENT=<file> [MIRVANTO_PROBE_SCAN=1] quit_probe
//
// Once the dashboard is up it presses "Browse Files", picks the document in
// the open-file dialog and, with MIRVANTO_PROBE_SCAN set, presses "Scan" when
// the import has ended. It says each step on its standard output ("probe:
// ..."). A line "close" on its standard input closes the window as its close
// button does. The test ends it at the points it chooses.

#include "app/startup/app_main.h"
#include "app/startup/guarded_application.h"
#include "host/main_window.h"
#include "host/ocr/openmp_limit.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kStepMs = 20;

void say(const char* step)
{
    std::printf("probe: %s\n", step);
    std::fflush(stdout);
}

QWidget* visible(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == name)
            return top;
        for (QWidget* w : top->findChildren<QWidget*>(name))
            if (w->isVisible() && w->isEnabled())
                return w;
    }
    return nullptr;
}

// Walks the steps, one look at the screens every kStepMs.
class Hand final : public QObject {
public:
    Hand(QMainWindow& window, QString document, bool scan)
        : m_window(window)
        , m_document(std::move(document))
        , m_scan(scan)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start(kStepMs);
        m_input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_input, &QSocketNotifier::activated, this, [this] { readCommand(); });
    }

private:
    enum class Stage { dashboard, dialog, imported, done };

    void step()
    {
        switch (m_stage) {
        case Stage::dashboard:
            if (QWidget* browse = visible(QStringLiteral("dashboard.browse"))) {
                say("dashboard");
                QTest::mouseClick(browse, Qt::LeftButton, Qt::NoModifier, browse->rect().center());
                m_stage = Stage::dialog;
            }
            return;
        case Stage::dialog:
            if (auto* dialog = qobject_cast<QFileDialog*>(visible(QStringLiteral("filePicker")))) {
                // As a user does: the path typed into the name field, then Return.
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name || !name->isVisible())
                    return;
                name->setText(m_document);
                QTest::keyClick(name, Qt::Key_Return);
                say("picked");
                m_stage = m_scan ? Stage::imported : Stage::done;
            }
            return;
        case Stage::imported:
            // The toolbar is hidden while the import runs.
            if (QWidget* scan = visible(QStringLiteral("toolbar.scan"))) {
                say("scanning");
                QTest::mouseClick(scan, Qt::LeftButton, Qt::NoModifier, scan->rect().center());
                m_stage = Stage::done;
            }
            return;
        case Stage::done:
            m_timer.stop();
            return;
        }
    }

    void readCommand()
    {
        char buffer[64];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            m_input->setEnabled(false);
            return;
        }
        if (QByteArray(buffer, int(n)).contains("close")) {
            say("closing");
            m_window.close();
        }
    }

    QMainWindow& m_window;
    QString m_document;
    bool m_scan = false;
    Stage m_stage = Stage::dashboard;
    QTimer m_timer;
    QSocketNotifier* m_input = nullptr;
};

} // namespace

int main(int argc, char** argv)
{
    mirvanto::host::ensureOpenMpThreadLimit(argv);
    mirvanto::GuardedApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Trundix"));
    QApplication::setOrganizationDomain(QStringLiteral("trundix.com"));
    QApplication::setApplicationName(QStringLiteral("Mirvanto"));
    QApplication::setDesktopFileName(QStringLiteral("com.trundix.mirvanto"));
    QApplication::setQuitOnLastWindowClosed(true);

    mirvanto::host::MainWindow window;
    toolkit::PluginRegistry registry;
    mirvanto::host::VisionOcrPlugin::registerWith(registry.registrarFor(QStringLiteral("VisionOcrPlugin")));

    Hand hand(window, qEnvironmentVariable("MIRVANTO_PROBE_DOCUMENT"),
              !qEnvironmentVariableIsEmpty("MIRVANTO_PROBE_SCAN"));
    return mirvanto::appMain(window);
}
