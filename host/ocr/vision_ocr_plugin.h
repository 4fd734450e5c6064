#pragma once

#include "host/ocr/recognition_pool.h"
#include "toolkit/method_channel.h"

namespace mirvanto::host {

inline constexpr auto kVisionOcrChannel = "com.trundix.mirvanto/vision_ocr";
inline constexpr auto kExtractTextMethod = "extractText";
inline constexpr auto kImagePathKey = "imagePath";

inline constexpr auto kInvalidArgsCode = "INVALID_ARGS";
inline constexpr auto kInvalidArgsMessage = "imagePath required";
inline constexpr auto kImageLoadCode = "IMAGE_LOAD";
inline constexpr auto kImageLoadMessagePrefix = "Failed to load image at ";
inline constexpr auto kHandlerErrorCode = "HANDLER_ERROR";

// Qt refuses to decode images above its allocation limit (128 MB by
// default); a 600-dpi Letter scan is about 135 MB decoded.
inline constexpr int kImageAllocationLimitMb = 1024;

// Answers the text-recognition channel: "extractText" with {"imagePath"}
// recognises the image at that path twice with Tesseract (with and without
// language correction, at once, each pass on threads of its own, split into
// regions where the machine's cores allow), merges the two passes and
// replies with the page's full text, lines and words. The image
// is read as stored: no orientation tag is applied, so boxes refer to the
// stored pixel grid. The plugin keeps no state between calls.
class VisionOcrPlugin final {
public:
    VisionOcrPlugin() = delete;

    // Installs the handler of the channel on the registrar's messenger; pages
    // are read on the process's recognition pool.
    static void registerWith(toolkit::ChannelRegistry* registrar);
    // The same on a pool of the caller's, which must outlive the handler.
    static void registerWith(toolkit::ChannelRegistry* registrar, RecognitionPool& pool);

    // Called on the main thread for every call on the channel; exactly one
    // reply follows, possibly from a worker thread.
    static void handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result);

private:
    static void handle(const toolkit::MethodCall& call, const toolkit::MethodResult& result, RecognitionPool& pool);
    static void extractText(const QString& imagePath, const toolkit::MethodResult& result, RecognitionPool& pool);
};

} // namespace mirvanto::host
