/*
 * Tests that a call through a ChannelRegistry comes back as a value, a PlatformException or a
 * MissingPluginException, that the caller resumes on its own thread, and that toCodecValue widens
 * or refuses values. Each test builds its own registry and installs a handler through one
 * MethodChannel. The call helper then invokes through a new MethodChannel of the same name and
 * blocks until the reply arrives.
 */
#include "toolkit/method_channel.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>
#include <QtConcurrent>

using toolkit::ChannelRegistry;
using toolkit::MethodCall;
using toolkit::MethodChannel;
using toolkit::MethodResult;

namespace {

// Filled by call according to how the awaited invocation ended; thread records the thread that was
// running the coroutine once the await returned.
struct Outcome {
    QVariant value;
    QString errorCode;
    QString errorMessage;
    bool missing = false;
    Qt::HANDLE thread = nullptr;
};

// Runs the invocation in a coroutine and blocks in QCoro::waitFor's nested event loop until it
// finishes, so a handler that answers later, even from another thread, can still deliver its
// reply.
Outcome call(ChannelRegistry& registry, const QString& channel, const QString& method, const QVariant& args = {})
{
    auto task = [&]() -> QCoro::Task<Outcome> {
        Outcome o;
        try {
            o.value = co_await MethodChannel(channel, &registry).invokeMethod(method, args);
        } catch (const toolkit::PlatformException& e) {
            o.errorCode = e.code();
            o.errorMessage = e.message();
        } catch (const toolkit::MissingPluginException&) {
            o.missing = true;
        }
        // Taken after the await, so it names the thread that resumed the coroutine; the worker
        // test compares it with the test's own thread.
        o.thread = QThread::currentThreadId();
        co_return o;
    };
    return QCoro::waitFor(task());
}

} // namespace

TEST(MethodChannel, RepliesOfEachKindReachTheCaller)
{
    ChannelRegistry registry;
    MethodChannel("c", &registry).setMethodCallHandler([](const MethodCall& c, const MethodResult& r) {
        if (c.method == QLatin1String("ok"))
            r.success(QVariantMap{{QStringLiteral("n"), 3}});
        else if (c.method == QLatin1String("fail"))
            r.error(QStringLiteral("BAD"), QStringLiteral("went wrong"));
        else
            r.notImplemented();
    });

    const Outcome ok = call(registry, QStringLiteral("c"), QStringLiteral("ok"));
    ASSERT_EQ(ok.value.typeId(), QMetaType::QVariantMap);
    // Integers of every width arrive as 64-bit integers.
    EXPECT_EQ(ok.value.toMap().value(QStringLiteral("n")).typeId(), QMetaType::LongLong);

    const Outcome fail = call(registry, QStringLiteral("c"), QStringLiteral("fail"));
    EXPECT_EQ(fail.errorCode, QStringLiteral("BAD"));
    EXPECT_EQ(fail.errorMessage, QStringLiteral("went wrong"));

    // An unknown method answered with notImplemented and a channel with no handler both reach the
    // caller as MissingPluginException.
    EXPECT_TRUE(call(registry, QStringLiteral("c"), QStringLiteral("other")).missing);
    EXPECT_TRUE(call(registry, QStringLiteral("nobody"), QStringLiteral("ok")).missing);
}

TEST(MethodChannel, WorkerReplyArrivesOnTheMainThreadOnce)
{
    ChannelRegistry registry;
    MethodChannel("w", &registry).setMethodCallHandler([](const MethodCall& c, const MethodResult& r) {
        (void)QtConcurrent::run([r, arg = c.arguments]() {
            // The reply is sent from a thread-pool thread and is followed by a second success; the
            // test passes only if the first value arrives and the caller resumes on the main
            // thread.
            r.success(arg);
            r.success(QStringLiteral("second reply is ignored"));
        });
    });
    const Outcome o = call(registry, QStringLiteral("w"), QStringLiteral("echo"), QStringLiteral("hello"));
    EXPECT_EQ(o.value.toString(), QStringLiteral("hello"));
    EXPECT_EQ(o.thread, QThread::currentThreadId());
}

TEST(MethodChannel, DroppedCallIsAnsweredWithAnError)
{
    ChannelRegistry registry;
    // The handler returns without touching the result; the call must still finish, with the error
    // code NO_REPLY, rather than hang.
    MethodChannel("d", &registry).setMethodCallHandler([](const MethodCall&, const MethodResult&) {});
    EXPECT_EQ(call(registry, QStringLiteral("d"), QStringLiteral("x")).errorCode, QStringLiteral("NO_REPLY"));
}

TEST(MethodChannel, ValuesOutsideTheCodecAreRefused)
{
    EXPECT_THROW(toolkit::toCodecValue(QVariant::fromValue(QPointF(1, 2))), std::invalid_argument);
    // Each element maps to its own codec type: 1u becomes LongLong, 2.5f becomes Double, the
    // string list becomes a plain list, and the invalid QVariant stays invalid.
    const QVariant nested = toolkit::toCodecValue(QVariantList{1u, 2.5f, QStringList{QStringLiteral("a")}, QVariant()});
    const QVariantList list = nested.toList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[1].typeId(), QMetaType::Double);
    EXPECT_EQ(list[2].typeId(), QMetaType::QVariantList);
    EXPECT_FALSE(list[3].isValid());
}
