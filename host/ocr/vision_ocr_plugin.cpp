#include "host/ocr/vision_ocr_plugin.h"

#include "host/ocr/recognition_reply.h"
#include "host/ocr/tesseract_recognizer.h"
#include "toolkit/background_work.h"

#include <QImageReader>
#include <QThreadPool>

namespace mirvanto::host {

namespace {

// Merges the two passes and sends the one reply, from the worker thread
// that ended last.
void reply(const PageRecognition& page, const toolkit::MethodResult& result)
{
    if (!page.error.isEmpty()) {
        result.error(QString::fromLatin1(kHandlerErrorCode), page.error);
        return;
    }
    try {
        result.success(
            buildRecognitionReply(mergePasses(page.corrected, page.literal), page.size.width(), page.size.height()));
    } catch (const std::exception& e) {
        result.error(QString::fromLatin1(kHandlerErrorCode), QString::fromUtf8(e.what()));
    }
}

// Decoding a 300-dpi colour page takes a few hundred milliseconds: it runs
// here, never on the thread that answers the channel (the UI thread). Two
// threads, so the next page is decoded while one waits on the disk; a
// decoded page then waits for the recognition threads, which are far slower.
QThreadPool& pageReaders()
{
    static QThreadPool* pool = [] {
        auto* readers = new QThreadPool;
        readers->setMaxThreadCount(2);
        // Never destroyed; at quit the pages it reads are waited for.
        toolkit::BackgroundWork::addPool(readers);
        return readers;
    }();
    return *pool;
}

// Reads the page as stored and hands it to the recognition pool, or sends
// the error reply. Runs on a page reader.
void readAndRecognize(const QString& imagePath, const toolkit::MethodResult& result, RecognitionPool& pool)
{
    const QString loadError = QString::fromLatin1(kImageLoadMessagePrefix) + imagePath;
    if (toolkit::BackgroundWork::quitting()) {
        result.error(QString::fromLatin1(kHandlerErrorCode),
                     QStringLiteral("Text recognition stopped: the application is quitting"));
        return;
    }
    QImageReader reader(imagePath);
    reader.setDecideFormatFromContent(true);
    // Read as stored: an orientation tag is not applied, so every box refers
    // to the stored pixel grid, the one the page canvas and export use.
    reader.setAutoTransform(false);
    if (!reader.canRead()) {
        result.error(QString::fromLatin1(kImageLoadCode), loadError);
        return;
    }
    const QSize declared = reader.size();
    auto tooLarge = [](QSize s) { return s.width() > kMaxRecognizableSide || s.height() > kMaxRecognizableSide; };
    const auto tooLargeMessage = [](QSize s) {
        return QStringLiteral("The image is too large for text recognition (%1 x %2 pixels; at most %3 per side)")
            .arg(s.width())
            .arg(s.height())
            .arg(kMaxRecognizableSide);
    };
    if (declared.isValid() && tooLarge(declared)) {
        result.error(QString::fromLatin1(kHandlerErrorCode), tooLargeMessage(declared));
        return;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        result.error(QString::fromLatin1(kImageLoadCode), loadError);
        return;
    }
    if (tooLarge(image.size())) {
        result.error(QString::fromLatin1(kHandlerErrorCode), tooLargeMessage(image.size()));
        return;
    }
    pool.recognize(std::move(image), [result](const PageRecognition& page) { reply(page, result); });
}

} // namespace

void VisionOcrPlugin::registerWith(toolkit::ChannelRegistry* registrar)
{
    registerWith(registrar, RecognitionPool::instance());
}

void VisionOcrPlugin::registerWith(toolkit::ChannelRegistry* registrar, RecognitionPool& pool)
{
    if (!registrar)
        return;
    silenceRecognizer();
    registrar->setMethodCallHandler(
        QString::fromLatin1(kVisionOcrChannel),
        [&pool](const toolkit::MethodCall& call, const toolkit::MethodResult& result) { handle(call, result, pool); });
}

void VisionOcrPlugin::handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result)
{
    handle(call, result, RecognitionPool::instance());
}

void VisionOcrPlugin::handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result,
                             RecognitionPool& pool)
{
    if (call.method != QLatin1String(kExtractTextMethod)) {
        result.notImplemented();
        return;
    }
    const QVariant& args = call.arguments;
    const QVariant path =
        args.typeId() == QMetaType::QVariantMap ? args.toMap().value(QString::fromLatin1(kImagePathKey)) : QVariant();
    if (path.typeId() != QMetaType::QString) {
        result.error(QString::fromLatin1(kInvalidArgsCode), QString::fromLatin1(kInvalidArgsMessage));
        return;
    }
    extractText(path.toString(), result, pool);
}

void VisionOcrPlugin::extractText(const QString& imagePath, const toolkit::MethodResult& result, RecognitionPool& pool)
{
    if (imagePath.isEmpty()) {
        result.error(QString::fromLatin1(kImageLoadCode), QString::fromLatin1(kImageLoadMessagePrefix));
        return;
    }
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
    pageReaders().start([imagePath, result, &pool] {
        try {
            readAndRecognize(imagePath, result, pool);
        } catch (const std::exception& e) {
            // Out of memory while decoding, say: still exactly one reply.
            result.error(QString::fromLatin1(kHandlerErrorCode), QString::fromUtf8(e.what()));
        }
    });
}

} // namespace mirvanto::host
