#pragma once

// In-process method channels: the only way the host and the application
// library talk to each other. A channel has a name, a call carries a method
// name and one argument value, and every call gets exactly one reply:
// success (one value), error (code, message, details) or not-implemented.
//
// Values are those of the standard method codec: null, bool, 64-bit integer,
// double, string, list and map with string keys. Anything else is refused at
// the boundary, and integers of every width arrive as qint64.

#include <QCoroTask>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace toolkit {

// Converts a value into the codec's value set (integers to qint64, floats to
// double, string lists to lists). Throws std::invalid_argument for a value
// the codec cannot carry.
QVariant toCodecValue(const QVariant& value);

struct MethodCall {
    QString method;
    QVariant arguments;
};

// An error reply of the other side, as the caller sees it.
class PlatformException : public std::runtime_error {
public:
    PlatformException(QString code, QString message, QVariant details = {});
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }
    const QVariant& details() const { return m_details; }

private:
    QString m_code;
    QString m_message;
    QVariant m_details;
};

// The other side has no handler for the channel or the method.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(QString channel, QString method);
    const QString& channel() const { return m_channel; }
    const QString& method() const { return m_method; }

private:
    QString m_channel;
    QString m_method;
};

struct Reply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;
};

class ReplyState;

// The reply handle given to a handler. It may be copied and moved to any
// thread; the first reply wins and later ones are ignored. A call whose
// every handle is dropped without a reply is answered with the error
// "NO_REPLY", so a caller never waits forever.
class MethodResult {
public:
    explicit MethodResult(std::shared_ptr<ReplyState> state);
    void success(const QVariant& value = {}) const;
    void error(const QString& code, const QString& message, const QVariant& details = {}) const;
    void notImplemented() const;

private:
    std::shared_ptr<ReplyState> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResult& result)>;

// The registry of channel handlers of the process. Handlers are called on
// the thread that owns the registry (the main thread); replies are delivered
// back on that thread whatever thread produced them.
class ChannelRegistry final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChannelRegistry)
public:
    ChannelRegistry();
    ~ChannelRegistry() override;

    static ChannelRegistry& instance();

    // Installs or, with an empty handler, removes the handler of a channel.
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler);
    bool hasHandler(const QString& channel) const;

    // Sends one call; `onReply` runs exactly once, on this registry's thread,
    // after the current call stack has unwound.
    void send(const QString& channel, const MethodCall& call, std::function<void(const Reply&)> onReply);

private:
    mutable QMutex m_mutex;
    QHash<QString, std::shared_ptr<MethodCallHandler>> m_handlers;
};

// The caller's view of one named channel.
class MethodChannel {
public:
    explicit MethodChannel(QString name, ChannelRegistry* registry = nullptr);

    const QString& name() const { return m_name; }

    // Awaits the reply. Throws PlatformException for an error reply and
    // MissingPluginException for a not-implemented reply or a channel
    // without a handler.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Installs the handler of this channel (the answering side).
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    QString m_name;
    QPointer<ChannelRegistry> m_registry;
};

// Named places where plugins register, as a plugin registry hands out
// registrars by key. Each key is handed out once.
class PluginRegistry {
public:
    explicit PluginRegistry(ChannelRegistry* messenger = nullptr);
    ChannelRegistry* registrarFor(const QString& pluginKey);
    QStringList registeredKeys() const { return m_keys; }

private:
    ChannelRegistry* m_messenger;
    QStringList m_keys;
};

} // namespace toolkit
