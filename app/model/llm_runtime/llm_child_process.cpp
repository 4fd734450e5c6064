/*
 * Runs the language-model engine as a child process and exchanges one JSON object per line with it
 * over standard input and output. request queues a LlmChildRequest with a fresh id. pump writes
 * the front of the queue only when no request is in flight and no timed-out request is still
 * waiting for its cancel answer, and it starts the child when needed. onReadyReadStdout matches
 * each answer to its request by id, settles or fails that request, then pumps again. A per-request
 * timer fails a late request and sends a cancel, and a grace timer kills the child if that cancel
 * goes unanswered; onChildGone then fails the request in flight and the next request starts a
 * fresh child.
 */
#include "app/model/llm_runtime/llm_child_process.h"

#include "app/model/model_runtime.h"
#include "app/utils/logging.h"

#include <QCoroSignal>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

namespace mirvanto {

namespace {

// After a time-out the child is asked to cancel; if it has not answered by then it is stopped.
constexpr std::chrono::milliseconds kCancelGrace{1500};
// Used twice in the destructor: once after the shutdown line, then again after kill, so teardown
// can block for up to twice this long.
constexpr int kShutdownWaitMs = 3000;
// ensureStarted blocks the calling thread for up to this long while the child starts.
constexpr int kStartWaitMs = 10000;

// onChildGone appends " (killed)" or the exit code, then the stderr detail or a full stop.
const QString kStoppedMessage = QStringLiteral("The language-model engine stopped unexpectedly");
// The reason from QProcess::errorString is appended to this.
const QString kNoStartMessage = QStringLiteral("The language-model engine could not be started: ");
// %1 takes the request's limit in milliseconds; for example, 30000 gives "did not answer within
// 30000 ms.".
const QString kTimeoutMessage = QStringLiteral("The language-model engine did not answer within %1 ms.");
// The child's failure codes that judge the model file itself: its header check ("format") and a
// load the engine refused ("load"). Memory, start-up and process failures carry other codes.
const QStringList kFileVerdictCodes{QStringLiteral("format"), QStringLiteral("load")};
// The chat's prompt does not fit its context: only that request is refused.
const QString kPromptTooLongCode = QStringLiteral("too_long");

} // namespace

// The first outcome wins: a later settle or fail on the same request returns without doing
// anything.
void LlmChildRequest::settle(QJsonObject answer)
{
    if (settled)
        return;
    // The flags and reply are set before done is emitted, because the awaiting request() reads
    // them as soon as done resumes it.
    settled = true;
    reply = std::move(answer);
    emit done();
}

// An empty failureCode marks a failure of the process itself (start, death, time-out), and
// request() turns that into a plain ModelRuntimeError.
void LlmChildRequest::fail(QString message, QString failureCode)
{
    if (settled)
        return;
    settled = true;
    failed = true;
    error = std::move(message);
    code = std::move(failureCode);
    emit done();
}

// No child is started here; the first request that pump sends starts it.
LlmChildProcess::LlmChildProcess(QString program, QStringList arguments, QString workingDirectory, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_workingDirectory(std::move(workingDirectory))
{
    // Both timers are single-shot, so each request's limit and each cancel's grace period are
    // counted once.
    m_requestTimer.setSingleShot(true);
    m_graceTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, &LlmChildProcess::onRequestTimeout);
    // This fires only when an abandoned request's cancel went unanswered. The kill leads to
    // finished, and onChildGone then cleans up and clears the block on pump.
    connect(&m_graceTimer, &QTimer::timeout, this, [this] {
        qWarning() << "LLM child: no answer after cancelling; stopping it";
        stopChild();
    });
}

LlmChildProcess::~LlmChildProcess()
{
    if (!m_process)
        return;
    // Disconnected first, so that the finished signal during the waits below does not run
    // onChildGone on an object being destroyed.
    m_process->disconnect(this);
    if (m_process->state() == QProcess::Running) {
        // The child is first asked to shut down, and closing its input gives it end of file. Only
        // if it has not ended within kShutdownWaitMs is it killed.
        m_process->write(R"({"op":"shutdown"})"
                         "\n");
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(kShutdownWaitMs)) {
            m_process->kill();
            m_process->waitForFinished(kShutdownWaitMs);
        }
    }
    // Coroutines still waiting on a request stay suspended; their owners destroy them.
}

// A child that is still Starting also counts as running.
bool LlmChildProcess::isRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

qint64 LlmChildProcess::processId() const { return isRunning() ? m_process->processId() : 0; }

QCoro::Task<QJsonObject> LlmChildProcess::request(QJsonObject body, std::chrono::milliseconds limit)
{
    // Shared ownership keeps the request alive while the queue or m_current and this coroutine all
    // hold it. Handlers move it out of m_current and still keep it alive until fail or settle
    // returns.
    auto pending = std::make_shared<LlmChildRequest>();
    // Ids start at 1, so 0 stays free to mean "no abandoned request" in m_abandonedId and never
    // matches a real answer.
    pending->id = ++m_nextId;
    body.insert(QString::fromLatin1("id"), static_cast<double>(pending->id));
    // The compact form is a single line, and the newline ends the message for the child.
    pending->line = QJsonDocument(body).toJson(QJsonDocument::Compact) + '\n';
    pending->limit = limit;
    m_queue.push_back(pending);
    // pump may already fail this request synchronously, for example when the child cannot start.
    pump();
    // The wait happens only if the request is still open; a request settled inside pump would
    // never emit done again.
    if (!pending->settled) {
        auto answered = qCoro(pending.get(), &LlmChildRequest::done);
        co_await answered;
    }
    // "format" and "load" become ModelFileRejectedError, and "too_long" becomes
    // PromptTooLongError. Any other code, including the empty one from time-outs and process
    // failures, becomes ModelRuntimeError.
    if (pending->failed) {
        if (kFileVerdictCodes.contains(pending->code))
            throw ModelFileRejectedError(pending->error);
        if (pending->code == kPromptTooLongCode)
            throw PromptTooLongError(pending->error);
        throw ModelRuntimeError(pending->error);
    }
    co_return pending->reply;
}

// Returns true at once if a child is running; otherwise it throws away the old QProcess and starts
// a new one.
bool LlmChildProcess::ensureStarted()
{
    if (isRunning())
        return true;
    // The old process is disconnected before deleteLater, so its late signals cannot reach the
    // handlers of the new child.
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
    }
    // Partial lines and stderr history from the previous child must not mix with the new one. The
    // new child knows nothing of a cancelled id, so the abandoned block is cleared too.
    m_stdoutBuffer.clear();
    m_stderrBuffer.clear();
    m_errorLines.clear();
    m_abandonedId = 0;
    m_process = new QProcess(this);
    m_process->setProgram(m_program);
    m_process->setArguments(m_arguments);
    m_process->setWorkingDirectory(m_workingDirectory);
    // Standard output carries only protocol lines; standard error is collected separately for
    // failure messages.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &LlmChildProcess::onReadyReadStdout);
    connect(m_process, &QProcess::readyReadStandardError, this, &LlmChildProcess::onReadyReadStderr);
    connect(m_process, &QProcess::finished, this, &LlmChildProcess::onChildGone);
    connect(m_process, &QProcess::readChannelFinished, this, [this] {
        // Output closed while the child lives on: it can never answer again.
        if (m_process && m_process->state() == QProcess::Running)
            stopChild();
    });
    // The count rises on every start attempt, including one that fails below.
    ++m_generation;
    m_process->start();
    if (!m_process->waitForStarted(kStartWaitMs)) {
        const QString reason = m_process->errorString();
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        qWarning().noquote() << "LLM child: failed to start: " + reason;
        // m_current is emptied before fail emits done, so the loop in pump sees a free slot and
        // moves on.
        if (m_current) {
            auto failed = std::move(m_current);
            failed->fail(kNoStartMessage + reason);
        }
        return false;
    }
    return true;
}

void LlmChildProcess::pump()
{
    // For example, with requests A and B queued and a child that will not start, A is failed, then
    // B is taken and tries a fresh start of its own.
    while (!m_current && m_abandonedId == 0 && !m_queue.empty()) {
        m_current = m_queue.front();
        m_queue.pop_front();
        if (!ensureStarted())
            continue; // m_current was failed; try the next (which tries a fresh start)
        m_process->write(m_current->line);
        // The timer starts only after the write, so the limit counts from the moment the request
        // is sent.
        m_requestTimer.start(m_current->limit);
    }
}

void LlmChildProcess::onReadyReadStdout()
{
    if (!m_process)
        return;
    // Bytes are appended and split at each newline; an unfinished line stays in the buffer until
    // its newline arrives.
    m_stdoutBuffer += m_process->readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_stdoutBuffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_stdoutBuffer.left(newline);
        m_stdoutBuffer.remove(0, newline + 1);
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
        // Malformed or non-object lines are skipped without failing the request in flight.
        if (!doc.isObject()) {
            qWarning() << "LLM child: ignoring an output line that is not a JSON object";
            continue;
        }
        const QJsonObject answer = doc.object();
        // A missing id reads as 0. That matches neither the abandoned check, which needs a
        // non-zero id, nor a real request id, so the line is dropped.
        const auto id = static_cast<quint64>(answer.value(QStringLiteral("id")).toDouble());
        // This is the late answer of a timed-out request, which was already failed. Clearing the
        // block lets pump write again, and the grace timer no longer needs to kill the child.
        if (m_abandonedId != 0 && id == m_abandonedId) {
            m_abandonedId = 0;
            m_graceTimer.stop();
        } else if (m_current && id == m_current->id) {
            m_requestTimer.stop();
            auto finished = std::move(m_current);
            // A missing "ok" counts as failure. A missing "error" gives the generic text, and a
            // missing "code" leaves it empty, which yields a plain ModelRuntimeError.
            if (answer.value(QStringLiteral("ok")).toBool()) {
                finished->settle(answer);
            } else {
                finished->fail(answer.value(QStringLiteral("error"))
                                   .toString(QStringLiteral("The language-model engine reported a failure.")),
                               answer.value(QStringLiteral("code")).toString());
            }
        }
        // Replies to "cancel" and any stray id are dropped.
    }
    // Pumping after the loop sends the next queued request once an answer has freed the slot.
    pump();
}

void LlmChildProcess::onReadyReadStderr()
{
    if (!m_process)
        return;
    m_stderrBuffer += m_process->readAllStandardError();
    qsizetype newline;
    // Lines are split as on stdout, and only the newest kErrorLinesKept lines are kept, oldest
    // dropped first.
    while ((newline = m_stderrBuffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_stderrBuffer.left(newline)).trimmed();
        m_stderrBuffer.remove(0, newline + 1);
        if (line.isEmpty())
            continue;
        // Engine logs carry no document text, but keep them with the content lines anyway.
        qCDebug(lcContent).noquote() << "LLM child:" << line;
        m_errorLines.append(line);
        while (m_errorLines.size() > kErrorLinesKept)
            m_errorLines.removeFirst();
    }
}

// For example, kept lines "a" and "b" plus an unterminated "c" give "a | b | c".
QString LlmChildProcess::stderrDetail() const
{
    QStringList lines = m_errorLines;
    const QString partial = QString::fromUtf8(m_stderrBuffer).trimmed();
    if (!partial.isEmpty())
        lines.append(partial);
    return lines.join(QStringLiteral(" | "));
}

void LlmChildProcess::onChildGone()
{
    if (!m_process)
        return;
    // Collect what is left on both channels before judging.
    onReadyReadStderr();
    // The remaining stdout is only appended here, not parsed; the buffer is cleared at the next
    // start.
    m_stdoutBuffer += m_process->readAllStandardOutput();
    // A kill, including one from stopChild, reports as a crash and gives " (killed)". For example,
    // exit code 1 with the stderr line "x" gives "... stopped unexpectedly (exit code 1): x".
    const bool crashed = m_process->exitStatus() == QProcess::CrashExit;
    const int code = m_process->exitCode();
    QString message =
        kStoppedMessage + (crashed ? QStringLiteral(" (killed)") : QStringLiteral(" (exit code %1)").arg(code));
    const QString detail = stderrDetail();
    if (!detail.isEmpty())
        message += QStringLiteral(": ") + detail;
    else
        message += QLatin1Char('.');
    // The request these timers watch died with the child, so both timers stop and the abandoned
    // block is lifted.
    m_requestTimer.stop();
    m_graceTimer.stop();
    m_abandonedId = 0;
    m_process->disconnect(this);
    m_process->deleteLater();
    // With the pointer cleared, isRunning is false, and the next pump makes ensureStarted launch a
    // fresh child.
    m_process = nullptr;
    qWarning().noquote() << "LLM child: " + message;
    if (m_current) {
        auto failed = std::move(m_current);
        failed->fail(message);
    }
    pump();
}

void LlmChildProcess::onRequestTimeout()
{
    if (!m_current)
        return;
    // Moving the request out frees the slot, but m_abandonedId keeps pump waiting until the child
    // answers the cancelled id or is stopped.
    auto late = std::move(m_current);
    m_abandonedId = late->id;
    if (m_process && m_process->state() == QProcess::Running) {
        QJsonObject cancel{{QStringLiteral("op"), QStringLiteral("cancel")},
                           {QStringLiteral("target"), static_cast<double>(late->id)}};
        m_process->write(QJsonDocument(cancel).toJson(QJsonDocument::Compact) + '\n');
    }
    // The grace timer is started even when no child runs to receive the cancel.
    m_graceTimer.start(kCancelGrace);
    late->fail(kTimeoutMessage.arg(late->limit.count()));
}

// Only kills the child; the finished signal then brings onChildGone, which does all the cleanup.
void LlmChildProcess::stopChild()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // finished() follows and fails the request in flight.
    }
}

} // namespace mirvanto
