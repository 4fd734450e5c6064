// The engine's thread count on a machine with and without other work on it: the command
// router's and the name extraction's inference on the real engine child, measured against the
// model service's own time limits, beside as many busy processes as the machine has cores (or
// --load of them). Every thread count runs in the same run, so each figure has its peers.
//
//   build/bench/model_threads_bench [--load N] [--threads 1,2,4,cores,default] [--calls N]
//                                   [--model file.gguf] [--router-tokens N] [--names-tokens N]
//
// Without --model it runs the test suite's tiny model, whose vocabulary spells most text a
// letter a token: the dense page does not fit its context, so its page calls show as refused (no
// prompt tokens) and only the router's figures mean anything. The figures that decide the default
// come from a model of the real one's size and vocabulary with random weights, whose vocabulary
// holds the words of the prompts whole, as the real one's does:
//   node tests/model/llm_runtime/make_tiny_gguf.mjs /tmp/real-size.gguf --real-size
//       --words-from app/model/ai_service.cpp --words-from app/assistant/copilot_intent_service.cpp
//       --words-from bench/dense_pages.h --words-from bench/model_threads_bench.cpp
// (one command line)
// Random weights never write the end of an answer, so every answer is cut at the length a real
// one has: the router's is one JSON object of three or four short fields (24 tokens), the name
// extraction's a JSON list of the names on the page (64 tokens, about ten two-word names).
// "cores" is a thread for each core this process may run on (run it under `taskset -c 0,1` for
// two), "default" the count the application chooses before each inference from the cores free
// then (the busy processes count; so does any other work on the machine).
//
// For each thread count it boots a model service, sends the router's instruction with each of
// its lines and a dense page of 60 lines to the name extraction, and prints how long each kind
// took, the prompt's tokens, how many answered inside their limit and whether model use would
// still be on at the end (the first inference past its limit switches it off). The service runs
// with longer limits than its own so that a slow answer is measured, not cut off.

#include "dense_pages.h"
#include "support/await.h"
#include "support/tiny_model.h"

#include "app/assistant/copilot_intent_service.h"
#include "app/model/ai_service.h"
#include "app/model/llm_runtime/llama_child_runtime.h"
#include "app/model/llm_runtime/engine_threads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

using namespace mirvanto;
using namespace std::chrono_literals;

namespace {

constexpr auto kSpinArgument = "--spin";
constexpr int kCoresChoice = -1;
constexpr int kDefaultChoice = -2;
// Three times the service's own limits: long enough to see how late a late answer is.
constexpr auto kMeasuringLimit = 60s;

// Lines the fixed rules refuse, so the chat sends them to the router.
const char* const kLines[] = {
    "could you hide whatever identifies the patient",
    "blank out the insurance number please",
    "make every phone number on page two unreadable",
    "cover up anything that says where she lives",
    "take the social off the first page",
};

QString densePage()
{
    std::mt19937 random(55);
    return bench::pageLines(random).join(QLatin1Char('\n'));
}

[[noreturn]] void spin()
{
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0);
}

// The chat lines of the engine child ("Chat: 1234 prompt tokens, …"), caught from the content
// log the child's console goes to.
struct ChildChats {
    int promptTokens = 0;
    int outputTokens = 0;
    int threads = 0;
};
ChildChats lastChat;
QtMessageHandler previousHandler = nullptr;

void catchChildLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    static const QRegularExpression chat(
        QStringLiteral(R"(Chat: (\d+) prompt tokens, (\d+) output tokens, (\d+) threads)"));
    const auto match = chat.match(message);
    if (match.hasMatch()) {
        lastChat = ChildChats{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
        return;
    }
    if (qstrcmp(context.category, "mirvanto.content") == 0 || type == QtDebugMsg || type == QtInfoMsg)
        return;
    previousHandler(type, context, message);
}

// The engine runtime with every answer cut at `cap` tokens: random weights never stop.
class CappedRuntime final : public ModelRuntime {
public:
    explicit CappedRuntime(std::shared_ptr<LlamaChildRuntime> engine)
        : m_engine(std::move(engine))
    {
    }

    int cap = 0;

    bool isAvailable() const override { return true; }
    QCoro::Task<void> installModel(ModelKind kind, ModelFileKind fileKind, QString path) override
    {
        auto installing = m_engine->installModel(kind, fileKind, path);
        co_await installing;
    }
    QCoro::Task<void> checkModelFile(QString path) override
    {
        auto checking = m_engine->checkModelFile(path);
        co_await checking;
    }
    QCoro::Task<std::shared_ptr<ModelHandle>> activeModel(int contextTokens, bool preferGpu) override
    {
        auto loading = m_engine->activeModel(contextTokens, preferGpu);
        auto handle = co_await loading;
        co_return std::make_shared<Handle>(std::move(handle), this);
    }

private:
    class Handle final : public ModelHandle {
    public:
        Handle(std::shared_ptr<ModelHandle> inner, const CappedRuntime* owner)
            : m_inner(std::move(inner))
            , m_owner(owner)
        {
        }
        int contextTokens() const override { return m_inner->contextTokens(); }
        QCoro::Task<std::shared_ptr<ModelChat>> openChat(ChatOptions options) override
        {
            if (m_owner->cap > 0)
                options.maxOutputTokens = std::min(options.maxOutputTokens, m_owner->cap);
            auto opening = m_inner->openChat(std::move(options));
            co_return co_await opening;
        }

    private:
        std::shared_ptr<ModelHandle> m_inner;
        const CappedRuntime* m_owner;
    };

    std::shared_ptr<LlamaChildRuntime> m_engine;
};

struct Figures {
    std::vector<double> milliseconds;
    int inTime = 0;
    int promptTokens = 0;
    int outputTokens = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largest(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

struct Run {
    int threads = 0;
    QString name;
    Figures router;
    Figures names;
    int engineThreads = 0;
    bool modelStayedOn = true;
    QString loadBefore;
    QString loadAfter;
    QString failure;
};

struct Settings {
    int calls = 2;
    int routerTokens = 24;
    int namesTokens = 64;
    QString modelFile;
};

// A call the engine did not answer (a prompt refused as too long for the context, a failure)
// leaves no chat line: it counts as late.
void record(Figures& figures, double ms, double limit, bool failed, Run& run)
{
    figures.milliseconds.push_back(ms);
    const bool answered = lastChat.promptTokens > 0;
    const bool inTime = ms < limit && !failed && answered;
    figures.inTime += inTime ? 1 : 0;
    figures.promptTokens = lastChat.promptTokens;
    figures.outputTokens = lastChat.outputTokens;
    if (lastChat.threads > 0)
        run.engineThreads = lastChat.threads;
    // With the service's own limits the first late answer would have switched model use off.
    run.modelStayedOn = run.modelStayedOn && inTime;
}

Run measure(int threads, const QString& name, const Settings& settings)
{
    Run run;
    run.threads = threads;
    run.name = name;
    run.loadBefore = loadAverage();
    QString source = settings.modelFile;
    if (source.isEmpty()) {
        auto& files = test::TinyModelFiles::instance();
        if (!files.ok()) {
            run.failure = files.error();
            return run;
        }
        source = files.paddedModel();
    }
    QTemporaryDir documents;
    if (!QFile::link(QFileInfo(source).absoluteFilePath(), documents.filePath(QString::fromLatin1(kModelFileName)))) {
        run.failure = QStringLiteral("cannot place the model file");
        return run;
    }

    auto config = LlamaChildConfig::fromEnvironment();
    if (threads != kDefaultChoice)
        config.threads = threads;
    config.chatLimit = kMeasuringLimit;
    auto engine = std::make_shared<LlamaChildRuntime>(config);
    auto runtime = std::make_shared<CappedRuntime>(engine);
    // An inference cut off at the measuring limit leaves its coroutine, and with it the engine,
    // alive: its child must not go on computing beside the next thread count's.
    const auto stopChild = qScopeGuard([engine] {
        if (const qint64 pid = engine->childProcessId())
            ::kill(pid_t(pid), SIGKILL);
    });
    const AiServiceLimits own;
    AiServiceLimits measuring;
    measuring.nameExtraction = kMeasuringLimit;
    measuring.commandRouting = kMeasuringLimit;
    AiService ai(AiServiceOptions{runtime, documents.path(), {}, measuring});
    try {
        test::await(ai.initEngine());
    } catch (...) {
        run.failure = errorText(std::current_exception());
        return run;
    }
    if (!ai.isReady()) {
        run.failure = QStringLiteral("the model service did not boot");
        return run;
    }
    const auto routerLimit = double(own.commandRouting.count());
    const auto namesLimit = double(own.nameExtraction.count());
    const QString page = densePage();
    CopilotIntentService router(ai);
    for (int i = 0; i < settings.calls && !ai.inferenceDisabled(); ++i) {
        runtime->cap = settings.routerTokens;
        lastChat = {};
        QElapsedTimer clock;
        clock.start();
        test::await(router.parseWithLlm(QString::fromUtf8(kLines[size_t(i) % std::size(kLines)])));
        record(run.router, double(clock.elapsed()), routerLimit, ai.inferenceDisabled(), run);
        if (ai.inferenceDisabled())
            break;
        runtime->cap = settings.namesTokens;
        lastChat = {};
        clock.restart();
        test::await(ai.extractNames(page));
        record(run.names, double(clock.elapsed()), namesLimit, ai.inferenceDisabled(), run);
    }
    if (ai.inferenceDisabled())
        run.modelStayedOn = false;
    run.loadAfter = loadAverage();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kSpinArgument) == 0)
        spin();
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("mirvanto.content.debug=true"));
    previousHandler = qInstallMessageHandler(catchChildLines);
    const int cores = int(allowedCpus().size());
    int load = cores;
    Settings settings;
    QList<int> threadCounts{1, 2, 4, kCoresChoice, kDefaultChoice};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--load"))
            load = std::max(0, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--model"))
            settings.modelFile = args[i + 1];
        else if (args[i] == QLatin1String("--calls"))
            settings.calls = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--router-tokens"))
            settings.routerTokens = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--names-tokens"))
            settings.namesTokens = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--threads")) {
            threadCounts.clear();
            for (const QString& n : args[i + 1].split(QLatin1Char(','))) {
                if (n == QLatin1String("cores"))
                    threadCounts.push_back(kCoresChoice);
                else if (n == QLatin1String("default"))
                    threadCounts.push_back(kDefaultChoice);
                else
                    threadCounts.push_back(std::max(1, n.toInt()));
            }
        }
    }
    std::printf("model_threads_bench: %d cores, %d busy processes beside the engine, load average %s before "
                "they start; %d router and %d name calls per thread count, answers cut at %d and %d tokens; "
                "model %s\n",
                cores, load, qPrintable(loadAverage()), settings.calls, settings.calls, settings.routerTokens,
                settings.namesTokens,
                settings.modelFile.isEmpty() ? "the tiny test model" : qPrintable(settings.modelFile));
    std::fflush(stdout);

    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < load; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kSpinArgument)});
        p->waitForStarted();
        busy.push_back(std::move(p));
    }

    std::vector<Run> runs;
    for (int threads : threadCounts) {
        if (threads == kCoresChoice)
            runs.push_back(measure(cores, QStringLiteral("%1 (a core each)").arg(cores), settings));
        else if (threads == kDefaultChoice)
            runs.push_back(measure(kDefaultChoice, QStringLiteral("default"), settings));
        else
            runs.push_back(measure(threads, QString::number(threads), settings));
    }

    for (auto& p : busy) {
        p->kill();
        p->waitForFinished();
    }

    double peerNames = 0;
    for (const Run& r : runs)
        if (r.threads == 1)
            peerNames = median(r.names.milliseconds);
    std::printf("%-16s %9s %20s %20s %14s %9s %7s %10s\n", "threads", "engine's", "router median/max ms",
                "names median/max ms", "prompt tokens", "in time", "stays on", "load avg");
    for (const Run& r : runs) {
        if (!r.failure.isEmpty()) {
            std::printf("%-16s failed: %s\n", qPrintable(r.name), qPrintable(r.failure));
            continue;
        }
        const double namesMedian = median(r.names.milliseconds);
        std::printf("%-16s %9d %9.0f/%-10.0f %9.0f/%-10.0f %6d/%-7d %3d of %-3zu %7s %5s-%s", qPrintable(r.name),
                    r.engineThreads, median(r.router.milliseconds), largest(r.router.milliseconds), namesMedian,
                    largest(r.names.milliseconds), r.router.promptTokens, r.names.promptTokens,
                    r.router.inTime + r.names.inTime, r.router.milliseconds.size() + r.names.milliseconds.size(),
                    r.modelStayedOn ? "yes" : "no", qPrintable(r.loadBefore), qPrintable(r.loadAfter));
        if (peerNames > 0 && r.threads != 1 && namesMedian > 0)
            std::printf("   names %.2fx as fast as one thread", peerNames / namesMedian);
        std::printf("\n");
    }
    return 0;
}
