/*
 * Tests for AiService that drive its engine boot, its inference guard and its name extraction
 * against a fake model runtime in a temporary directory. Each service is built over the fixture's
 * current runtime, with a backend provider that only counts calls and returns null, so any path
 * that needs a download ends in StateError. The tests check status changes (unloaded, loading,
 * ready, error), files installed and model requests recorded by the fake, and the prompts and
 * options it received. They also check log lines, including which answer text stays off the plain
 * log. initEngine must reach ready before guardInference or extractNames reach the model, and
 * resetForRetry is the only way out of error.
 */
#include "app/model/ai_service.h"
#include "app/utils/logging.h"

#include "support/fake_model_runtime.h"
#include "support/log_capture.h"

#include "support/await.h"
#include <gtest/gtest.h>

#include <QCoroTask>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::FakeModelRuntime;

namespace {

// Each test gets a fresh directory and fake runtime, and backendAsks starts at zero, so counts and
// files never carry over between tests.
class AiServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The service holds the pointer that is current when makeService runs, so a test that swaps in
    // a new runtime must do it before building the service.
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();
    // Incremented by the backend provider, so a value of zero proves the service never took the
    // download path.
    int backendAsks = 0;

    // The provider always yields null, so a boot that finds no usable cached file fails with
    // StateError instead of downloading.
    std::unique_ptr<AiService> makeService(AiServiceLimits limits = {})
    {
        return std::make_unique<AiService>(AiServiceOptions{runtime, dir.path(),
                                                            [this] {
                                                                ++backendAsks;
                                                                return static_cast<SupabaseClient*>(nullptr);
                                                            },
                                                            limits});
    }
    // The path where the service looks for a cached model and where a kept file must still exist
    // after a failure.
    QString modelFile() const { return dir.filePath(QString::fromLatin1(kModelFileName)); }
    // Limits far below the fake's delays, so a 2s load or a hung answer trips the timeout quickly
    // instead of stalling the test.
    AiServiceLimits shortLimits() const
    {
        AiServiceLimits limits;
        limits.modelLoad = 200ms;
        limits.nameExtraction = 100ms;
        limits.commandRouting = 100ms;
        limits.chatAnswer = 100ms;
        return limits;
    }
};

TEST_F(AiServiceTest, CachedModelIsReusedWithoutBackendAndReportsFullProgressOnce)
{
    test::placeUsableModelFile(dir.path());
    auto service = makeService();
    QList<double> progress;
    // The progress callback only collects values, so the test can check both their count and their
    // order.
    test::await(service->initEngine([&](double p) { progress << p; }));

    EXPECT_EQ(service->status(), EngineStatus::ready);
    EXPECT_TRUE(service->isReady());
    // A reused file skips every download step, so the only report is the final 1.0.
    EXPECT_EQ(progress, QList<double>{1.0});
    EXPECT_EQ(backendAsks, 0);
    EXPECT_EQ(runtime->state().installedPaths, QList<QString>{modelFile()});
    // One request at kBootContextTokens shows the boot loaded the model handle exactly once.
    EXPECT_EQ(runtime->state().activeModelRequests, QList<int>{kBootContextTokens});
    EXPECT_EQ(service->model()->contextTokens(), kBootContextTokens);

    // Ready is final: a second boot does nothing and reports nothing.
    test::await(service->initEngine([&](double p) { progress << p; }));
    EXPECT_EQ(progress.size(), 1);
    EXPECT_EQ(runtime->state().installedPaths.size(), 1);
}

// placeUsableModelFile writes kMinimumUsableModelBytes + 1 bytes and is reused, while a file of
// exactly kMinimumUsableModelBytes is not, so the size test is a strict greater-than.
TEST_F(AiServiceTest, ModelFileAtTheThresholdIsNotReused)
{
    QFile file(modelFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(kMinimumUsableModelBytes));
    file.close();
    auto service = makeService();
    test::LogCapture log;
    // The undersized file sends the boot to download, and the null backend turns that into
    // StateError.
    EXPECT_THROW(test::await(service->initEngine()), StateError);
    // It went for a download: the backend was asked, and without one the boot fails.
    EXPECT_EQ(backendAsks, 1);
    EXPECT_TRUE(
        log.contains(QStringLiteral("Engine init failed: Supabase unavailable — cannot resolve the model URL.")));
    // Nothing could be downloaded without a backend: pattern mode, not a failed download.
    EXPECT_EQ(service->status(), EngineStatus::unloaded);
    EXPECT_TRUE(runtime->state().installedPaths.isEmpty());
}

// The runtime is swapped for UnavailableModelRuntime, so the boot stops before the backend
// provider is ever called.
TEST_F(AiServiceTest, WithoutAnEngineTheBootFailsBeforeAnyDownload)
{
    auto service = std::make_unique<AiService>(AiServiceOptions{std::make_shared<UnavailableModelRuntime>(),
                                                                dir.path(),
                                                                [this] {
                                                                    ++backendAsks;
                                                                    return static_cast<SupabaseClient*>(nullptr);
                                                                },
                                                                {}});
    EXPECT_THROW(test::await(service->initEngine()), StateError);
    EXPECT_EQ(service->status(), EngineStatus::unloaded) << "pattern mode";
    EXPECT_EQ(backendAsks, 0);
    EXPECT_FALSE(service->isReady());
    // Pattern mode: extraction answers nothing and never throws.
    EXPECT_TRUE(test::await(service->extractNames(QStringLiteral("John Smith"))).isEmpty());
}

TEST_F(AiServiceTest, LoadTimeLimitFailsTheBootAndKeepsTheFile)
{
    test::placeUsableModelFile(dir.path());
    // A 2s load against the 200ms modelLoad limit forces a TimeoutError.
    runtime->setLoadDelay(2s);
    auto service = makeService(shortLimits());
    EXPECT_THROW(test::await(service->initEngine()), TimeoutError);
    EXPECT_EQ(service->status(), EngineStatus::error);
    EXPECT_EQ(service->model(), nullptr);
    // A timeout is an engine failure, not a refusal of the file, so the cached file stays where it
    // was.
    EXPECT_TRUE(QFileInfo::exists(modelFile()));
}

// The user may have placed the file by hand, and without a backend there is no other copy:
// a refused file is moved aside, never deleted, and a failure of the engine itself keeps it.
TEST_F(AiServiceTest, RefusedModelFileIsMovedAsideAndEngineFailuresKeepIt)
{
    // Each case names a FakeModelRuntime setter, called through a member pointer, and says whether
    // that failure should move the file aside.
    struct Case {
        const char* label;
        void (FakeModelRuntime::*fail)(QString);
        bool movedAside;
    };
    const Case cases[] = {
        {"refused at install", &FakeModelRuntime::rejectFileOnInstall, true},
        {"refused at load", &FakeModelRuntime::rejectFileOnLoad, true},
        {"engine failed at install", &FakeModelRuntime::failInstall, false},
        {"engine killed during load", &FakeModelRuntime::failLoad, false},
    };
    // The aside path is the model path plus kRejectedModelSuffix, so at most one refused file is
    // kept.
    const QString aside = modelFile() + QString::fromLatin1(kRejectedModelSuffix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears whatever the previous case left, whether it moved the file or kept it.
        QFile::remove(modelFile());
        // An older refused file is replaced by the new one.
        QFile older(aside);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("older refused file");
        older.close();
        test::placeUsableModelFile(dir.path());

        // A fresh runtime per case, set before makeService, so only this case's failure applies.
        runtime = std::make_shared<FakeModelRuntime>();
        (runtime.get()->*c.fail)(QStringLiteral("the engine said no"));
        auto service = makeService();
        test::LogCapture log;
        EXPECT_THROW(test::await(service->initEngine()), ModelRuntimeError);
        EXPECT_EQ(service->status(), EngineStatus::error);
        EXPECT_TRUE(log.contains(QStringLiteral("Engine init failed: the engine said no")));
        if (c.movedAside) {
            EXPECT_FALSE(QFileInfo::exists(modelFile()));
            // The aside file now has the new file's size, which proves the older refused file was
            // overwritten.
            EXPECT_EQ(QFileInfo(aside).size(), kMinimumUsableModelBytes + 1);
            EXPECT_TRUE(log.contains(QStringLiteral("moved aside: ") + modelFile() + QStringLiteral(" -> ") + aside))
                << log.joined().toStdString();
        } else {
            EXPECT_EQ(QFileInfo(modelFile()).size(), kMinimumUsableModelBytes + 1);
            // 18 is the length of "older refused file", so the older file was not touched.
            EXPECT_EQ(QFileInfo(aside).size(), qint64(18));
            EXPECT_FALSE(log.contains(QStringLiteral("moved aside")));
        }

        // The next boot finds no file after a refusal, so it goes for a download (which fails
        // here for want of a backend); after an engine failure it tries the same file again.
        runtime->clearFailures();
        service->resetForRetry();
        backendAsks = 0;
        // After a refusal no cached file remains, so the retry asks the backend once and fails for
        // want of one.
        if (c.movedAside) {
            EXPECT_THROW(test::await(service->initEngine()), StateError);
            EXPECT_EQ(backendAsks, 1);
        } else {
            test::await(service->initEngine());
            EXPECT_EQ(backendAsks, 0);
            EXPECT_TRUE(service->isReady());
        }
    }
}

TEST_F(AiServiceTest, FailedBootStaysFailedUntilResetForRetry)
{
    runtime->failLoad(QStringLiteral("no memory"));
    test::placeUsableModelFile(dir.path());
    auto service = makeService();
    EXPECT_THROW(test::await(service->initEngine()), ModelRuntimeError);

    // Without a reset: returns at once, nothing runs.
    test::placeUsableModelFile(dir.path());
    // Only the load failure is cleared, so nothing but the error state can stop the second boot.
    runtime->state().loadFailure.reset();
    test::await(service->initEngine());
    EXPECT_EQ(service->status(), EngineStatus::error);
    // Still one install, so the call after a failure returned without touching the runtime.
    EXPECT_EQ(runtime->state().installedPaths.size(), 1);

    // Reset only moves error back to unloaded; the whole boot then runs again.
    service->resetForRetry();
    EXPECT_EQ(service->status(), EngineStatus::unloaded);
    test::await(service->initEngine());
    EXPECT_EQ(service->status(), EngineStatus::ready);
    // A second install shows the reset boot ran the whole sequence again, not just a reload.
    EXPECT_EQ(runtime->state().installedPaths.size(), 2);
    service->resetForRetry();
    // On a ready service resetForRetry changes nothing.
    EXPECT_EQ(service->status(), EngineStatus::ready);
}

TEST_F(AiServiceTest, SecondBootWhileLoadingWaitsForTheRunningBoot)
{
    struct Case {
        const char* label;
        bool loadFails;
    };
    for (const Case c : {Case{"success", false}, Case{"failure", true}}) {
        runtime = std::make_shared<FakeModelRuntime>();
        // 150ms keeps the first boot in loading long enough for a second caller to start.
        runtime->setLoadDelay(150ms);
        if (c.loadFails) {
            runtime->failLoad(QStringLiteral("cannot load"));
        }
        test::placeUsableModelFile(dir.path());
        auto service = makeService();
        QList<double> secondProgress;

        auto first = service->initEngine();
        // The status is already loading before anything is awaited, so initEngine begins work as
        // soon as it is called.
        ASSERT_EQ(service->status(), EngineStatus::loading);
        bool secondThrew = false;
        bool secondDone = false;
        // Named, so its captures outlive the coroutine's suspension.
        auto joinBoot = [&]() -> QCoro::Task<> {
            try {
                co_await service->initEngine([&](double p) { secondProgress << p; });
            } catch (const ModelRuntimeError&) {
                secondThrew = true;
            }
            secondDone = true;
            // The outcome is known when the second caller resumes.
            EXPECT_NE(service->status(), EngineStatus::loading);
        };
        // Started while the first boot is still loading, so it has to join that boot rather than
        // run its own.
        auto second = joinBoot();
        if (c.loadFails) {
            EXPECT_THROW(test::await(std::move(first)), ModelRuntimeError) << c.label;
        } else {
            test::await(std::move(first));
        }
        test::await(std::move(second));
        EXPECT_TRUE(secondDone) << c.label;
        // The joining caller gets the same outcome as the first: it throws only when the load
        // fails.
        EXPECT_EQ(secondThrew, c.loadFails) << c.label;
        EXPECT_EQ(service->isReady(), !c.loadFails) << c.label;
        // A single install and a single model request prove only one boot ran for both callers.
        EXPECT_EQ(runtime->state().installedPaths.size(), 1) << c.label;
        EXPECT_EQ(runtime->state().activeModelRequests.size(), 1) << c.label;
    }
}

TEST_F(AiServiceTest, GuardInferenceRefusesBeforeReadyWithoutSwitchingOff)
{
    auto service = makeService();
    bool ran = false;
    // Before ready the guard throws StateError without calling the operation and without switching
    // model use off.
    EXPECT_THROW(test::await(service->guardInference<int>(
                     [&]() -> QCoro::Task<int> {
                         ran = true;
                         co_return 1;
                     },
                     1s)),
                 StateError);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(service->inferenceDisabled());
}

TEST_F(AiServiceTest, FirstFailedOrTimedOutInferenceSwitchesModelUseOff)
{
    struct Case {
        const char* label;
        bool timesOut;
    };
    for (const Case c : {Case{"timeout", true}, Case{"failure", false}}) {
        auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
        // A successful operation passes its value through unchanged and leaves model use on.
        EXPECT_EQ(test::await(service->guardInference<int>([]() -> QCoro::Task<int> { co_return 7; }, 1s)), 7);
        EXPECT_FALSE(service->inferenceDisabled());

        test::LogCapture log;
        auto bad = [&]() -> QCoro::Task<int> {
            if (c.timesOut) {
                // A 1s sleep against the 50ms limit makes the guard time out.
                co_await QCoro::sleepFor(1s);
            } else {
                throw ModelRuntimeError(QStringLiteral("decoder crashed"));
            }
            // The co_await in one branch makes this lambda a coroutine, so the throw in the other
            // branch reaches the caller when the task is awaited.
            co_return 0;
        };
        if (c.timesOut) {
            EXPECT_THROW(test::await(service->guardInference<int>(bad, 50ms)), TimeoutError);
        } else {
            EXPECT_THROW(test::await(service->guardInference<int>(bad, 1s)), ModelRuntimeError);
        }
        EXPECT_TRUE(service->inferenceDisabled()) << c.label;
        EXPECT_FALSE(service->isReady()) << c.label;
        // Switching off makes isReady false while status stays ready, so isReady depends on both.
        EXPECT_EQ(service->status(), EngineStatus::ready) << c.label;
        EXPECT_TRUE(log.contains(QStringLiteral("AI inference disabled for this session: "))) << c.label;

        // Every later caller is refused before its operation runs.
        bool ran = false;
        EXPECT_THROW(test::await(service->guardInference<int>(
                         [&]() -> QCoro::Task<int> {
                             ran = true;
                             co_return 1;
                         },
                         1s)),
                     StateError);
        EXPECT_FALSE(ran) << c.label;
    }
}

TEST_F(AiServiceTest, ExtractNamesSendsTheExactPromptWithGreedyOptions)
{
    auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
    // The answer is wrapped in a fenced block, and the test expects the array inside it to be
    // parsed.
    runtime->enqueue(FakeModelRuntime::Answer::text(QStringLiteral("```json\n[\"Mary Major\", \"Dr.\"]\n```")));
    const QString page = QStringLiteral("Patient: Mary Major\nSeen by Dr. Lee");

    const auto names = test::await(service->extractNames(page));
    // "Dr." is returned as given, so extraction does not filter the model's entries.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Mary Major"), QStringLiteral("Dr.")}));

    ASSERT_EQ(runtime->state().messages.size(), 1);
    const auto& sent = runtime->state().messages.front();
    EXPECT_EQ(sent.text, detail::nameExtractionPrompt(page));
    // topK 1 and temperature 0 give greedy decoding, and the fixed seed makes the request
    // repeatable.
    EXPECT_EQ(sent.options.maxOutputTokens, 512);
    EXPECT_EQ(sent.options.topK, 1);
    EXPECT_EQ(sent.options.temperature, 0.0);
    EXPECT_EQ(sent.options.randomSeed, 42);
    EXPECT_FALSE(sent.options.systemInstruction.has_value());
    // The handle loaded at the boot, not a new request for the active model.
    EXPECT_EQ(sent.contextTokens, kBootContextTokens);
    EXPECT_EQ(runtime->state().activeModelRequests.size(), 1);
}

TEST_F(AiServiceTest, ExtractNamesNeverThrowsAndSwitchesOffOnlyOnModelFailure)
{
    struct Case {
        const char* label;
        FakeModelRuntime::Answer answer;
        bool switchesOff;
        const char* line;
    };
    const Case cases[] = {
        {"timeout", FakeModelRuntime::Answer::hang(), true, "Gemma NER failed: "},
        {"runtime_error", FakeModelRuntime::Answer::fail(QStringLiteral("kv cache full")), true, "Gemma NER failed: "},
        {"other_response_kind", FakeModelRuntime::Answer::other(), false, "No JSON array found in NER output."},
        {"malformed", FakeModelRuntime::Answer::text(QStringLiteral("[\"Ann\",]")), false, "NER JSON parse failed: "},
    };
    for (const auto& c : cases) {
        // A fresh runtime per case keeps the message count at zero before the first extraction.
        runtime = std::make_shared<FakeModelRuntime>();
        auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
        runtime->enqueue(c.answer);
        test::LogCapture log;
        EXPECT_TRUE(test::await(service->extractNames(QStringLiteral("Ann Lee"))).isEmpty()) << c.label;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << c.label << log.joined().toStdString();
        EXPECT_EQ(service->inferenceDisabled(), c.switchesOff) << c.label;

        // A later page reaches the model only while model use is on.
        runtime->enqueue(FakeModelRuntime::Answer::text(QStringLiteral("[\"Bo Ray\"]")));
        const auto later = test::await(service->extractNames(QStringLiteral("Bo Ray")));
        // Once model use is off, the later page never reaches the runtime, so the count stays at
        // 1.
        EXPECT_EQ(runtime->state().messages.size(), c.switchesOff ? 1 : 2) << c.label;
        EXPECT_EQ(later, c.switchesOff ? QStringList{} : QStringList{QStringLiteral("Bo Ray")}) << c.label;
        if (c.switchesOff) {
            EXPECT_TRUE(log.contains(QStringLiteral("Gemma not ready — skipping NER name extraction."))) << c.label;
        }
    }
}

TEST_F(AiServiceTest, MalformedModelAnswerKeepsItsNamesOffThePlainLog)
{
    auto service = test::makeReadyAiService(runtime, dir.path(), shortLimits());
    // The JSON library's error text quotes the answer around the fault.
    runtime->enqueue(FakeModelRuntime::Answer::text(QStringLiteral("[\"Jane Roe\", Roe HIV positive]")));
    test::LogCapture log;
    EXPECT_TRUE(test::await(service->extractNames(QStringLiteral("Jane Roe, HIV positive"))).isEmpty());
    // The plain log keeps only the error code and byte offset.
    EXPECT_TRUE(log.contains(QStringLiteral("NER JSON parse failed: JSON error 101 at byte ")))
        << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Roe"))) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("HIV"))) << log.joined().toStdString();

    // With the content category on, the library's full text is there.
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, true);
    log.clear();
    runtime->enqueue(FakeModelRuntime::Answer::text(QStringLiteral("[\"Jane Roe\", Roe HIV positive]")));
    test::await(service->extractNames(QStringLiteral("Jane Roe, HIV positive")));
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, false);
    // The library's full message, with the quoted answer, shows up only while the content category
    // is on.
    EXPECT_TRUE(log.contains(QStringLiteral("last read"))) << log.joined().toStdString();
}

} // namespace
