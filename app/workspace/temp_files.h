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
// images. They live in a private base folder (mode 0700, owned by the user:
// $XDG_RUNTIME_DIR/mirvanto, else <cache>/tmp), in a folder of this process
// inside it ("run-<pid>-<random>", mode 0700), each created exclusively with
// mode 0600 under the name <prefix><milliseconds since the epoch><suffix>.
// Beside each run folder lies "<run folder>.lock", locked (flock) for the
// life of its process, so another process can tell a live run from the
// leftovers of one that crashed or was killed.
// Every file made here is tracked until its owner removes it; what is still
// tracked when the application quits is removed then, with the run folder,
// once the workers that write here have stopped (a quit step of
// toolkit::BackgroundWork), and no file is made after that.
class TempFiles final {
public:
    // Makes the register now rather than on first use. An object made after
    // it is destroyed before it at process exit, so workers owned by such an
    // object never write into a register that is gone.
    static void makeRegister();

    // This process's folder (the application temporary directory), created
    // (or its mode repaired) on first use. Throws TempFileError when it
    // cannot be made private.
    static QString directory();

    // Start-up sweep: removes the run folders of processes that have ended
    // (their lock is free), with the page images and other "mirvanto_" files
    // they left, and "mirvanto_" files lying directly in the base folder.
    // Folders of live processes are kept. Never throws; returns the number of
    // files removed and logs one plain line when it removed any.
    static int removeLeftoversOfEndedProcesses();

    // Start-up sweep: removes the export's partial files (".export_" ...
    // ".pdf.part") left in `documentsDir` by an export that never finished.
    // A link at `documentsDir` itself is followed to a folder of this user;
    // links inside it are removed themselves, never followed. Never throws;
    // returns the number of files removed.
    static int removeStalePartialExports(const QString& documentsDir);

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

    // The end of the run, at quit once the workers have stopped: deletes
    // every tracked file and the run folder with all it holds (a file a
    // worker was still writing too), and its lock. Later calls of
    // createExclusive and directory throw.
    static void close();

    static bool isTracked(const QString& path);

private:
    static TempFiles& self();
    static void ensureQuitHook();
    // Takes the lock of this process's run and makes its folder; caller
    // holds m_mutex.
    void startRun();
    // Removes the run folder and its lock; at process exit.
    void endRun();

    QMutex m_mutex;
    QSet<QString> m_tracked;
    QString m_base;
    QString m_directory;
    QString m_runName;
    int m_lockFd = -1;
    bool m_quitHookInstalled = false;
    bool m_closed = false;
};

} // namespace mirvanto
