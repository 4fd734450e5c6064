#include "plugin_harness.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace mirvanto::test {

toolkit::MethodCall extractTextCall(const QString& path)
{
    return toolkit::MethodCall{QString::fromLatin1(host::kExtractTextMethod),
                               QVariantMap{{QString::fromLatin1(host::kImagePathKey), path}}};
}

QList<PluginReply> PluginHarness::callAll(const QList<toolkit::MethodCall>& calls, int timeoutMs)
{
    auto replies = std::make_shared<QList<PluginReply>>(calls.size());
    auto pending = std::make_shared<int>(static_cast<int>(calls.size()));
    for (int i = 0; i < calls.size(); ++i) {
        m_registry.send(QString::fromLatin1(host::kVisionOcrChannel), calls[i], [replies, pending, i](const toolkit::Reply& r) {
            PluginReply& out = (*replies)[i];
            if (out.replies++ == 0) {
                out.kind = r.kind;
                out.value = r.value;
                out.code = r.code;
                out.message = r.message;
                out.details = r.details;
                --*pending;
            }
        });
    }
    QDeadlineTimer deadline(timeoutMs);
    while (*pending > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let a second, wrongful reply arrive if one were on its way.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return *replies;
}

PluginReply PluginHarness::call(const QString& method, const QVariant& arguments)
{
    return callAll({toolkit::MethodCall{method, arguments}}).first();
}

PluginReply PluginHarness::extractText(const QString& path)
{
    return callAll({extractTextCall(path)}).first();
}

} // namespace mirvanto::test
