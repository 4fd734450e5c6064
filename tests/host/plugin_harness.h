#pragma once

// Calls the text-recognition plugin over a channel registry of the test's
// own, as the application does.

#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QList>
#include <QVariant>

namespace mirvanto::test {

struct PluginReply {
    toolkit::Reply::Kind kind = toolkit::Reply::Kind::NotImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;
    int replies = 0; // how many times the call was answered
};

class PluginHarness {
public:
    PluginHarness() { host::VisionOcrPlugin::registerWith(&m_registry); }
    // Reads pages on `pool`, which must outlive the harness.
    explicit PluginHarness(host::RecognitionPool& pool) { host::VisionOcrPlugin::registerWith(&m_registry, pool); }

    toolkit::ChannelRegistry& registry() { return m_registry; }

    // Sends every call at once and waits until each is answered; returns the
    // replies in the order of the calls. The limit is generous: a loaded
    // 2-core machine under ThreadSanitizer reads a few pages in minutes.
    QList<PluginReply> callAll(const QList<toolkit::MethodCall>& calls, int timeoutMs = 600000);

    PluginReply call(const QString& method, const QVariant& arguments);
    PluginReply extractText(const QString& path);

private:
    toolkit::ChannelRegistry m_registry;
};

toolkit::MethodCall extractTextCall(const QString& path);

} // namespace mirvanto::test
