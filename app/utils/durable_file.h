#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

class QFile;

namespace mirvanto {

// A durable write failed; the text carries the system's own error.
class DurableFileError : public std::runtime_error {
public:
    explicit DurableFileError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Files that must survive a crash or a power loss are written beside their
// target, flushed to the disk, renamed over the target, and then the folder
// is flushed too, so after a reboot the target holds either its previous or
// its new complete content. Every file made here has mode 0600, and none is
// ever created or written through a symbolic link.
namespace durable {

// Flushes the data of an open file to the disk.
void syncFile(int fd, const QString& what);

// Flushes a folder, which makes a rename inside it durable.
void syncFolder(const QString& dir);

// Flushes, syncs and closes `partial` (an open file beside `target`), renames
// it over `target` and syncs the folder. The partial file is left for the
// caller to remove when this throws.
void commitPartialFile(QFile& partial, const QString& target);

// Writes `bytes` to <name>.tmp inside the open folder `dirFd`, syncs it,
// renames it over `name` and syncs the folder. A link at either name is
// replaced, never followed.
void writeAt(int dirFd, const QString& name, const QByteArray& bytes);

// The same, with the bytes of the file at `sourcePath` (a file outside the
// folder, read in pieces so a large PDF is never held whole in memory).
void copyAt(int dirFd, const QString& name, const QString& sourcePath);

// Opens <name>.tmp inside `dirFd` exclusively with mode 0600 (after removing
// a leftover of that name) and returns its descriptor; finishAt renames it
// over `name`. For writers that stream into the file themselves.
int createPartialAt(int dirFd, const QString& name);
void finishAt(int dirFd, int partialFd, const QString& name);
// Closes and removes a partial file after a failure; never throws.
void abandonAt(int dirFd, int partialFd, const QString& name) noexcept;

// writeAt for a path: its folder is opened without following a link.
void writeFile(const QString& target, const QByteArray& bytes);

// The suffix of the partial files made above.
inline constexpr auto kPartialSuffix = ".tmp";

} // namespace durable

} // namespace mirvanto
