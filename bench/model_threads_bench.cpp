// The engine's thread count on a machine with other work on it: the command
// router's and the name extraction's inference on the real engine child with
// the tiny test model, under the model service's own time limits, with as
// many busy processes beside it as the machine has cores. The peer is the
// engine's own choice (a thread a core), measured in the same run.
//
//   build/bench/model_threads_bench [--load N] [--threads 0,1,2,4] [--calls N] [--model file.gguf]
//
// --model runs another GGUF file in the tiny model's place, for example one of
// the real model's size written by tests/model/llm_runtime/make_tiny_gguf.mjs
// with larger dimensions: the tiny model's two layers hide what the threads'
// waiting costs in a model of 26.
// For each thread count it boots a model service, sends the router's
// instruction with each line and one page to the name extraction, and prints
// how long each kind took, how many answered inside their limit and whether
// model use was still on at the end (a timed-out inference switches it off).

#include "support/await.h"
#include "support/tiny_model.h"

#include "app/assistant/copilot_intent_service.h"
#include "app/model/ai_service.h"
#include "app/model/llm_runtime/llama_child_runtime.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

using namespace mirvanto;

namespace {

constexpr auto kSpinArgument = "--spin";

// Lines the fixed rules refuse, so the chat sends them to the router.
const char* const kLines[] = {
    "could you hide whatever identifies the patient",
    "blank out the insurance number please",
    "make every phone number on page two unreadable",
    "cover up anything that says where she lives",
    "take the social off the first page",
};

const char* const kPage = "Patient: Meera Iyer\nDate of birth: 04/12/1981\nEmergency contact: Rosa Ibarra\n"
                          "Referred by Dr. Alan Whitfield for a follow-up visit.\nPhone: (555) 201-7734";

int coreCount()
{
    // The affinity mask, not nproc: OMP_THREAD_LIMIT changes what nproc prints.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

[[noreturn]] void spin()
{
    volatile unsigned long n = 0;
    for (;;)
        n = n + 1;
}

struct Figures {
    std::vector<double> milliseconds;
    int inTime = 0;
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
    Figures router;
    Figures names;
    bool modelStayedOn = false;
    QString failure;
};

Run measure(int threads, int calls, const QString& modelFile)
{
    Run run;
    run.threads = threads;
    QString source = modelFile;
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
    config.threads = threads;
    // The service's own limits: these are what a loaded machine has to meet.
    AiService ai(AiServiceOptions{std::make_shared<LlamaChildRuntime>(config), documents.path(), {}, AiServiceLimits{}});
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
    const auto routerLimit = double(ai.limits().commandRouting.count());
    const auto namesLimit = double(ai.limits().nameExtraction.count());
    CopilotIntentService router(ai);
    for (int i = 0; i < calls && !ai.inferenceDisabled(); ++i) {
        QElapsedTimer clock;
        clock.start();
        test::await(router.parseWithLlm(QString::fromUtf8(kLines[size_t(i) % std::size(kLines)])));
        const double ms = double(clock.elapsed());
        run.router.milliseconds.push_back(ms);
        run.router.inTime += ms < routerLimit && !ai.inferenceDisabled() ? 1 : 0;
        if (ai.inferenceDisabled())
            break;
        clock.restart();
        test::await(ai.extractNames(QString::fromUtf8(kPage)));
        const double namesMs = double(clock.elapsed());
        run.names.milliseconds.push_back(namesMs);
        run.names.inTime += namesMs < namesLimit && !ai.inferenceDisabled() ? 1 : 0;
    }
    run.modelStayedOn = !ai.inferenceDisabled();
    return run;
}

QString label(int threads)
{
    return threads > 0 ? QString::number(threads) : QStringLiteral("engine's own");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kSpinArgument) == 0)
        spin();
    QCoreApplication app(argc, argv);
    const int cores = coreCount();
    int load = cores;
    int calls = 6;
    QList<int> threadCounts{0, 1, 2, 3, 4};
    QString modelFile;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--load"))
            load = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--model"))
            modelFile = args[i + 1];
        else if (args[i] == QLatin1String("--calls"))
            calls = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--threads")) {
            threadCounts.clear();
            for (const QString& n : args[i + 1].split(QLatin1Char(',')))
                threadCounts.push_back(std::max(0, n.toInt()));
        }
    }
    std::printf("model_threads_bench: %d cores, %d busy processes beside the engine, %d router and %d name "
                "calls per thread count, the default is %d\n",
                cores, load, calls, calls, LlamaChildConfig::fromEnvironment().threads);
    std::fflush(stdout);

    std::vector<std::unique_ptr<QProcess>> busy;
    for (int i = 0; i < load; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kSpinArgument)});
        p->waitForStarted();
        busy.push_back(std::move(p));
    }

    std::vector<Run> runs;
    for (int threads : threadCounts)
        runs.push_back(measure(threads, calls, modelFile));

    for (auto& p : busy) {
        p->kill();
        p->waitForFinished();
    }

    double peerRouter = 0;
    for (const Run& r : runs)
        if (r.threads == 0)
            peerRouter = median(r.router.milliseconds);
    std::printf("%-14s %22s %22s %10s %16s\n", "threads", "router median/max ms", "names median/max ms",
                "in time", "model stays on");
    for (const Run& r : runs) {
        if (!r.failure.isEmpty()) {
            std::printf("%-14s failed: %s\n", qPrintable(label(r.threads)), qPrintable(r.failure));
            continue;
        }
        const double routerMedian = median(r.router.milliseconds);
        std::printf("%-14s %10.0f/%-11.0f %10.0f/%-11.0f %4d of %-3zu %16s", qPrintable(label(r.threads)),
                    routerMedian, largest(r.router.milliseconds), median(r.names.milliseconds),
                    largest(r.names.milliseconds), r.router.inTime + r.names.inTime,
                    r.router.milliseconds.size() + r.names.milliseconds.size(), r.modelStayedOn ? "yes" : "no");
        if (peerRouter > 0 && r.threads != 0)
            std::printf("   router %.2fx the engine's own choice", routerMedian / peerRouter);
        std::printf("\n");
    }
    return 0;
}
