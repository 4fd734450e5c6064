/*
 * Runs a throwaway X desktop for tests as four child processes: a virtual X server, a session
 * D-Bus, openbox and a Python accessibility listener, each given the environment start() builds
 * up. Each helper announces readiness by a line on standard output, and start() waits for that
 * line before launching the next, because later helpers need the display or bus announced earlier.
 * Once running, the listener's output is parsed into events and command answers, and commands are
 * written one line at a time. A private xcb connection reads window geometry and pixels straight
 * from the server.
 */
#include "support/desktop_session.h"

#include "support/child_process.h"
#include "support/ui_harness.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace mirvanto::test {

namespace {

// Bounds each helper's start, its readiness line and the wait for each listener answer.
constexpr int kStartMs = 30000;
constexpr auto kListenerScript = MIRVANTO_SOURCE_DIR "/tests/support/atspi_listener.py";
constexpr auto kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr auto kPackages = "scripts/install-deps.sh installs it";

// Debian's own interpreter, which has the GObject bindings; a python3 of a
// version manager earlier on the PATH has not.
QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    // If /usr/bin/python3 is absent and PATH has no python3 either, the result is empty, which
    // startHelper reports as not installed.
    return QFileInfo::exists(system) ? system : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The first line `process` writes, without its line feed; empty when it
// ends or stays silent.
QString firstLine(QProcess& process, int timeoutMs)
{
    // The wait ends early once a whole line is buffered or the process has ended. On a timeout, an
    // exit, or a partial line with no feed, the result is empty.
    ui::waitUntil([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, timeoutMs);
    return process.canReadLine() ? QString::fromUtf8(process.readLine()).trimmed() : QString();
}

// Whether `process` writes the line `expected` (among others) before it ends.
bool saysLine(QProcess& process, const QString& expected, QString* said, int timeoutMs)
{
    bool found = false;
    ui::waitUntil(
        [&] {
            // Reading stops at the expected line, so whatever follows stays buffered for the next
            // reader; each other line read is kept in `said` for the failure message.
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

// A connection of the test's own to the session's X server, to see the
// windows as the server has them (not as the application believes).
class XConnection {
public:
    explicit XConnection(const QString& display)
        : m_c(xcb_connect(display.toLatin1().constData(), &m_screenNumber))
    {
        // On a failed connection m_screen stays null, so ok() is false, and root() and size() must
        // not be called.
        if (xcb_connection_has_error(m_c) != 0)
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        // Steps to the screen number xcb_connect parsed from the display name; if fewer screens
        // exist, m_screen stays null.
        for (int i = 0; i < m_screenNumber && it.rem > 0; ++i)
            xcb_screen_next(&it);
        if (it.rem > 0)
            m_screen = it.data;
    }
    ~XConnection() { xcb_disconnect(m_c); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool ok() const { return m_screen != nullptr; }
    xcb_connection_t* c() const { return m_c; }
    xcb_window_t root() const { return m_screen->root; }
    QSize size() const { return {m_screen->width_in_pixels, m_screen->height_in_pixels}; }

    xcb_atom_t atom(const char* name) const
    {
        // only_if_exists is 1, so a name the server does not know yields XCB_ATOM_NONE rather than
        // a new atom.
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 1, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        // Asks for up to 1<<16 units of 32 bits from offset 0, without deleting the property. A
        // failed request, or a property of another type, gives an empty array.
        xcb_get_property_reply_t* reply =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, name, type, 0, 1 << 16), nullptr);
        QByteArray value;
        if (reply) {
            value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            std::free(reply);
        }
        return value;
    }

    xcb_window_t parentOf(xcb_window_t window) const
    {
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
        const xcb_window_t parent = reply ? reply->parent : xcb_window_t(XCB_WINDOW_NONE);
        std::free(reply);
        return parent;
    }

    // The window's rectangle in root coordinates, its border included.
    std::optional<QRect> rectOf(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        xcb_translate_coordinates_reply_t* t =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, root(), 0, 0), nullptr);
        std::optional<QRect> r;
        if (g && t) {
            const int border = g->border_width;
            // The translated origin lies inside the border, so the border is taken off the
            // position and added twice to each side. A window at (100, 50) with border 2 and size
            // 300 by 200 gives (98, 48, 304, 204).
            r = QRect(t->dst_x - border, t->dst_y - border, g->width + 2 * border, g->height + 2 * border);
        }
        std::free(g);
        std::free(t);
        return r;
    }

private:
    int m_screenNumber = 0;
    xcb_connection_t* m_c;
    xcb_screen_t* m_screen = nullptr;
};

} // namespace

DesktopSession::DesktopSession() = default;

DesktopSession::~DesktopSession() { stopAll(); }

bool DesktopSession::startHelper(QProcess& process, const QString& program, const QStringList& args,
                                 const QString& what)
{
    // findExecutable returns an empty string for a program it cannot find.
    if (program.isEmpty()) {
        m_whyNot = QStringLiteral("%1 is not installed (%2)").arg(what, QLatin1String(kPackages));
        return false;
    }
    process.setProcessEnvironment(m_env);
    // Standard output carries the readiness line each caller waits for; standard error stays apart
    // for failure messages.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The children's signal dispositions then do not depend on how the test run was launched, so
    // the terminate() in stopAll reaches them.
    startWithDefaultSignals(process);
    process.start(program, args);
    if (!process.waitForStarted(kStartMs)) {
        m_whyNot = QStringLiteral("%1 did not start: %2").arg(what, process.errorString());
        return false;
    }
    return true;
}

bool DesktopSession::start(QSize screen)
{
    // The accessibility bus puts its socket in this folder, and socket paths are short, hence
    // /tmp. The folder is removed when m_runtime is destroyed.
    m_runtime = std::make_unique<QTemporaryDir>(shortFolderTemplate());
    if (!m_runtime->isValid()) {
        m_whyNot = QStringLiteral("no private runtime folder");
        return false;
    }
    m_env = QProcessEnvironment::systemEnvironment();
    // The session's own runtime folder: the accessibility bus puts its socket there.
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    // Keeps the helpers off the caller's own session bus and Wayland display until this desktop
    // supplies its own.
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    // The X server picks a free display and says its number once it takes
    // connections.
    if (!startHelper(m_xvfb, QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                     QStringLiteral("Xvfb")))
        return false;
    // -displayfd 1 makes Xvfb write its display number to standard output, so "1" becomes DISPLAY
    // ":1". Anything not a number, including the empty result of a timeout, fails the start.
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
    // --print-address=1 puts the bus address on standard output as its first line. --nofork keeps
    // the daemon itself as this QProcess, so stopAll can end it.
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
    // openbox runs the --startup command once it manages the display, so the "managing" line marks
    // it ready.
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
    // The direct call parses lines already buffered behind "ready", which saysLine left unread and
    // whose readyRead may already have fired.
    QObject::connect(&m_listener, &QProcess::readyReadStandardOutput, &m_listener, [this] { readListener(); });
    readListener();
    return true;
}

QProcessEnvironment DesktopSession::environment(QProcessEnvironment base) const
{
    // QT_QPA_PLATFORM puts the application on this X display even when the caller runs under
    // Wayland.
    base.insert(QStringLiteral("DISPLAY"), m_display);
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus);
    base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    base.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return base;
}

void DesktopSession::readListener()
{
    // m_pending holds a partial last line until a later read brings its feed.
    m_pending += m_listener.readAllStandardOutput();
    qsizetype end = 0;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QStringList fields = QString::fromUtf8(m_pending.left(end)).split(QLatin1Char('\t'));
        m_pending.remove(0, end + 1);
        // Fields are tab-separated. "event" followed by type, role, name and detail becomes an
        // AccessibleEvent. Any other line with a non-empty first field is a command answer, with
        // its tabs turned into spaces. Empty lines are dropped.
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
            // Each poll rescans from `from`, clamped to 0, over events readListener appended
            // meanwhile, and keeps the first match's index. The result is -1 after the timeout.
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

bool DesktopSession::command(const QString& line, QString* answer)
{
    if (m_listener.state() != QProcess::Running)
        return false;
    // The answer taken is the first one appended after this write, so commands must go one at a
    // time, each awaiting its answer.
    const qsizetype before = m_answers.size();
    m_listener.write(line.toUtf8() + '\n');
    if (!ui::waitUntil([&] { return m_answers.size() > before; }, kStartMs))
        return false;
    const QString said = m_answers.at(before);
    if (answer)
        *answer = said;
    // Succeeds only on an answer of exactly "ok" or one starting "ok ". A stopped listener or a
    // timeout also gives false, and `answer` is set only when an answer came.
    return said == QLatin1String("ok") || said.startsWith(QLatin1String("ok "));
}

// The keysym goes as hexadecimal without a prefix: 0xff09 is sent as "key ff09".
bool DesktopSession::key(unsigned keysym) { return command(QStringLiteral("key %1").arg(keysym, 0, 16)); }

bool DesktopSession::type(const QString& text) { return command(QStringLiteral("type ") + text); }

bool DesktopSession::action(const QString& role, const QString& name, const QString& action)
{
    return command(QStringLiteral("action %1\t%2\t%3").arg(role, name, action));
}

std::optional<QRect> DesktopSession::extents(const QString& role, const QString& name)
{
    QString answer;
    if (!command(QStringLiteral("extents %1\t%2").arg(role, name), &answer))
        return std::nullopt;
    // Five space-separated fields are expected: a leading word, then x, y, width and height. For
    // example, "ok 10 20 300 40" gives QRect(10, 20, 300, 40).
    const QStringList f = answer.split(QLatin1Char(' '));
    if (f.size() != 5)
        return std::nullopt;
    return QRect(f.at(1).toInt(), f.at(2).toInt(), f.at(3).toInt(), f.at(4).toInt());
}

std::optional<DesktopSession::WindowPlace> DesktopSession::windowPlace(const QString& title) const
{
    const XConnection x(m_display);
    if (!x.ok())
        return std::nullopt;
    const xcb_atom_t clientList = x.atom("_NET_CLIENT_LIST");
    const xcb_atom_t wmName = x.atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    // The root's _NET_CLIENT_LIST is an array of window ids, and its byte length over the id size
    // is their count. The first client whose title matches exactly is used.
    const QByteArray clients = x.property(x.root(), clientList, XCB_ATOM_WINDOW);
    const auto* windows = reinterpret_cast<const xcb_window_t*>(clients.constData());
    for (qsizetype i = 0; i < clients.size() / qsizetype(sizeof(xcb_window_t)); ++i) {
        const xcb_window_t client = windows[i];
        if (QString::fromUtf8(x.property(client, wmName, utf8)) != title)
            continue;
        xcb_window_t outer = client;
        // Climbs until the next parent is the root, so `outer` is the frame the window manager
        // reparented the client into, or the client itself.
        for (xcb_window_t parent = x.parentOf(outer); parent != XCB_WINDOW_NONE && parent != x.root();
             parent = x.parentOf(outer))
            outer = parent;
        const std::optional<QRect> frame = x.rectOf(outer);
        std::optional<QRect> inner = x.rectOf(client);
        if (!frame || !inner)
            return std::nullopt;
        // The client's own border is part of what the frame holds, not of its area.
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x.c(), xcb_get_geometry(x.c(), client), nullptr);
        // Border 1 turns the 302 by 202 that rectOf gave into 300 by 200.
        if (g) {
            *inner = inner->marginsRemoved(QMargins(g->border_width, g->border_width, g->border_width, g->border_width));
            std::free(g);
        }
        return WindowPlace{*frame, *inner};
    }
    return std::nullopt;
}

QImage DesktopSession::screenshot() const
{
    const XConnection x(m_display);
    if (!x.ok())
        return {};
    const QSize size = x.size();
    // A Z_PIXMAP with all plane bits set fetches every bit of every pixel of the root window,
    // which is the whole screen.
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        x.c(),
        xcb_get_image(x.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), 0, 0, uint16_t(size.width()), uint16_t(size.height()),
                      ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image;
    const int length = xcb_get_image_data_length(reply);
    // Xvfb's 24-bit screen keeps 32 bits a pixel, the layout of RGB32.
    if (reply->depth == 24 && length >= size.width() * size.height() * 4) {
        // The stride comes from the data length: 1280 by 900 gives 4,608,000 bytes and a stride of
        // 5120. copy() detaches the image from the reply freed below; any other depth or shorter
        // data leaves the image null.
        const int stride = length / size.height();
        image = QImage(xcb_get_image_data(reply), size.width(), size.height(), stride, QImage::Format_RGB32).copy();
    }
    std::free(reply);
    return image;
}

void DesktopSession::stopAll()
{
    // The listener and the window manager go before the buses and the display they use.
    for (QProcess* p : {&m_listener, &m_wm, &m_dbus, &m_xvfb}) {
        // Each helper gets 10 seconds after SIGTERM before it is killed. m_runtime, declared
        // first, is destroyed after these processes, and its folder with it.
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
