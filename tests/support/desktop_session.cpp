#include "support/desktop_session.h"

#include "support/child_process.h"
#include "support/ui_harness.h"

#include <QFileInfo>
#include <QStandardPaths>

namespace mirvanto::test {

namespace {

constexpr int kStartMs = 30000;
constexpr auto kListenerScript = MIRVANTO_SOURCE_DIR "/tests/support/atspi_listener.py";
constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr auto kPackages = "scripts/install-deps.sh installs it";

// Debian's own interpreter, which has the GObject bindings; a python3 of a
// version manager earlier on the PATH has not.
QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(system) ? system : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The first line `process` writes, without its line feed; empty when it
// ends or stays silent.
QString firstLine(QProcess& process, int timeoutMs)
{
    ui::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeoutMs);
    return process.canReadLine() ? QString::fromUtf8(process.readLine()).trimmed() : QString();
}

// Whether `process` writes the line `expected` (among others) before it ends.
bool saysLine(QProcess& process, const QString& expected, QString* said, int timeoutMs)
{
    bool found = false;
    ui::waitUntil(
        [&] {
            while (!found && process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                found = line == expected;
                if (!found)
                    *said += line + QLatin1Char('\n');
            }
            return found || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

} // namespace

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession() { stopAll(); }

bool DesktopSession::startHelper(QProcess& process, const QString& program, const QStringList& args,
                                 const QString& what)
{
    if (program.isEmpty()) {
        m_whyNot = QStringLiteral("%1 is not installed (%2)").arg(what, QLatin1String(kPackages));
        return false;
    }
    process.setProcessEnvironment(m_env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    startWithDefaultSignals(process);
    process.start(program, args);
    if (!process.waitForStarted(kStartMs)) {
        m_whyNot = QStringLiteral("%1 did not start: %2").arg(what, process.errorString());
        return false;
    }
    return true;
}

bool DesktopSession::start()
{
    m_runtime = std::make_unique<QTemporaryDir>(shortFolderTemplate());
    if (!m_runtime->isValid()) {
        m_whyNot = QStringLiteral("no private runtime folder");
        return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    // The session's own runtime folder: the accessibility bus puts its socket there.
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // The X server picks a free display and says its number once it takes
    // connections.
    if (!startHelper(m_xvfb, QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                     QStringLiteral("Xvfb")))
        return false;
    bool isNumber = false;
    const QString display = firstLine(m_xvfb, kStartMs);
    display.toInt(&isNumber);
    if (!isNumber) {
        m_whyNot = QStringLiteral("Xvfb gave no display: %1").arg(QString::fromUtf8(m_xvfb.readAllStandardError()));
        return false;
    }
    m_display = QLatin1Char(':') + display;
    m_env.insert(QStringLiteral("DISPLAY"), m_display);

    // The session bus starts the accessibility bus when it is first asked for it.
    if (!QFileInfo::exists(QLatin1String(kBusLauncher))) {
        m_whyNot = QStringLiteral("at-spi2-core is not installed (%1)").arg(QLatin1String(kPackages));
        return false;
    }
    if (!startHelper(m_dbus, QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")},
                     QStringLiteral("dbus-daemon")))
        return false;
    m_bus = firstLine(m_dbus, kStartMs);
    if (m_bus.isEmpty()) {
        m_whyNot =
            QStringLiteral("the session bus gave no address: %1").arg(QString::fromUtf8(m_dbus.readAllStandardError()));
        return false;
    }
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);

    // A window manager: it gives the keyboard to a window that opens and
    // back to the window under a dialog that closes, as a user's desktop does.
    if (!startHelper(m_wm, QStandardPaths::findExecutable(QStringLiteral("openbox")),
                     {QStringLiteral("--sm-disable"), QStringLiteral("--startup"), QStringLiteral("echo managing")},
                     QStringLiteral("openbox")))
        return false;
    QString said;
    if (!saysLine(m_wm, QStringLiteral("managing"), &said, kStartMs)) {
        m_whyNot = QStringLiteral("openbox did not take the display: %1%2")
                       .arg(said, QString::fromUtf8(m_wm.readAllStandardError()));
        return false;
    }

    if (!startHelper(m_listener, python(), {QString::fromLatin1(kListenerScript)},
                     QStringLiteral("python3 (with python3-gi and gir1.2-atspi-2.0)")))
        return false;
    if (!saysLine(m_listener, QStringLiteral("ready"), &said, kStartMs)) {
        m_whyNot = QStringLiteral("the accessibility listener did not start (python3-gi, gir1.2-atspi-2.0; %1): %2%3")
                       .arg(QLatin1String(kPackages), said, QString::fromUtf8(m_listener.readAllStandardError()));
        return false;
    }
    QObject::connect(&m_listener, &QProcess::readyReadStandardOutput, &m_listener, [this] { readListener(); });
    readListener();
    return true;
}

QProcessEnvironment DesktopSession::environment(QProcessEnvironment base) const
{
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

void DesktopSession::readListener()
{
    m_pending += m_listener.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QStringList fields = QString::fromUtf8(m_pending.left(end)).split(QLatin1Char('\t'));
        m_pending.remove(0, end + 1);
        if (fields.value(0) == QLatin1String("event") && fields.size() >= 5)
            m_events.append({fields.at(1), fields.at(2), fields.at(3), fields.at(4).toInt()});
        else if (!fields.value(0).isEmpty())
            m_answers.append(fields.join(QLatin1Char(' ')));
    }
}

int DesktopSession::waitForEvent(const std::function<bool(const AccessibleEvent&)>& matches, qsizetype from,
                                 int timeoutMs)
{
    int found = -1;
    ui::waitUntil(
        [&] {
            for (qsizetype i = std::max<qsizetype>(from, 0); i < m_events.size(); ++i) {
                if (matches(m_events.at(i))) {
                    found = int(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QString DesktopSession::eventLog() const
{
    QStringList lines;
    for (const AccessibleEvent& e : m_events)
        lines << QStringLiteral("%1 [%2] '%3' %4").arg(e.type, e.role, e.name).arg(e.detail);
    return lines.join(QLatin1Char('\n'));
}

bool DesktopSession::command(const QString& line)
{
    if (m_listener.state() != QProcess::Running)
        return false;
    const qsizetype before = m_answers.size();
    m_listener.write(line.toUtf8() + '\n');
    if (!ui::waitUntil([&] { return m_answers.size() > before; }, kStartMs))
        return false;
    return m_answers.at(before) == QLatin1String("ok");
}

bool DesktopSession::key(unsigned keysym) { return command(QStringLiteral("key %1").arg(keysym, 0, 16)); }

bool DesktopSession::type(const QString& text) { return command(QStringLiteral("type ") + text); }

bool DesktopSession::action(const QString& role, const QString& name, const QString& action)
{
    return command(QStringLiteral("action %1\t%2\t%3").arg(role, name, action));
}

void DesktopSession::stopAll()
{
    // The listener and the window manager go before the buses and the display they use.
    for (QProcess* p : {&m_listener, &m_wm, &m_dbus, &m_xvfb}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
}

} // namespace mirvanto::test
