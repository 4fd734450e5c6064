#pragma once

#include <QString>

#include <stdexcept>

namespace mirvanto {

// Base of the documented failures of the services: a plain message that can be
// logged and, where a screen says so, shown. Never carries a token, key or
// pre-signed URL.
class ServiceError : public std::runtime_error {
public:
    explicit ServiceError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// An operation was asked for in a state that does not allow it (no backend,
// model not loaded).
class StateError final : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// A remote answer was missing, malformed or had a failing status.
class HttpError final : public ServiceError {
public:
    using ServiceError::ServiceError;
};

} // namespace mirvanto
