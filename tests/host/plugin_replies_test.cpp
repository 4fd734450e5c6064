// Dispatch, argument checks and error replies of the recognition plugin, and
// images that test how the file is read (as stored, large scans).

#include "plugin_harness.h"
#include "support/page_images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using namespace mirvanto::test;
using Kind = toolkit::Reply::Kind;

namespace {

TEST(PluginReplies, OtherMethodsAreNotImplemented)
{
    PluginHarness harness;
    const PluginReply r =
        harness.call(QStringLiteral("recognize"), QVariantMap{{QStringLiteral("imagePath"), QStringLiteral("/x.png")}});
    EXPECT_EQ(r.kind, Kind::NotImplemented);
    EXPECT_EQ(r.replies, 1);
}

TEST(PluginReplies, BadArgumentsAreRefused)
{
    const struct {
        const char* name;
        QVariant arguments;
    } cases[] = {
        {"null", QVariant()},
        {"list", QVariantList{QStringLiteral("/tmp/page.png")}},
        {"string", QStringLiteral("/tmp/page.png")},
        {"map without imagePath", QVariantMap{{QStringLiteral("path"), QStringLiteral("/tmp/page.png")}}},
        {"imagePath a number", QVariantMap{{QStringLiteral("imagePath"), qint64(42)}}},
        {"imagePath null", QVariantMap{{QStringLiteral("imagePath"), QVariant()}}},
    };
    PluginHarness harness;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PluginReply r = harness.call(QStringLiteral("extractText"), c.arguments);
        EXPECT_EQ(r.kind, Kind::Error);
        EXPECT_EQ(r.code, QStringLiteral("INVALID_ARGS"));
        EXPECT_EQ(r.message, QStringLiteral("imagePath required"));
        EXPECT_TRUE(r.details.isNull());
        EXPECT_EQ(r.replies, 1);
    }
}

TEST(PluginReplies, UnreadableFilesGetImageLoad)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString textFile = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile f(textFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("This is a text file with an image's name.\n");
    }
    const QString truncated = dir.filePath(QStringLiteral("cut.jpg"));
    {
        TextPage page(QSize(400, 300));
        page.add(PageText{QStringLiteral("Cut short"), {20, 100}});
        ASSERT_FALSE(page.save(dir.path(), QStringLiteral("whole.jpg")).isEmpty());
        QFile whole(dir.filePath(QStringLiteral("whole.jpg")));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(whole.read(40)); // the header only: no image can be made from it
    }
    const QString paths[] = {
        dir.filePath(QStringLiteral("missing.png")),
        textFile,
        truncated,
        dir.path(), // a folder
        QString(),
    };
    PluginHarness harness;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const PluginReply r = harness.extractText(path);
        EXPECT_EQ(r.kind, Kind::Error);
        EXPECT_EQ(r.code, QStringLiteral("IMAGE_LOAD"));
        EXPECT_EQ(r.message, QStringLiteral("Failed to load image at ") + path);
        EXPECT_TRUE(r.details.isNull());
        EXPECT_EQ(r.replies, 1);
    }
}

TEST(PluginReplies, ImageBeyondTesseractsLimitIsRefusedAndThePluginCarriesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Tesseract keeps coordinates in 16 bits and aborts the process on a
    // wider image; such an image gets an error reply instead.
    QImage strip(40000, 4, QImage::Format_Grayscale8);
    strip.fill(255);
    const QString wide = dir.filePath(QStringLiteral("strip.png"));
    ASSERT_TRUE(strip.save(wide));
    QImage dot(1, 1, QImage::Format_Grayscale8);
    dot.fill(0);
    const QString tiny = dir.filePath(QStringLiteral("dot.png"));
    ASSERT_TRUE(dot.save(tiny));

    PluginHarness harness;
    const PluginReply refused = harness.extractText(wide);
    EXPECT_EQ(refused.kind, Kind::Error);
    EXPECT_EQ(refused.code, QStringLiteral("HANDLER_ERROR"));
    EXPECT_TRUE(refused.message.contains(QStringLiteral("too large"))) << refused.message.toStdString();
    EXPECT_TRUE(refused.details.isNull());

    const PluginReply single = harness.extractText(tiny);
    ASSERT_EQ(single.kind, Kind::Success) << single.message.toStdString();
    EXPECT_EQ(single.value.toMap().value(QStringLiteral("fullText")).toString(), QString());
}

TEST(PluginReplies, LargeScanWithOrientationTagIsReadAsStored)
{
    // A 600-dpi Letter page is about 135 MB decoded, beyond Qt's default
    // limit of 128 MB. Its orientation tag asks for a quarter turn, which
    // must not be applied: boxes refer to the stored pixel grid.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TextPage page(QSize(5100, 6600));
    page.add(PageText{QStringLiteral("Statement for Maria Gonzalez"), {600, 900}, 0, 100});
    const QImage stored = page.render().convertToFormat(QImage::Format_RGB32);
    ASSERT_GT(stored.sizeInBytes(), qsizetype(128) * 1024 * 1024);
    const QString path = dir.filePath(QStringLiteral("scan.jpg"));
    ASSERT_TRUE(writeJpegWithOrientation(stored, path, 6));

    PluginHarness harness;
    const PluginReply r = harness.extractText(path);
    ASSERT_EQ(r.kind, Kind::Success) << r.code.toStdString() << " " << r.message.toStdString();
    const QVariantList words = r.value.toMap().value(QStringLiteral("words")).toList();
    const QList<DrawnWord> drawn = page.words();
    ASSERT_EQ(words.size(), drawn.size()) << r.value.toMap().value(QStringLiteral("fullText")).toString().toStdString();
    for (int i = 0; i < drawn.size(); ++i) {
        const QVariantMap w = words[i].toMap();
        EXPECT_EQ(w.value(QStringLiteral("text")).toString(), drawn[i].text);
        const QRectF box(w.value(QStringLiteral("x")).toDouble(), w.value(QStringLiteral("y")).toDouble(),
                         w.value(QStringLiteral("width")).toDouble(), w.value(QStringLiteral("height")).toDouble());
        EXPECT_TRUE(containsWithSlack(drawn[i].bounds(), box, 2.0)) << drawn[i].text.toStdString();
        EXPECT_NEAR(w.value(QStringLiteral("angle")).toDouble(), 0.0, 0.01);
    }
}

TEST(PluginReplies, ThePageIsReadOffTheThreadThatAnswersTheChannel)
{
    // A FIFO stands in for a slow disk: opening it for reading waits until a
    // writer comes. The writer comes only when told to (or after 10 s, so a
    // fault fails the test instead of hanging it); had the handler read the
    // file itself, the channel's thread would have waited for it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("page.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QByteArray png;
    {
        QImage blank(64, 64, QImage::Format_Grayscale8);
        blank.fill(255);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(blank.save(&buffer, "PNG"));
    }
    std::mutex mutex;
    std::condition_variable goSignal;
    bool go = false;
    std::atomic<bool> writerCame{false};
    std::thread writer([&] {
        {
            std::unique_lock lock(mutex);
            goSignal.wait_for(lock, std::chrono::seconds(10), [&] { return go; });
        }
        writerCame = true;
        QFile out(fifo);
        if (out.open(QIODevice::WriteOnly))
            out.write(png);
    });

    PluginHarness harness;
    int replies = 0;
    toolkit::Reply reply;
    harness.registry().send(QString::fromLatin1(mirvanto::host::kVisionOcrChannel), extractTextCall(fifo),
                            [&](const toolkit::Reply& r) {
                                ++replies;
                                reply = r;
                            });
    // Runs the handler (the call is delivered from the event loop).
    QCoreApplication::processEvents();
    EXPECT_FALSE(writerCame.load()) << "the handler waited for the file";
    {
        std::lock_guard lock(mutex);
        go = true;
    }
    goSignal.notify_all();
    QDeadlineTimer deadline(60000);
    while (replies == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    writer.join();
    ASSERT_EQ(replies, 1);
    EXPECT_EQ(reply.kind, Kind::Success) << reply.code.toStdString() << " " << reply.message.toStdString();
}

} // namespace
