#pragma once

#include "app/workspace/ocr_result.h"

#include <QCoroTask>

#include <stdexcept>

namespace mirvanto {

inline constexpr auto kVisionOcrChannelName = "com.trundix.mirvanto/vision_ocr";
inline constexpr auto kExtractTextMethod = "extractText";

// Failure of the recognition client itself; its text is the bare message.
class OcrException : public std::runtime_error {
public:
    explicit OcrException(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The reply did not have the shape the host promises.
class OcrReplyFormatException : public std::runtime_error {
public:
    explicit OcrReplyFormatException(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
};

// Client of the host's text-recognition channel. Error replies of the host
// arrive as toolkit::PlatformException, a missing handler as
// toolkit::MissingPluginException, both passed through unchanged.
class VisionOcrChannel {
public:
    QCoro::Task<OcrResult> extractText(QString imagePath) const;

    // Reads a reply value into an OcrResult (the parsing half of extractText).
    static OcrResult parseReply(const QVariant& reply);
};

class OcrService {
public:
    explicit OcrService(VisionOcrChannel channel = {})
        : channel(channel)
    {
    }
    QCoro::Task<OcrResult> extractText(const QString& imagePath) const { return channel.extractText(imagePath); }

    VisionOcrChannel channel;
};

} // namespace mirvanto
