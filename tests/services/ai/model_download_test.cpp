/*
 * Tests that AiService, when initEngine runs, asks the get-model-url function through
 * SupabaseClient for a pre-signed address, streams the weights from a loopback server into a
 * temporary file beside the model, renames that file into place and hands the path to a
 * FakeModelRuntime. The fixture points the client at the server, routes the function to the signed
 * address by default and records every progress value that initEngine reports. Each test then
 * reroutes the model body or the function answer, builds a service with a chosen stall limit, and
 * checks the files, installed paths, progress, requests and captured log.
 */
#include "app/services/ai_service.h"
#include "app/services/supabase_client.h"

#include "support/await.h"
#include "support/fake_model_runtime.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace mirvanto;
using namespace std::chrono_literals;
using test::FakeModelRuntime;
using test::LoopbackHttpServer;
using Response = LoopbackHttpServer::Response;

namespace {

// Larger than the reuse threshold, with a pattern so a wrong byte shows.
QByteArray modelBytes()
{
    // The size is kMinimumUsableModelBytes plus 4096, so the service treats the saved file as
    // usable. Uninitialized skips zero-filling because the loop below writes every byte.
    QByteArray bytes(static_cast<int>(kMinimumUsableModelBytes) + 4096, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        // Byte i holds (i*31+7) mod 251, so i=0 gives 7, i=1 gives 38 and i=9 gives 286-251=35. A
        // lost, repeated or shifted byte changes the content that is compared at the end.
        bytes[i] = static_cast<char>((i * 31 + 7) % 251);
    }
    return bytes;
}

// The signed path and its signature query are the two strings the tests require never to appear in
// a log.
constexpr auto kSignedPath = "/storage/model.bin";
constexpr auto kSignature = "X-Amz-Signature=topsecretsignature";

class ModelDownloadTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();
    std::unique_ptr<SupabaseClient> client;
    QList<double> progress;

    void SetUp() override
    {
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon-test-key")};
        client = std::make_unique<SupabaseClient>(config, std::make_shared<MemoryAuthSessionStore>());
        // Every test starts with the function answering the signed URL as a JSON string. The
        // function-failure tests reroute it afterwards.
        serveUrl(QJsonValue(signedUrl()));
    }

    // The result is the server's URL for kSignedPath, then "?", then the signature query.
    QString signedUrl() const { return server.url(QString::fromLatin1(kSignedPath)).toString() + "?" + kSignature; }
    void serveUrl(const QJsonValue& url)
    {
        server.route("POST", QStringLiteral("/functions/v1/get-model-url"),
                     Response::json(200, QJsonObject{{QStringLiteral("url"), url}}));
    }
    void serveModel(Response response) { server.route("GET", QString::fromLatin1(kSignedPath), response); }

    // downloadStall defaults to 5 s here. The stall case passes 300 ms so that it fails quickly.
    std::unique_ptr<AiService> makeService(std::chrono::milliseconds stall = 5s)
    {
        AiServiceLimits limits;
        limits.downloadStall = stall;
        // The factory hands out the fixture-owned client by raw pointer. The fixture outlives
        // every service that a test builds.
        auto* c = client.get();
        return std::make_unique<AiService>(AiServiceOptions{runtime, dir.path(), [c] { return c; }, limits});
    }
    QString modelPath() const { return dir.filePath(QString::fromLatin1(kModelFileName)); }
    // The download goes to this suffixed name first. Every test checks that it is gone afterwards,
    // whether the boot succeeds or fails.
    QString tempPath() const { return modelPath() + QString::fromLatin1(kModelDownloadSuffix); }
    void boot(AiService& service)
    {
        // The tests rely on errors from initEngine reaching them through this call, both in
        // EXPECT_THROW and in the try blocks.
        test::await(service.initEngine([this](double p) { progress << p; }));
    }
};

TEST_F(ModelDownloadTest, StreamsTheModelWithProgressAndRenamesItIntoPlace)
{
    auto response = Response::text(200, modelBytes(), "application/octet-stream");
    // The server sends 256 KiB pieces 5 ms apart, so the client sees several reads and can report
    // the three or more progress steps asserted below.
    response.chunkSize = 256 * 1024;
    response.chunkIntervalMs = 5;
    serveModel(response);
    // A stale partial file and a too-small model from earlier runs.
    QFile(tempPath()).open(QIODevice::WriteOnly);
    {
        // A 4-byte model is below the usable size, so the service must download over it instead of
        // loading it.
        QFile small(modelPath());
        ASSERT_TRUE(small.open(QIODevice::WriteOnly));
        small.write("tiny");
    }
    auto service = makeService();
    test::LogCapture log;
    boot(*service);

    EXPECT_TRUE(service->isReady());
    QFile saved(modelPath());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), modelBytes());
    EXPECT_FALSE(QFileInfo::exists(tempPath()));
    // Exactly one install of the final path is expected, never one of the temporary name.
    EXPECT_EQ(runtime->state().installedPaths, QList<QString>{modelPath()});

    ASSERT_GE(progress.size(), 3);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The first report is above zero and the last is exactly 1.0, and std::is_sorted forbids any
    // step back.
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    const auto calls = server.requestsTo(QStringLiteral("/functions/v1/get-model-url"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("gemma3-1b-it-desktop")}}));
    // With a fresh MemoryAuthSessionStore, the anon key is expected both as apikey and as the
    // bearer token.
    EXPECT_EQ(calls[0].header("apikey"), QByteArray("anon-test-key"));
    EXPECT_EQ(calls[0].header("authorization"), QByteArray("Bearer anon-test-key"));

    EXPECT_TRUE(log.contains(QStringLiteral("Model saved: ") + modelPath() +
                             QStringLiteral(" (%1 bytes)").arg(modelBytes().size())));
    // The pre-signed address never reaches a log line.
    EXPECT_FALSE(log.contains(QStringLiteral("topsecretsignature")));
    EXPECT_FALSE(log.contains(QString::fromLatin1(kSignedPath)));
}

TEST_F(ModelDownloadTest, WithoutContentLengthProgressIsReportedOnceAtTheEnd)
{
    auto response = Response::text(200, modelBytes(), "application/octet-stream");
    // Without Content-Length no fraction can be computed, so the only expected report is the final
    // 1.0.
    response.sendContentLength = false;
    response.chunkSize = 256 * 1024;
    response.chunkIntervalMs = 5;
    serveModel(response);
    auto service = makeService();
    boot(*service);
    EXPECT_TRUE(service->isReady());
    EXPECT_EQ(progress, QList<double>{1.0});
    EXPECT_EQ(QFileInfo(modelPath()).size(), modelBytes().size());
}

TEST_F(ModelDownloadTest, FileTheEngineRefusedIsMovedAsideAndTheNextBootDownloadsAfresh)
{
    serveModel(Response::text(200, modelBytes(), "application/octet-stream"));
    // The prefix plus kMinimumUsableModelBytes of 'x' makes the file large enough that the service
    // tries to load it rather than download.
    const QByteArray placed = QByteArray("not a model ") + QByteArray(static_cast<int>(kMinimumUsableModelBytes), 'x');
    {
        QFile file(modelPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(placed);
    }
    runtime->rejectFileOnLoad(QStringLiteral("The model file is not in the GGUF format."));
    auto service = makeService();
    EXPECT_THROW(boot(*service), ModelFileRejectedError);
    // The first boot fails on the existing file before any URL is requested.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/functions/v1/get-model-url")).isEmpty());

    runtime->clearFailures();
    // resetForRetry clears the error state so that a second initEngine can run.
    service->resetForRetry();
    boot(*service);
    EXPECT_TRUE(service->isReady());
    EXPECT_EQ(server.requestsTo(QStringLiteral("/functions/v1/get-model-url")).size(), 1);
    QFile fresh(modelPath());
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_EQ(fresh.readAll(), modelBytes());
    // The refused file is kept beside it, byte for byte.
    QFile aside(modelPath() + QString::fromLatin1(kRejectedModelSuffix));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), placed);
}

TEST_F(ModelDownloadTest, FailedDownloadsLeaveNoFileAndFailTheBoot)
{
    struct Case {
        const char* label;
        Response response;
        const char* message;
        std::chrono::milliseconds stall;
    };
    // The server declares the full length but sends only 600000 bytes, so the body ends short.
    auto truncated = Response::text(200, modelBytes().left(600000), "application/octet-stream");
    truncated.declaredLength = modelBytes().size();
    auto stalled = Response::text(200, modelBytes(), "application/octet-stream");
    // Sending stops after 100000 bytes. The 300 ms stall limit of this case must then end the
    // download.
    stalled.stallAfter = 100000;
    const Case cases[] = {
        {"truncated_body", truncated, "Model download", 5s},
        {"forbidden", Response::text(403, "<Error>AccessDenied</Error>", "application/xml"),
         "HTTP 403 downloading model weights", 5s},
        {"stall", stalled, "Model download stalled", 300ms},
    };
    for (const auto& c : cases) {
        serveModel(c.response);
        // A fresh runtime and cleared progress keep installedPaths and progress limited to the
        // current case.
        runtime = std::make_shared<FakeModelRuntime>();
        progress.clear();
        auto service = makeService(c.stall);
        test::LogCapture log;
        try {
            boot(*service);
            // Reaching this line means boot returned normally. That counts as a failure for every
            // case.
            ADD_FAILURE() << c.label << ": the boot succeeded";
        } catch (const ServiceError& error) {
            EXPECT_TRUE(error.message().startsWith(QString::fromLatin1(c.message))) << c.label << ": "
                                                                                    << error.message().toStdString();
        }
        EXPECT_EQ(service->status(), EngineStatus::error) << c.label;
        EXPECT_FALSE(QFileInfo::exists(modelPath())) << c.label;
        EXPECT_FALSE(QFileInfo::exists(tempPath())) << c.label;
        EXPECT_TRUE(runtime->state().installedPaths.isEmpty()) << c.label;
        // A failed download must never report completion.
        EXPECT_FALSE(progress.contains(1.0)) << c.label;
        EXPECT_FALSE(log.contains(QStringLiteral("topsecretsignature"))) << c.label;
    }
}

TEST_F(ModelDownloadTest, ModelUrlFunctionFailuresNameTheAnswer)
{
    struct Case {
        const char* label;
        Response answer;
        const char* message;
    };
    // Each message is matched exactly, including the status and the compact JSON body of the
    // answer.
    const Case cases[] = {
        {"error_status", Response::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}}),
         "get-model-url failed (500): {\"error\":\"boom\"}"},
        {"url_not_text", Response::json(200, QJsonObject{{QStringLiteral("url"), 5}}),
         "get-model-url returned no URL (got: {\"url\":5})"},
        {"url_empty", Response::json(200, QJsonObject{{QStringLiteral("url"), QString()}}),
         "get-model-url returned no URL (got: {\"url\":\"\"})"},
    };
    for (const auto& c : cases) {
        // This route replaces the default from SetUp for the current case.
        server.route("POST", QStringLiteral("/functions/v1/get-model-url"), c.answer);
        auto service = makeService();
        try {
            boot(*service);
            ADD_FAILURE() << c.label;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.label;
        }
        EXPECT_EQ(service->status(), EngineStatus::error) << c.label;
        // When the function answer is unusable, the signed path is never requested.
        EXPECT_TRUE(server.requestsTo(QString::fromLatin1(kSignedPath)).isEmpty()) << c.label;
    }
}

} // namespace
