#include "host/ocr/vision_ocr_plugin.h"

#include "host/ocr/recognition_reply.h"
#include "host/ocr/tesseract_recognizer.h"

#include <QImageReader>
#include <QPainter>
#include <QThreadPool>

#include <atomic>
#include <mutex>

namespace mirvanto::host {

namespace {

// One worker thread per pass. Threads never expire, so each keeps its
// Tesseract engine loaded for the next image; the two pools let the passes
// of one call run side by side without one ever waiting on the other.
QThreadPool& poolFor(RecognitionPass pass)
{
    auto make = [] {
        auto* pool = new QThreadPool;
        pool->setMaxThreadCount(1);
        pool->setExpiryTimeout(-1);
        return pool;
    };
    static QThreadPool* corrected = make();
    static QThreadPool* literal = make();
    return pass == RecognitionPass::Corrected ? *corrected : *literal;
}

// Everything one call shares between its two passes. The pass that finishes
// last merges the results and sends the one reply.
struct RecognitionJob {
    RecognitionJob(QImage stored, toolkit::MethodResult r)
        : image(std::move(stored))
        , result(std::move(r))
    {
    }

    const QImage& grey()
    {
        std::call_once(greyOnce, [this] {
            if (image.format() == QImage::Format_Grayscale8) {
                greyImage = image;
            } else if (image.hasAlphaChannel()) {
                // Transparent pixels are paper, not ink.
                QImage flat(image.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter(&flat).drawImage(0, 0, image);
                greyImage = flat.convertToFormat(QImage::Format_Grayscale8);
            } else {
                greyImage = image.convertToFormat(QImage::Format_Grayscale8);
            }
            greyImage.setDotsPerMeterX(image.dotsPerMeterX());
            greyImage.setDotsPerMeterY(image.dotsPerMeterY());
            image = QImage();
        });
        return greyImage;
    }

    void run(RecognitionPass pass)
    {
        QList<TextObservation>& slot = pass == RecognitionPass::Corrected ? corrected : literal;
        try {
            const QImage& g = grey();
            if (g.isNull())
                fail(QStringLiteral("Not enough memory to prepare the image for text recognition"));
            else
                slot = recognizeText(g, pass);
        } catch (const std::bad_alloc&) {
            fail(QStringLiteral("Not enough memory for text recognition"));
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
        } catch (...) {
            fail(QStringLiteral("Text recognition failed"));
        }
        if (remaining.fetch_sub(1) == 1)
            finish();
    }

    void fail(const QString& message)
    {
        std::lock_guard lock(errorMutex);
        if (error.isEmpty())
            error = message;
    }

    void finish()
    {
        // Both passes are done; nothing else touches the job now.
        if (!error.isEmpty()) {
            result.error(QString::fromLatin1(kHandlerErrorCode), error);
            return;
        }
        try {
            const double w = greyImage.width();
            const double h = greyImage.height();
            greyImage = QImage();
            result.success(buildRecognitionReply(mergePasses(corrected, literal), w, h));
        } catch (const std::exception& e) {
            result.error(QString::fromLatin1(kHandlerErrorCode), QString::fromUtf8(e.what()));
        }
    }

    QImage image;
    QImage greyImage;
    std::once_flag greyOnce;
    toolkit::MethodResult result;
    QList<TextObservation> corrected;
    QList<TextObservation> literal;
    std::atomic<int> remaining{2};
    std::mutex errorMutex;
    QString error;
};

} // namespace

void VisionOcrPlugin::registerWith(toolkit::ChannelRegistry* registrar)
{
    if (!registrar)
        return;
    silenceRecognizer();
    registrar->setMethodCallHandler(QString::fromLatin1(kVisionOcrChannel), &VisionOcrPlugin::handle);
}

void VisionOcrPlugin::handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result)
{
    if (call.method != QLatin1String(kExtractTextMethod)) {
        result.notImplemented();
        return;
    }
    const QVariant& args = call.arguments;
    const QVariant path = args.typeId() == QMetaType::QVariantMap ? args.toMap().value(QString::fromLatin1(kImagePathKey))
                                                                  : QVariant();
    if (path.typeId() != QMetaType::QString) {
        result.error(QString::fromLatin1(kInvalidArgsCode), QString::fromLatin1(kInvalidArgsMessage));
        return;
    }
    extractText(path.toString(), result);
}

void VisionOcrPlugin::extractText(const QString& imagePath, const toolkit::MethodResult& result)
{
    const QString loadError = QString::fromLatin1(kImageLoadMessagePrefix) + imagePath;
    if (imagePath.isEmpty()) {
        result.error(QString::fromLatin1(kImageLoadCode), loadError);
        return;
    }
    QImageReader::setAllocationLimit(kImageAllocationLimitMb);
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
    auto tooLarge = [](QSize s) {
        return s.width() > kMaxRecognizableSide || s.height() > kMaxRecognizableSide;
    };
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

    auto job = std::make_shared<RecognitionJob>(std::move(image), result);
    for (const RecognitionPass pass : {RecognitionPass::Corrected, RecognitionPass::Literal})
        poolFor(pass).start([job, pass] { job->run(pass); });
}

} // namespace mirvanto::host
