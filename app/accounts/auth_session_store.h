#pragma once

#include <QJsonObject>
#include <QString>

namespace mirvanto {

// Where the backend client keeps its persisted authentication state (the
// session with its tokens, a pending PKCE code verifier). Tokens never go into
// the preference store: they live in a file only the user can read.
class AuthSessionStore {
public:
    virtual ~AuthSessionStore() = default;
    // The stored object; empty when nothing is stored or the file is unreadable.
    virtual QJsonObject load() const = 0;
    // Replaces the stored object; an empty object removes the file.
    // Throws ServiceError when it cannot be written.
    virtual void save(const QJsonObject& state) = 0;
};

// A JSON file of mode 0600 in a folder of mode 0700, written beside itself and
// renamed into place so it is never left half-written.
class FileAuthSessionStore final : public AuthSessionStore {
public:
    explicit FileAuthSessionStore(QString path);
    QJsonObject load() const override;
    void save(const QJsonObject& state) override;
    const QString& path() const { return m_path; }

    // AppDataLocation + "/auth/session.json".
    static QString defaultPath();

private:
    QString m_path;
};

// Keeps the state in memory only (tests, or a run that must not persist).
class MemoryAuthSessionStore final : public AuthSessionStore {
public:
    QJsonObject load() const override { return m_state; }
    void save(const QJsonObject& state) override { m_state = state; }

private:
    QJsonObject m_state;
};

} // namespace mirvanto
