#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSet>
#include <QString>

#include <stdexcept>

namespace mirvanto {

class TempFileError : public std::runtime_error {
public:
    explicit TempFileError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// The application's temporary files: page images, import copies, review
// images. They live in one private folder (mode 0700, owned by the user:
// $XDG_RUNTIME_DIR/mirvanto, else <cache>/tmp), each created exclusively with
// mode 0600 under the name <prefix><milliseconds since the epoch><suffix>.
// Every file made here is tracked until its owner removes it; what is still
// tracked when the application quits is removed then.
class TempFiles final {
public:
    // The private folder, created (or its mode repaired) on first use.
    // Throws TempFileError when it cannot be made private.
    static QString directory();

    // Writes `content` to a new file <prefix><ms><suffix> in the private
    // folder and returns its path. The name is made from the current time;
    // when a file of that name exists already (two names in the same
    // millisecond) the next millisecond is tried, so names never collide and
    // keep their form. Throws TempFileError when the file cannot be written;
    // nothing is left behind then.
    static QString createExclusive(const QString& prefix, const QString& suffix, const QByteArray& content);

    // Deletes a file made by createExclusive and stops tracking it. Returns
    // false (and says why in `error`) when the file exists but could not be
    // deleted; a file that is already gone counts as removed.
    static bool remove(const QString& path, QString* error = nullptr);

    // Deletes every tracked file; connected to the application's quit.
    static void removeAll();

    static bool isTracked(const QString& path);

private:
    static TempFiles& self();
    static void ensureQuitHook();

    QMutex m_mutex;
    QSet<QString> m_tracked;
    QString m_directory;
    bool m_quitHookInstalled = false;
};

} // namespace mirvanto
