#pragma once

#include "toolkit/method_channel.h"

namespace mirvanto::host {

inline constexpr auto kVisionOcrChannel = "com.trundix.mirvanto/vision_ocr";

// Answers the text-recognition channel.
class VisionOcrPlugin final {
public:
    static void registerWith(toolkit::ChannelRegistry* registrar);
};

} // namespace mirvanto::host
