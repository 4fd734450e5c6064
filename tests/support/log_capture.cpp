/*
 * Installs a process-wide Qt message handler that appends each message to a mutex-guarded list for
 * as long as a LogCapture lives. The constructor clears the list and the destructor restores the
 * handler it replaced. Captures alive at the same time share one list.
 */
#include "log_capture.h"

#include <QMutex>

namespace mirvanto::test {

namespace {
QMutex g_mutex;
QStringList g_lines;
int g_active = 0;

void collect(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QMutexLocker lock(&g_mutex);
    g_lines.append(message);
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    ++g_active;
    // The handler is swapped under the lock so that a message logged during the swap waits until
    // the list has been cleared.
    m_previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture()
{
    // The previous handler comes back first, so nothing is appended once the capture is ending.
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_mutex);
    --g_active;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList LogCapture::matching(const QString& fragment) const { return lines().filter(fragment); }

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

} // namespace mirvanto::test
