/*
 * Tests how AiService gets its model when the file has to be fetched. A loopback HTTP server
 * answers both the backend's get-model-url function and the storage request for the bytes, and
 * FakeModelRuntime records which paths get installed and can be scripted to refuse a file. Each
 * fixture test routes answers, places files in a temporary documents directory, builds a service
 * with makeService and boots it. It then checks the model path, the temporary download path, the
 * installed paths, the progress values and the captured log. Routes must be set before the boot,
 * since the boot asks for the signed address first and fetches it second.
 */
#include "app/accounts/supabase_client.h"
#include "app/model/ai_service.h"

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

// A GGUF header (magic, version 3, no tensors, no metadata), then a pattern
// past the reuse threshold, so a wrong byte shows. The runtime's own check
// of the rest is the fake's to script.
QByteArray modelBytes()
{
    // The buffer is 4096 bytes longer than kMinimumUsableModelBytes, so it is big enough to be
    // reused. Each byte is (i*31+7) mod 251; for example, byte 1 is 38. A dropped or shifted chunk
    // therefore changes the content the tests compare.
    QByteArray bytes(static_cast<int>(kMinimumUsableModelBytes) + 4096, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 31 + 7) % 251);
    }
    // The explicit length keeps the embedded zero bytes; without it QByteArray would stop at the
    // first zero.
    const QByteArray header("GGUF\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", kGgufHeaderBytes);
    // Only the first kGgufHeaderBytes bytes are overwritten, so the total size stays the same.
    bytes.replace(0, header.size(), header);
    return bytes;
}

// What an earlier run left at the model path: too small to be reused, and
// what must still be there when a download is refused.
constexpr auto kOldModel = "old model bytes";

// The path the storage route answers on; the tests also check that it never shows up in a log
// line.
constexpr auto kSignedPath = "/storage/model.bin";
// The query part added to the signed address. Its value is searched for in the captured log to
// show the full address is never written out.
constexpr auto kSignature = "X-Amz-Signature=topsecretsignature";

// Each test gets a fresh temporary directory, server and fake runtime; progress collects, in
// order, every value the boot's callback reports.
class ModelDownloadTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    LoopbackHttpServer server;
    // Tests that loop over cases replace this pointer before each makeService, so each case starts
    // with no installed paths and no scripted failures.
    std::shared_ptr<FakeModelRuntime> runtime = std::make_shared<FakeModelRuntime>();
    std::unique_ptr<SupabaseClient> client;
    QList<double> progress;

    void SetUp() override
    {
        // The backend base URL is the loopback server, so the client's function call and the
        // signed address both reach the same server.
        SupabaseConfig config{server.baseUrl().toString(), QStringLiteral("anon-test-key")};
        client = std::make_unique<SupabaseClient>(config, std::make_shared<MemoryAuthSessionStore>());
        // The default get-model-url answer is the signed address on this server; tests that need a
        // different answer route it again.
        serveUrl(QJsonValue(signedUrl()));
    }

    // This is plain http on the loopback. It is fetched because the backend is on the loopback
    // too, as the ModelAddress cases show.
    QString signedUrl() const { return server.url(QString::fromLatin1(kSignedPath)).toString() + "?" + kSignature; }
    // Tests call this again after SetUp to change what get-model-url answers.
    void serveUrl(const QJsonValue& url)
    {
        server.route("POST", QStringLiteral("/functions/v1/get-model-url"),
                     Response::json(200, QJsonObject{{QStringLiteral("url"), url}}));
    }
    // Serves the model bytes, or a failure, at the path the signed address points to.
    void serveModel(Response response) { server.route("GET", QString::fromLatin1(kSignedPath), response); }

    // stall is the longest the download may go without receiving bytes before it fails, and
    // maxBytes is the size at which it is stopped. The stall and size cases shrink these to 300 ms
    // and 2 MiB so they finish quickly.
    std::unique_ptr<AiService> makeService(std::chrono::milliseconds stall = 5s,
                                           qint64 maxBytes = kMaxModelDownloadBytes)
    {
        AiServiceLimits limits;
        limits.downloadStall = stall;
        limits.maxModelBytes = maxBytes;
        // The provider lambda captures the raw client pointer; the fixture's unique_ptr keeps the
        // client alive for as long as the test's service exists.
        auto* c = client.get();
        return std::make_unique<AiService>(AiServiceOptions{runtime, dir.path(), [c] { return c; }, limits});
    }
    // The download is written to tempPath and only takes modelPath's place once accepted. That is
    // why the failure cases check that neither a temp file nor a new model file is left.
    QString modelPath() const { return dir.filePath(QString::fromLatin1(kModelFileName)); }
    QString tempPath() const { return modelPath() + QString::fromLatin1(kModelDownloadSuffix); }
    void boot(AiService& service)
    {
        // Blocks until initEngine's task finishes and rethrows its error; every progress value is
        // appended in the order it is reported.
        test::await(service.initEngine([this](double p) { progress << p; }));
    }
    // The boot's failure text; empty when it booted.
    QString bootFailure(AiService& service)
    {
        // errorText turns any caught exception into its text, so the tests can search the message
        // whatever the exception type.
        try {
            boot(service);
        } catch (const std::exception&) {
            return errorText(std::current_exception());
        }
        return {};
    }
    // kOldModel is below the reuse size, so every boot tries a download; afterwards the tests
    // check these bytes are still there.
    void placeOldModel()
    {
        QFile old(modelPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(kOldModel);
    }
    QByteArray modelPathBytes() const
    {
        QFile file(modelPath());
        // Returns empty when the file is missing, so a removed model never compares equal to
        // kOldModel.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A stale empty temp file and a 4-byte model are both in the way. The small model is too small to
// reuse, so the boot downloads, overwrites the temp file and moves it into place.
TEST_F(ModelDownloadTest, StreamsTheModelWithProgressAndRenamesItIntoPlace)
{
    auto response = Response::text(200, modelBytes(), "application/octet-stream");
    // 256 KiB chunks sent 5 ms apart make the body arrive over several reads, so progress is
    // reported several times during the transfer.
    response.chunkSize = 256 * 1024;
    response.chunkIntervalMs = 5;
    serveModel(response);
    // A stale partial file and a too-small model from earlier runs.
    QFile(tempPath()).open(QIODevice::WriteOnly);
    {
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
    // The runtime is given the final path, never the temp path, and only once.
    EXPECT_EQ(runtime->state().installedPaths, QList<QString>{modelPath()});

    // At least three values that never fall, start above zero and end at exactly 1.0 show that
    // progress was reported during the transfer and not only at its end.
    ASSERT_GE(progress.size(), 3);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    const auto calls = server.requestsTo(QStringLiteral("/functions/v1/get-model-url"));
    ASSERT_EQ(calls.size(), 1);
    // The function is asked for one fixed model name, and both headers carry the anon key.
    EXPECT_EQ(calls[0].json(), (QJsonObject{{QStringLiteral("model"), QStringLiteral("gemma3-1b-it-desktop")}}));
    EXPECT_EQ(calls[0].header("apikey"), QByteArray("anon-test-key"));
    EXPECT_EQ(calls[0].header("authorization"), QByteArray("Bearer anon-test-key"));

    // The saved line names the final path and the byte count, here kMinimumUsableModelBytes +
    // 4096.
    EXPECT_TRUE(log.contains(QStringLiteral("Model saved: ") + modelPath()
                             + QStringLiteral(" (%1 bytes)").arg(modelBytes().size())));
    // The pre-signed address never reaches a log line.
    EXPECT_FALSE(log.contains(QStringLiteral("topsecretsignature")));
    // Not even the path part of the signed address is logged.
    EXPECT_FALSE(log.contains(QString::fromLatin1(kSignedPath)));
}

// Without Content-Length there is no total to divide by, so no fraction is reported during the
// transfer; the only value is 1.0 once it completes.
TEST_F(ModelDownloadTest, WithoutContentLengthProgressIsReportedOnceAtTheEnd)
{
    auto response = Response::text(200, modelBytes(), "application/octet-stream");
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

// The placed file is big enough to reuse, but the runtime refuses it on load. The first boot
// throws without asking for an address, and only after resetForRetry does a second boot fetch a
// new file.
TEST_F(ModelDownloadTest, FileTheEngineRefusedIsMovedAsideAndTheNextBootDownloadsAfresh)
{
    serveModel(Response::text(200, modelBytes(), "application/octet-stream"));
    // The file starts with text that is no GGUF header and is padded past
    // kMinimumUsableModelBytes, so the service tries to load it instead of downloading.
    const QByteArray placed = QByteArray("not a model ") + QByteArray(static_cast<int>(kMinimumUsableModelBytes), 'x');
    {
        QFile file(modelPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(placed);
    }
    runtime->rejectFileOnLoad(QStringLiteral("The model file is not in the GGUF format."));
    auto service = makeService();
    EXPECT_THROW(boot(*service), ModelFileRejectedError);
    // The refusal comes before any address is requested.
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/functions/v1/get-model-url")).isEmpty());

    runtime->clearFailures();
    // By the end of this boot, the refused file sits under kRejectedModelSuffix and the model path
    // holds the fresh download.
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

// Every case is a download that ends badly. Each must fail the boot with status error, leave
// neither a model file nor a temp file, install nothing and never report 1.0.
TEST_F(ModelDownloadTest, FailedDownloadsLeaveNoFileAndFailTheBoot)
{
    struct Case {
        const char* label;
        Response response;
        const char* message;
        std::chrono::milliseconds stall;
    };
    // Sends 600000 bytes but declares the full length, so the body ends early.
    auto truncated = Response::text(200, modelBytes().left(600000), "application/octet-stream");
    truncated.declaredLength = modelBytes().size();
    auto stalled = Response::text(200, modelBytes(), "application/octet-stream");
    // Sends 100000 bytes and then goes silent; with the case's 300 ms stall limit the service
    // gives up.
    stalled.stallAfter = 100000;
    // No old model is placed in these cases, so the model path must simply stay absent.
    const Case cases[] = {
        {"truncated_body", truncated, "Model download", 5s},
        {"forbidden", Response::text(403, "<Error>AccessDenied</Error>", "application/xml"),
         "HTTP 403 downloading model weights", 5s},
        {"stall", stalled, "Model download stalled", 300ms},
    };
    for (const auto& c : cases) {
        serveModel(c.response);
        // A fresh runtime and cleared progress for each case, since the fixture members outlive
        // each iteration.
        runtime = std::make_shared<FakeModelRuntime>();
        progress.clear();
        auto service = makeService(c.stall);
        test::LogCapture log;
        try {
            boot(*service);
            ADD_FAILURE() << c.label << ": the boot succeeded";
        } catch (const ServiceError& error) {
            // Only the start of the message is compared; the truncated case checks just the prefix
            // "Model download".
            EXPECT_TRUE(error.message().startsWith(QString::fromLatin1(c.message)))
                << c.label << ": " << error.message().toStdString();
        }
        EXPECT_EQ(service->status(), EngineStatus::error) << c.label;
        EXPECT_FALSE(QFileInfo::exists(modelPath())) << c.label;
        EXPECT_FALSE(QFileInfo::exists(tempPath())) << c.label;
        EXPECT_TRUE(runtime->state().installedPaths.isEmpty()) << c.label;
        EXPECT_FALSE(progress.contains(1.0)) << c.label;
        EXPECT_FALSE(log.contains(QStringLiteral("topsecretsignature"))) << c.label;
    }
}

// A complete answer is not yet a model: what the storage, a proxy or a
// hostile server sends never takes the old model's place.
TEST_F(ModelDownloadTest, AnAnswerThatIsNoModelNeverReplacesTheOldOne)
{
    // An HTML page padded past the reuse size: large enough, but with no GGUF header.
    QByteArray page = "<html><body>Access denied by the company proxy.";
    page += QByteArray(static_cast<int>(kMinimumUsableModelBytes), ' ') + "</body></html>";
    // The first 4096 model bytes are repeated: endlessly with no size, and to 3 MiB with
    // Content-Length (overDeclared) or without it (overUndeclared). Against the 2 MiB limit set
    // below, all three must be stopped.
    auto endless = Response::text(200, modelBytes().left(4096), "application/octet-stream");
    endless.repeatedLength = Response::kEndless;
    auto overDeclared = Response::text(200, modelBytes().left(4096), "application/octet-stream");
    overDeclared.repeatedLength = 3 * 1024 * 1024;
    auto overUndeclared = overDeclared;
    overUndeclared.sendContentLength = false;
    struct Case {
        const char* label;
        Response answer;
        const char* message;
        bool runtimeRejects;
    };
    // Each case names a phrase the boot's failure text must contain. Only
    // header_ok_runtime_refuses gets past the service's own checks and is then refused by the
    // runtime's file check.
    const Case cases[] = {
        {"shorter_than_a_header", Response::text(200, "GGUF\x03", "application/octet-stream"), "too short", false},
        {"html_page", Response::text(200, page, "text/html"), "not a model file in the GGUF format", false},
        {"header_ok_runtime_refuses", Response::text(200, modelBytes(), "application/octet-stream"),
         "its header could not be read", true},
        {"declared_past_the_limit", overDeclared, "Model download stopped: larger than the limit", false},
        {"undeclared_past_the_limit", overUndeclared, "Model download stopped: larger than the limit", false},
        {"endless", endless, "Model download stopped: larger than the limit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        placeOldModel();
        serveModel(c.answer);
        runtime = std::make_shared<FakeModelRuntime>();
        // Only this case scripts the fake runtime to refuse at the file check.
        if (c.runtimeRejects) {
            runtime->rejectFileOnCheck(
                QStringLiteral("The model file is truncated or damaged: its header could not be read."));
        }
        // The 2 MiB limit lets the 3 MiB and endless answers cross it quickly.
        auto service = makeService(5s, 2 * 1024 * 1024);
        const QString failure = bootFailure(*service);
        EXPECT_TRUE(failure.contains(QString::fromLatin1(c.message))) << failure.toStdString();
        EXPECT_EQ(service->status(), EngineStatus::error);
        // Whatever the answer, the old bytes stay, no temp file is left and nothing is moved under
        // the rejected suffix.
        EXPECT_EQ(modelPathBytes(), QByteArray(kOldModel));
        EXPECT_FALSE(QFileInfo::exists(tempPath()));
        EXPECT_FALSE(QFileInfo::exists(modelPath() + QString::fromLatin1(kRejectedModelSuffix)));
        EXPECT_TRUE(runtime->state().installedPaths.isEmpty());
    }
}

// Only https is fetched; plain http only to this machine while the backend is
// here too (the test tools), and a redirect only to https.
TEST_F(ModelDownloadTest, OnlyHttpsAddressesAndRedirectsAreFollowed)
{
    // A file outside the documents directory that holds valid model bytes, so fetching it through
    // a file address would pass every check.
    QTemporaryDir elsewhere;
    const QString secret = elsewhere.filePath(QStringLiteral("secret.txt"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(modelBytes()); // would even pass the header check
    }
    server.route("GET", QStringLiteral("/plain"), Response::text(200, modelBytes(), "application/octet-stream"));
    auto toPlain = Response::text(302, "moved");
    // A redirect to a plain http path on this server. The later check that /plain received no
    // request shows the redirect was not followed.
    toPlain.headers.append({"Location", server.url(QStringLiteral("/plain")).toString().toUtf8()});
    auto toFile = Response::text(302, "moved");
    // A redirect to the local file holding the model bytes.
    toFile.headers.append({"Location", QUrl::fromLocalFile(secret).toEncoded()});
    struct Case {
        const char* label;
        QString url;
        std::optional<Response> answer; // at the signed path
        const char* message;
    };
    // The first four addresses are refused before any fetch. http_elsewhere shows that plain http
    // is refused when the host is not the loopback, even though the backend is. In the last case
    // the message is empty, and every text contains the empty string, so that case checks only
    // what is left on disk.
    const Case cases[] = {
        {"file_address", QUrl::fromLocalFile(secret).toString(), std::nullopt, "not https"},
        {"data_address", QStringLiteral("data:application/octet-stream;base64,R0dVRgM="), std::nullopt, "not https"},
        {"ftp_address", QStringLiteral("ftp://127.0.0.1/model.bin"), std::nullopt, "not https"},
        {"http_elsewhere", QStringLiteral("http://models.example.com/model.bin"), std::nullopt, "not https"},
        {"redirect_to_http", signedUrl(), toPlain, "redirected it to an address that is not https"},
        {"redirect_to_file", signedUrl(), toFile, ""}, // refused by us or by Qt: the old model stays either way
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        placeOldModel();
        serveUrl(QJsonValue(c.url));
        if (c.answer) {
            serveModel(*c.answer);
        }
        // Clears recorded requests so the /plain check counts only this case.
        server.clearRequests();
        auto service = makeService();
        const QString failure = bootFailure(*service);
        EXPECT_TRUE(failure.contains(QString::fromLatin1(c.message))) << failure.toStdString();
        EXPECT_EQ(modelPathBytes(), QByteArray(kOldModel));
        EXPECT_FALSE(QFileInfo::exists(tempPath()));
        EXPECT_TRUE(server.requestsTo(QStringLiteral("/plain")).isEmpty());
        EXPECT_TRUE(runtime->state().installedPaths.isEmpty());
    }
}

TEST(ModelAddress, HttpOnlyToLoopbackWhileTheBackendIsThere)
{
    struct Case {
        const char* url;
        const char* backend;
        bool fetched;
    };
    const Case cases[] = {
        {"https://storage.example.com/m?sig=1", "https://p.supabase.co", true},
        {"HTTPS://storage.example.com/m", "https://p.supabase.co", true},
        {"http://127.0.0.1:9000/m", "http://127.0.0.1:8000", true},
        {"http://localhost/m", "http://[::1]:8000", true},
        {"http://127.0.0.1:9000/m", "https://p.supabase.co", false},
        {"http://storage.example.com/m", "http://127.0.0.1:8000", false},
        {"http://127.0.0.1.example.com/m", "http://127.0.0.1:8000", false},
        {"file:///etc/hostname", "http://127.0.0.1:8000", false},
        {"https:///m", "https://p.supabase.co", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::isFetchableModelUrl(QUrl(QString::fromLatin1(c.url)), QUrl(QString::fromLatin1(c.backend))),
                  c.fetched)
            << c.url << " with " << c.backend;
    }
}

// Each failure of the function names its status and part of the answer, and no request reaches the
// signed path.
TEST_F(ModelDownloadTest, ModelUrlFunctionFailuresNameTheAnswer)
{
    struct Case {
        const char* label;
        Response answer;
        const char* message;
    };
    // For the HTML page only "Error" follows the status, not the page itself. When url is not a
    // non-empty string, the message quotes the JSON that came back.
    const Case cases[] = {
        {"error_status", Response::json(500, QJsonObject{{QStringLiteral("error"), QStringLiteral("boom")}}),
         "get-model-url failed (500): boom"},
        {"html_error_page", Response::text(502, "<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html"),
         "get-model-url failed (502): Error"},
        {"url_not_text", Response::json(200, QJsonObject{{QStringLiteral("url"), 5}}),
         "get-model-url returned no URL (got: {\"url\":5})"},
        {"url_empty", Response::json(200, QJsonObject{{QStringLiteral("url"), QString()}}),
         "get-model-url returned no URL (got: {\"url\":\"\"})"},
    };
    for (const auto& c : cases) {
        // Routes directly, over the SetUp answer, because these answers are not a url value built
        // by serveUrl.
        server.route("POST", QStringLiteral("/functions/v1/get-model-url"), c.answer);
        auto service = makeService();
        try {
            boot(*service);
            ADD_FAILURE() << c.label;
        } catch (const HttpError& error) {
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.label;
        }
        EXPECT_EQ(service->status(), EngineStatus::error) << c.label;
        EXPECT_TRUE(server.requestsTo(QString::fromLatin1(kSignedPath)).isEmpty()) << c.label;
    }
}

} // namespace
