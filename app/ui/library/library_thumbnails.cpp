#include "app/ui/library/library_thumbnails.h"

#include "app/library/library_service.h"
#include "toolkit/background_work.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>

#include <deque>
#include <mutex>

namespace mirvanto {

namespace {

// Thumbnails the library writes are a few kilobytes; a larger file there is
// not one of them.
constexpr qint64 kMaxThumbnailBytes = qint64(8) << 20;

// One thread: a thumbnail takes about a millisecond to read, and the rows
// in view are few.
QThreadPool& thumbnailReader()
{
    static QThreadPool* pool = [] {
        auto* reader = new QThreadPool;
        reader->setMaxThreadCount(1);
        // Never destroyed; at quit the thumbnail in hand is waited for.
        toolkit::BackgroundWork::addPool(reader);
        return reader;
    }();
    return *pool;
}

} // namespace

// Shared by the cache (UI thread) and the reader; lives as long as either.
struct LibraryThumbnails::Queue {
    struct Request {
        QString key;
        QString root;
        QString relative;
    };
    std::mutex mutex;
    std::deque<Request> waiting; // newest first
    QSet<QString> pending; // waiting or being read
    bool reading = false;
    QSize pixels;
    // Cleared by the cache's destructor, under the mutex: a result is
    // posted only while the cache exists.
    QPointer<LibraryThumbnails> owner;

    void readAll()
    {
        for (;;) {
            Request next;
            {
                std::lock_guard lock(mutex);
                if (waiting.empty() || !owner) {
                    reading = false;
                    return;
                }
                next = std::move(waiting.front());
                waiting.pop_front();
            }
            const QImage image = LibraryThumbnails::readScaled(next.root, next.relative, pixels);
            std::lock_guard lock(mutex);
            pending.remove(next.key);
            if (!owner)
                continue;
            QMetaObject::invokeMethod(
                owner.data(),
                [target = owner, key = next.key, image] {
                    if (target)
                        target->deliver(key, image);
                },
                Qt::QueuedConnection);
        }
    }
};

LibraryThumbnails::LibraryThumbnails(QSize size, qreal dpr, QObject* parent)
    : QObject(parent)
    , m_size(size)
    , m_dpr(dpr > 0 ? dpr : 1)
    , m_cache(kMaxCachedThumbnails)
    , m_queue(std::make_shared<Queue>())
{
    m_queue->pixels = (QSizeF(m_size) * m_dpr).toSize();
    m_queue->owner = this;
}

LibraryThumbnails::~LibraryThumbnails()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->owner = nullptr;
    m_queue->waiting.clear();
}

LibraryThumbnails::State LibraryThumbnails::lookup(const QString& key, const QString& rootPath,
                                                   const QString& relativePath, QImage* image)
{
    if (rootPath.isEmpty() || relativePath.isEmpty())
        return State::placeholder;
    if (const QImage* cached = m_cache.object(key)) {
        if (cached->isNull())
            return State::placeholder;
        if (image)
            *image = *cached;
        return State::image;
    }
    bool startReader = false;
    {
        std::lock_guard lock(m_queue->mutex);
        if (!m_queue->pending.contains(key)) {
            m_queue->pending.insert(key);
            m_queue->waiting.push_front(Queue::Request{key, rootPath, relativePath});
            while (int(m_queue->waiting.size()) > kMaxQueued) {
                m_queue->pending.remove(m_queue->waiting.back().key);
                m_queue->waiting.pop_back();
            }
            startReader = !m_queue->reading;
            m_queue->reading = true;
        }
    }
    if (startReader)
        thumbnailReader().start([queue = m_queue] { queue->readAll(); });
    return State::loading;
}

void LibraryThumbnails::deliver(const QString& key, const QImage& image)
{
    QImage* kept = new QImage(image);
    kept->setDevicePixelRatio(m_dpr);
    m_cache.insert(key, kept);
    emit ready(key);
}

QImage LibraryThumbnails::readScaled(const QString& rootPath, const QString& relativePath, QSize pixels)
{
    QBuffer bytes;
    try {
        const std::unique_ptr<QFile> file = LibraryService::openStoredFile(rootPath, relativePath);
        if (!file || file->size() > kMaxThumbnailBytes)
            return {};
        bytes.setData(file->read(kMaxThumbnailBytes));
    } catch (const std::exception&) {
        return {}; // a link, no regular file, a path outside the library
    }
    bytes.open(QIODevice::ReadOnly);
    QImageReader reader(&bytes);
    // As the viewer and recognition read images: as stored.
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty() || pixels.isEmpty())
        return {};
    // Decoded straight at the size that fills the area (aspect kept), then
    // the overhang cut off on both sides.
    const QSize filled = stored.scaled(pixels, Qt::KeepAspectRatioByExpanding);
    reader.setScaledSize(filled);
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    const QRect crop((image.width() - pixels.width()) / 2, (image.height() - pixels.height()) / 2, pixels.width(),
                     pixels.height());
    return image.copy(crop).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace mirvanto
