#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>

namespace mirvanto {

// The thumbnails of the library list's rows, read and scaled on a worker
// thread when a row first needs one, and kept in a cache of bounded size: a
// list of thousands of documents reads only the thumbnails of the rows that
// are painted, and holds at most kMaxCachedThumbnails of them.
class LibraryThumbnails final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryThumbnails)
public:
    // Enough for several screens of rows at any window height.
    static constexpr int kMaxCachedThumbnails = 400;
    // Requests not yet started beyond this many are dropped, oldest first: a
    // fast scroll past thousands of rows does not leave the worker reading
    // thumbnails of rows long gone. A row still in view asks again when it
    // is painted.
    static constexpr int kMaxQueued = 64;

    enum class State { loading, image, placeholder };

    // `size` in device-independent pixels; images are made for `dpr`.
    LibraryThumbnails(QSize size, qreal dpr, QObject* parent = nullptr);
    ~LibraryThumbnails() override;

    // The thumbnail stored at `relativePath` in the library at `rootPath`,
    // cropped to fill `size`, in `image` when it is in the cache. `key` names
    // this version of the file (a new key after the file is made again).
    // Starts reading it when it is neither cached nor on its way. An empty
    // path is the placeholder.
    State lookup(const QString& key, const QString& rootPath, const QString& relativePath, QImage* image = nullptr);

    // How many thumbnails (or placeholders) the cache holds now.
    int cachedCount() const { return int(m_cache.count()); }

    // Reads the stored JPEG as the library reads its files (no link
    // followed), scaled and cropped to fill `pixels` (the device pixels of
    // the thumbnail area). Null when the file is missing, is no image or is
    // not a regular file of the library. Thread-safe.
    static QImage readScaled(const QString& rootPath, const QString& relativePath, QSize pixels);

signals:
    // `key` was read: painting it now gives its image or the placeholder.
    void ready(const QString& key);

private:
    struct Queue;
    void deliver(const QString& key, const QImage& image);

    QSize m_size;
    qreal m_dpr = 1;
    // A null image is a read that gave none (the placeholder).
    QCache<QString, QImage> m_cache;
    std::shared_ptr<Queue> m_queue;
};

} // namespace mirvanto
