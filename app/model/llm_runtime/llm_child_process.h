#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

namespace mirvanto {

// One request in flight or waiting for the child. Settled exactly once.
class LlmChildRequest final : public QObject {
    Q_OBJECT
public:
    quint64 id = 0;
    QByteArray line;
    std::chrono::milliseconds limit{0};
    bool settled = false;
    bool failed = false;
    QString error;
    // The child's failure code ("format", "load", "engine", …); empty for failures of the process.
    QString code;
    QJsonObject reply;

    void settle(QJsonObject answer);
    void fail(QString message, QString failureCode = {});

signals:
    void done();
};

// The language-model child process (a Node.js script) and its protocol: one JSON object per
// line each way. Requests are written one at a time; the next is written when the child has
// answered the previous one. A child that exits or closes its output fails the request in flight
// with the last lines of its standard error; the next request starts a fresh child.
class LlmChildProcess final : public QObject {
    Q_OBJECT
public:
    LlmChildProcess(QString program, QStringList arguments, QString workingDirectory, QObject* parent = nullptr);
    ~LlmChildProcess() override;
    Q_DISABLE_COPY_MOVE(LlmChildProcess)

    // Sends `body` (an "op" and its fields; the id is added here) and answers the child's reply
    // object. Throws ModelRuntimeError when the child answers a failure, dies, cannot be started
    // or does not answer within `limit` (counted from the moment the request is written);
    // ModelFileRejectedError when the child's answer declares the model file itself unusable;
    // PromptTooLongError when it refuses a chat whose prompt does not fit the context.
    QCoro::Task<QJsonObject> request(QJsonObject body, std::chrono::milliseconds limit);

    bool isRunning() const;
    // 0 when no child runs.
    qint64 processId() const;
    // Counts the children started so far; a new value means a fresh child without a model.
    int generation() const { return m_generation; }
    QStringList recentErrorLines() const { return m_errorLines; }

    static constexpr int kErrorLinesKept = 8;

private:
    void pump();
    bool ensureStarted();
    void onReadyReadStdout();
    void onReadyReadStderr();
    void onChildGone();
    void onRequestTimeout();
    QString stderrDetail() const;
    void stopChild();

    QString m_program;
    QStringList m_arguments;
    QString m_workingDirectory;
    QProcess* m_process = nullptr;
    int m_generation = 0;
    quint64 m_nextId = 0;
    std::deque<std::shared_ptr<LlmChildRequest>> m_queue;
    std::shared_ptr<LlmChildRequest> m_current;
    // A request that ran out of time: cancelled in the child, its late answer is dropped.
    quint64 m_abandonedId = 0;
    QTimer m_requestTimer;
    QTimer m_graceTimer;
    QByteArray m_stdoutBuffer;
    QByteArray m_stderrBuffer;
    QStringList m_errorLines;
};

} // namespace mirvanto
