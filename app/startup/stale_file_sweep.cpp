#include "app/startup/stale_file_sweep.h"

#include "app/workspace/export_service.h"
#include "app/workspace/temp_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mirvanto {

namespace {

struct SweepStopped {};

QString join(const QString& dir, const char* name) { return dir + QLatin1Char('/') + QLatin1String(name); }

void removeIfFile(const SweepEnvironment& env, const QString& path, QStringList& removed)
{
    if (!QFileInfo(path).isFile()) {
        return;
    }
    if (!env.remove(path)) {
        throw SweepStopped{};
    }
    removed << path;
}

std::optional<QString> environmentDir(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

} // namespace

SweepEnvironment defaultSweepEnvironment()
{
    SweepEnvironment env;
    env.systemTemp = QDir::tempPath();
    env.temp = environmentDir("TEMP");
    env.tmpdir = environmentDir("TMPDIR");
    env.appTempDir = [] { return TempFiles::directory(); };
    env.remove = [](const QString& path) { return QFile::remove(path); };
    // The files of processes that died (their run folders and page images)
    // and the partial files of exports that never finished.
    env.leftoverSweeps = {
        [] { TempFiles::removeLeftoversOfEndedProcesses(); },
        [] { TempFiles::removeStalePartialExports(ExportService::documentsDirectory()); },
    };
    return env;
}

QStringList sweepStaleFiles(const SweepEnvironment& env)
{
    QStringList removed;
    try {
        QStringList diagnosticDirs{env.systemTemp};
        if (env.temp) {
            diagnosticDirs << *env.temp;
        }
        if (env.tmpdir) {
            diagnosticDirs << *env.tmpdir;
        }
        for (const QString& dir : diagnosticDirs) {
            removeIfFile(env, join(dir, kDiagnosticFileName), removed);
        }
        removeIfFile(env, join(QString::fromLatin1(kFixedTempDir), kDiagnosticFileName), removed);

        QStringList spanDirs{env.appTempDir(), env.systemTemp};
        if (env.temp) {
            spanDirs << *env.temp;
        }
        if (env.tmpdir) {
            spanDirs << *env.tmpdir;
        }
        spanDirs << QString::fromLatin1(kFixedTempDir);
        for (const QString& dir : spanDirs) {
            for (const char* name : {kSpansFileName, kSpanTallyFileName}) {
                removeIfFile(env, join(dir, name), removed);
            }
        }

        const QDir appDir(env.appTempDir());
        const QStringList names = appDir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        for (const QString& name : names) {
            if (name.startsWith(QLatin1String(kPageImagePrefix), Qt::CaseSensitive)
                && name.endsWith(QLatin1String(kPageImageSuffix), Qt::CaseSensitive)) {
                removeIfFile(env, appDir.filePath(name), removed);
            }
        }
    } catch (...) {
        // Whatever is left is swept on the next start.
    }
    // Each sweep of another owner is a step of its own: a stale file that
    // cannot be deleted (another user's in /tmp) must not keep the run
    // folders of dead processes on disk start after start.
    for (const auto& sweep : env.leftoverSweeps) {
        try {
            if (sweep) {
                sweep();
            }
        } catch (...) {
            // Tried again on the next start.
        }
    }
    return removed;
}

} // namespace mirvanto
