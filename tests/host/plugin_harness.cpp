#include "plugin_harness.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <memory>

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
    // The main thread sleeps in an event loop until the last reply quits it; a
    // processEvents loop would keep a core busy that the recognition threads need.
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    for (int i = 0; i < calls.size(); ++i) {
        m_registry.send(QString::fromLatin1(host::kVisionOcrChannel), calls[i],
                        [replies, pending, i, waiting](const toolkit::Reply& r) {
                            PluginReply& out = (*replies)[i];
                            if (out.replies++ == 0) {
                                out.kind = r.kind;
                                out.value = r.value;
                                out.code = r.code;
                                out.message = r.message;
                                out.details = r.details;
                                if (--*pending == 0 && waiting)
                                    waiting->quit();
                            }
                        });
    }
    if (*pending > 0) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Let a second, wrongful reply arrive if one were on its way.
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    return *replies;
}

PluginReply PluginHarness::call(const QString& method, const QVariant& arguments)
{
    return callAll({toolkit::MethodCall{method, arguments}}).first();
}

PluginReply PluginHarness::extractText(const QString& path) { return callAll({extractTextCall(path)}).first(); }

} // namespace mirvanto::test
