// The library on disk: start-up (init with an intact index, which also
// checks every document folder for links and partial files) against GNU
// find walking the same folders, and storing an original (copy, sync of the
// file and of its folder, rename) against `dd conv=fsync` copying the same
// file. Both peers run as child processes; their start cost is part of
// their figure, so small trees favour us.

#include "app/library/library_service.h"

#include "app/utils/durable_file.h"
#include "app/utils/folder_fd.h"
#include "support/await.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fcntl.h>

using namespace mirvanto;

namespace {

constexpr int kDocuments = 3000;
constexpr int kRuns = 5;
constexpr qint64 kOriginalBytes = 24 << 20;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double runPeer(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
    return ms;
}

QByteArray smallPdf()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("page"));
    p.end();
    return bytes;
}

// A library of kDocuments folders with originals and thumbnails, and its index.
void plantLibrary(const QString& appDir)
{
    const QString scans = appDir + QStringLiteral("/library/scans");
    QDir().mkpath(scans);
    const QByteArray pdf = smallPdf();
    nlohmann::ordered_json index = nlohmann::ordered_json::array();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kDocuments; ++i) {
        LibraryDocument d;
        d.id = QStringLiteral("0000018d%1-%2").arg(i, 8, 16, QLatin1Char('0')).arg(i * 7919, 8, 16, QLatin1Char('0'));
        d.title = QStringLiteral("Document %1").arg(i);
        d.createdAt = now.addSecs(-i);
        d.updatedAt = now;
        d.pageCount = 1;
        d.originalFilePath = LibraryDocument::relativePath(d.id, kOriginalFileName);
        d.thumbnailPath = LibraryDocument::relativePath(d.id, kThumbnailFileName);
        const QString dir = scans + QLatin1Char('/') + d.id;
        QDir().mkpath(dir);
        for (const char* name : {kOriginalFileName, kThumbnailFileName}) {
            QFile f(dir + QLatin1Char('/') + QLatin1String(name));
            f.open(QIODevice::WriteOnly);
            f.write(pdf);
        }
        index.push_back(d.toJson());
    }
    QFile f(appDir + QStringLiteral("/library/index.json"));
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray::fromStdString(index.dump()));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    plantLibrary(dir.path());

    // Warm the page cache for both sides first.
    runPeer(QStringLiteral("find"), {dir.path(), QStringLiteral("-name"), QStringLiteral("*.tmp")});
    std::vector<double> ours;
    std::vector<double> peer;
    for (int run = 0; run < kRuns; ++run) {
        LibraryService service(dir.path());
        QElapsedTimer t;
        t.start();
        test::await(service.init());
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        if (service.documents().size() != kDocuments || !service.indexTrusted()) {
            std::fprintf(stderr, "init read %lld documents\n", qlonglong(service.documents().size()));
            return 1;
        }
        peer.push_back(
            runPeer(QStringLiteral("find"),
                    {dir.path() + QStringLiteral("/library/scans"), QStringLiteral("-name"), QStringLiteral("*.tmp")}));
    }
    std::printf("init of %d documents: %.1f ms; find over the same folders: %.1f ms; ratio %.2f\n", kDocuments,
                median(ours), median(peer), median(ours) / median(peer));

    // Storing an original of kOriginalBytes.
    // A scanned-looking original: pages of noise, which no compression shrinks.
    const QString source = dir.filePath(QStringLiteral("source.pdf"));
    {
        QPdfWriter writer(source);
        QPainter p(&writer);
        QImage noise(1600, 1600, QImage::Format_RGB32);
        quint32 x = 2463534242u;
        for (qint64 written = 0; written < kOriginalBytes; written += qint64(noise.sizeInBytes()) * 3 / 4) {
            for (int row = 0; row < noise.height(); ++row) {
                auto* line = reinterpret_cast<quint32*>(noise.scanLine(row));
                for (int col = 0; col < noise.width(); ++col) {
                    x ^= x << 13;
                    x ^= x >> 17;
                    x ^= x << 5;
                    line[col] = 0xff000000u | (x & 0xffffffu);
                }
            }
            if (written > 0)
                writer.newPage();
            p.drawImage(QRect(0, 0, writer.width(), writer.height()), noise);
        }
    }
    std::printf("original: %.1f MB\n", double(QFileInfo(source).size()) / (1 << 20));
    // A library of its own, so the figure is the copy and not the save of
    // a large index.
    QTemporaryDir storeDir;
    LibraryService service(storeDir.path());
    test::await(service.init());
    ours.clear();
    peer.clear();
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        const LibraryDocumentPtr d =
            test::await(service.createDocument(1, std::nullopt, source, QStringLiteral("bench")));
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        test::await(service.deleteDocument(d->id));
        const QString target = dir.filePath(QStringLiteral("dd-copy.pdf"));
        peer.push_back(runPeer(QStringLiteral("dd"),
                               {QStringLiteral("if=") + source, QStringLiteral("of=") + target, QStringLiteral("bs=1M"),
                                QStringLiteral("conv=fsync"), QStringLiteral("status=none")}));
        QFile::remove(target);
    }
    std::printf(
        "store the original (copy, thumbnail, index, four syncs): %.1f ms; dd conv=fsync of the same file: %.1f ms; ratio %.2f\n",
        median(ours), median(peer), median(ours) / median(peer));

    // The durable copy alone (write beside, sync the file, rename, sync the
    // folder), which is the part dd does too; the rest of storing is the
    // thumbnail render and the index.
    ours.clear();
    const UniqueFd folder(::open(QFile::encodeName(storeDir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        durable::copyAt(folder.get(), QStringLiteral("copy.pdf"), source);
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        QFile::remove(storeDir.filePath(QStringLiteral("copy.pdf")));
    }
    std::printf("durable copy alone: %.1f ms; dd conv=fsync: %.1f ms; ratio %.2f\n", median(ours), median(peer),
                median(ours) / median(peer));
    return 0;
}
