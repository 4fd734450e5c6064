#include "host/ocr/vision_ocr_plugin.h"

namespace mirvanto::host {

void VisionOcrPlugin::registerWith(toolkit::ChannelRegistry* registrar)
{
    if (!registrar)
        return;
    // Recognition is not wired yet; every call is answered as not implemented.
    registrar->setMethodCallHandler(QString::fromLatin1(kVisionOcrChannel),
                                    [](const toolkit::MethodCall&, const toolkit::MethodResult& r) { r.notImplemented(); });
}

} // namespace mirvanto::host
