/*
 * Carries calls from MethodChannel::invokeMethod to handlers registered in ChannelRegistry and
 * brings one reply back to the awaiting coroutine. Arguments and reply values pass through
 * toCodecValue, which refuses anything outside the codec's value set. send looks up the handler
 * under the mutex and queues it to the registry's thread. The handler answers through MethodResult
 * copies that share one ReplyState, which queues the first reply back to that same thread.
 * ReplyAwaiter resumes the coroutine there, and invokeMethod turns the reply into a value or an
 * exception.
 */
#include "toolkit/method_channel.h"

#include <QMetaObject>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <coroutine>

namespace toolkit {

namespace {

// Codes for replies the channel makes on its own: a handle dropped without a reply, a value the
// codec refused, and a handler that threw.
constexpr auto kNoReplyCode = "NO_REPLY";
constexpr auto kCodecErrorCode = "CODEC_ERROR";
constexpr auto kHandlerErrorCode = "HANDLER_ERROR";

} // namespace

QVariant toCodecValue(const QVariant& value)
{
    // A null QString keeps its type and goes on to the conversion below, so it stays a string. A
    // typeless variant, or a null variant of any other type, becomes the codec's null.
    if (!value.isValid() || value.isNull()) {
        // A null string or list is still a value of its type; only a
        // typeless or nullptr variant is the codec's null.
        switch (value.typeId()) {
        case QMetaType::QString:
        case QMetaType::QVariantList:
        case QMetaType::QVariantMap:
        case QMetaType::QStringList:
        case QMetaType::QByteArray:
            break;
        default:
            return QVariant();
        }
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        // Every narrower integer widens to qint64 without loss; for example a UInt holding
        // 4294967295 arrives as the qint64 4294967295.
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // Unsigned values are refused above qint64's maximum: 9223372036854775807 passes, and
        // 9223372036854775808 throws.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            throw std::invalid_argument("integer does not fit 64 bits");
        return QVariant(static_cast<qint64>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return QVariant(value.toString());
    case QMetaType::QByteArray:
        // Bytes are decoded as UTF-8 and carried as a string.
        return QVariant(QString::fromUtf8(value.toByteArray()));
    case QMetaType::QStringList: {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list.append(s);
        return list;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        const QVariantList in = value.toList();
        out.reserve(in.size());
        for (const QVariant& v : in)
            out.append(toCodecValue(v));
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toCodecValue(it.value()));
        return out;
    }
    // A hash is carried as a map, so its keys arrive in QMap's sorted order.
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantHash in = value.toHash();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toCodecValue(it.value()));
        return out;
    }
    case QMetaType::Nullptr:
        return QVariant();
    default:
        // The throw reaches the caller in different ways: success turns it into a CODEC_ERROR
        // reply, error drops only the details, and invokeMethod lets it leave the coroutine before
        // anything is sent.
        throw std::invalid_argument(std::string("value of type ") + value.typeName()
                                    + " cannot be carried over a method channel");
    }
}

PlatformException::PlatformException(QString code, QString message, QVariant details)
    : std::runtime_error(QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString())
    , m_code(std::move(code))
    , m_message(std::move(message))
    , m_details(std::move(details))
{
}

MissingPluginException::MissingPluginException(QString channel, QString method)
    : std::runtime_error(
        QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel).toStdString())
    , m_channel(std::move(channel))
    , m_method(std::move(method))
{
}

// Shared by every copy of a MethodResult. The first reply is delivered; the
// destructor answers a call that nobody replied to.
class ReplyState {
public:
    // The registry is held by QPointer, so a reply that comes after the registry is destroyed is
    // not queued.
    ReplyState(QPointer<ChannelRegistry> registry, std::function<void(const Reply&)> onReply)
        : m_registry(std::move(registry))
        , m_onReply(std::move(onReply))
    {
    }

    ~ReplyState()
    {
        // This runs when the last MethodResult copy and the queued handler call have both released
        // the state. The NO_REPLY error then takes the same path as any other reply.
        if (!m_replied.load()) {
            Reply r;
            r.kind = Reply::Kind::Error;
            r.code = QString::fromLatin1(kNoReplyCode);
            r.message = QStringLiteral("The handler dropped the call without replying");
            deliver(std::move(r));
        }
    }

    void deliver(Reply reply)
    {
        // The exchange makes only the first reply count across threads, and it also turns this
        // destructor's delivery into a no-op after a real reply.
        if (m_replied.exchange(true))
            return;
        auto callback = std::move(m_onReply);
        ChannelRegistry* registry = m_registry.data();
        if (!registry || !callback)
            return;
        // The callback is taken out and released when the call ends, on the
        // registry's thread: the queued slot itself may be destroyed on this
        // thread, when the call has run before invokeMethod returns here, and
        // what the callback holds belongs to the receiving side.
        QMetaObject::invokeMethod(
            registry,
            [callback = std::move(callback), reply = std::move(reply)]() mutable {
                const auto receive = std::move(callback);
                receive(reply);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<ChannelRegistry> m_registry;
    std::function<void(const Reply&)> m_onReply;
    std::atomic<bool> m_replied{false};
};

MethodResult::MethodResult(std::shared_ptr<ReplyState> state)
    : m_state(std::move(state))
{
}

void MethodResult::success(const QVariant& value) const
{
    Reply r;
    try {
        r.kind = Reply::Kind::Success;
        r.value = toCodecValue(value);
    } catch (const std::exception& e) {
        // The reply is reset so that a Success kind set before the throw does not travel with the
        // error.
        r = Reply{};
        r.kind = Reply::Kind::Error;
        r.code = QString::fromLatin1(kCodecErrorCode);
        r.message = QString::fromUtf8(e.what());
    }
    m_state->deliver(std::move(r));
}

void MethodResult::error(const QString& code, const QString& message, const QVariant& details) const
{
    Reply r;
    r.kind = Reply::Kind::Error;
    r.code = code;
    r.message = message;
    try {
        r.details = toCodecValue(details);
    } catch (const std::exception&) {
        // Details the codec cannot carry become null, so the handler's code and message still
        // reach the caller.
        r.details = QVariant();
    }
    m_state->deliver(std::move(r));
}

// A default Reply has the kind NotImplemented.
void MethodResult::notImplemented() const { m_state->deliver(Reply{}); }

ChannelRegistry::ChannelRegistry() = default;
ChannelRegistry::~ChannelRegistry() = default;

ChannelRegistry& ChannelRegistry::instance()
{
    // A QObject belongs to the thread that creates it, so handlers and replies run on whichever
    // thread first calls instance().
    static ChannelRegistry registry;
    return registry;
}

void ChannelRegistry::setMethodCallHandler(const QString& channel, MethodCallHandler handler)
{
    QMutexLocker lock(&m_mutex);
    // Handlers are stored as shared_ptr so that send can copy one out under the lock and call it
    // unlocked. Replacing or removing a handler then does not destroy one that is running.
    if (handler)
        m_handlers.insert(channel, std::make_shared<MethodCallHandler>(std::move(handler)));
    else
        m_handlers.remove(channel);
}

bool ChannelRegistry::hasHandler(const QString& channel) const
{
    QMutexLocker lock(&m_mutex);
    return m_handlers.contains(channel);
}

void ChannelRegistry::send(const QString& channel, const MethodCall& call, std::function<void(const Reply&)> onReply)
{
    // The state exists before the lookup, so the case without a handler also replies through the
    // queued delivery, and onReply never runs inside send.
    auto state = std::make_shared<ReplyState>(QPointer<ChannelRegistry>(this), std::move(onReply));
    std::shared_ptr<MethodCallHandler> handler;
    {
        QMutexLocker lock(&m_mutex);
        handler = m_handlers.value(channel);
    }
    if (!handler) {
        MethodResult(state).notImplemented();
        return;
    }
    // The handler runs from the event loop, never inside the caller's stack,
    // as a message to the other side of a real channel would.
    QMetaObject::invokeMethod(
        this,
        [handler, call, state]() {
            MethodResult result(state);
            try {
                (*handler)(call, result);
            } catch (const std::exception& e) {
                // If the handler replied before it threw, this error is ignored because the first
                // reply wins.
                result.error(QString::fromLatin1(kHandlerErrorCode), QString::fromUtf8(e.what()));
            }
        },
        Qt::QueuedConnection);
}

namespace {

// Awaits one reply of ChannelRegistry::send on the caller's thread.
class ReplyAwaiter {
public:
    ReplyAwaiter(ChannelRegistry* registry, QString channel, MethodCall call)
        : m_registry(registry)
        , m_channel(std::move(channel))
        , m_call(std::move(call))
    {
    }

    // The coroutine always suspends before send, so the reply, which comes later from the event
    // loop, always finds the coroutine suspended.
    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle)
    {
        // The callback and the awaiter share the Reply through this pointer.
        auto reply = m_reply;
        m_registry->send(m_channel, m_call, [handle, reply](const Reply& r) {
            *reply = r;
            // The rest of invokeMethod runs inside the queued reply call, on the registry's
            // thread.
            handle.resume();
        });
    }

    Reply await_resume() { return *m_reply; }

private:
    ChannelRegistry* m_registry;
    QString m_channel;
    MethodCall m_call;
    std::shared_ptr<Reply> m_reply = std::make_shared<Reply>();
};

} // namespace

// A null registry means the process-wide instance. The QPointer turns null if the registry is
// destroyed, and invokeMethod then throws MissingPluginException.
MethodChannel::MethodChannel(QString name, ChannelRegistry* registry)
    : m_name(std::move(name))
    , m_registry(registry ? registry : &ChannelRegistry::instance())
{
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    // The name and registry are copied into the coroutine frame before the first suspension, so
    // the code after the co_await reads no member of the channel.
    const QString channel = m_name;
    ChannelRegistry* registry = m_registry.data();
    if (!registry)
        throw MissingPluginException(channel, method);
    // If the arguments cannot be carried, toCodecValue throws here, before any call is sent.
    MethodCall call{method, toCodecValue(arguments)};
    ReplyAwaiter replying(registry, channel, std::move(call));
    const Reply reply = co_await replying;
    switch (reply.kind) {
    case Reply::Kind::Success:
        co_return reply.value;
    case Reply::Kind::Error:
        throw PlatformException(reply.code, reply.message, reply.details);
    case Reply::Kind::NotImplemented:
        break;
    }
    throw MissingPluginException(channel, method);
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    // Without a live registry, the handler is discarded without any notice.
    if (m_registry)
        m_registry->setMethodCallHandler(m_name, std::move(handler));
}

PluginRegistry::PluginRegistry(ChannelRegistry* messenger)
    : m_messenger(messenger ? messenger : &ChannelRegistry::instance())
{
}

ChannelRegistry* PluginRegistry::registrarFor(const QString& pluginKey)
{
    // A key is handed out once: a first registrarFor("a") returns the messenger, and any later one
    // returns nullptr.
    if (m_keys.contains(pluginKey))
        return nullptr;
    m_keys.append(pluginKey);
    return m_messenger;
}

} // namespace toolkit
