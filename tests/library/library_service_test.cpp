/*
 * Checks LibraryService's start and document operations against a real temporary folder, reading
 * its Qt log through a captured message handler. Tests cover rebuilding a missing or damaged index
 * from the scans folders, trusting a saved index and sweeping orphans on the next start, and
 * keeping index content off the plain log. They also cover creating documents from a PDF, from
 * images or from nothing; redaction, export, share, rename and delete; removal of recorded
 * exports; and ordering when inits, saves, stores and clears overlap on the service's file thread.
 */
#include "app/library/library_service.h"
#include "app/utils/logging.h"

#include "support/await.h"
#include "support/text_pdf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <vector>

using namespace mirvanto;
using test::await;

namespace {

// The library logs from its file thread too.
std::mutex g_logMutex;
// Each captured message text is appended here; the level and category are dropped.
QStringList g_log;

// Installed as Qt's message handler for each test. It locks because messages also arrive from the
// service's file thread.
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    std::lock_guard lock(g_logMutex);
    g_log.append(message);
}

void writePdf(const QString& path, int pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QList<test::PdfPage> drawn;
    for (int i = 0; i < pages; ++i)
        drawn.append(test::PdfPage{{{200, 200}, QStringLiteral("Page %1").arg(i + 1)}});
    // The writer's own resolution and font: small files, as a user's would be.
    ASSERT_TRUE(test::writeTextPdf(path, drawn, {QPageSize(QPageSize::Letter), std::nullopt, std::nullopt, 0}));
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives -1 for a file that does not load, so a missing file never matches a real page count.
int pdfPages(const QString& path)
{
    QPdfDocument pdf;
    return pdf.load(path) == QPdfDocument::Error::None ? pdf.pageCount() : -1;
}

constexpr auto kIdA = "0000018d00000001-00000001";
constexpr auto kIdB = "0000018d00000002-00000002";

class LibraryServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        g_log.clear();
        // The previous handler is kept so TearDown can restore it. The log is cleared for each
        // test.
        m_previous = qInstallMessageHandler(captureLog);
    }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    QString root() const { return m_dir.path() + QStringLiteral("/library"); }
    QString scan(const QString& id, const char* file = nullptr) const
    {
        return root() + QStringLiteral("/scans/") + id + (file ? QLatin1Char('/') + QLatin1String(file) : QString());
    }
    std::unique_ptr<LibraryService> started()
    {
        auto service = std::make_unique<LibraryService>(m_dir.path());
        await(service->init());
        return service;
    }
    // QStringList::filter matches the substring anywhere in a line, so this keeps the service's
    // own lines with their prefix.
    QStringList libraryLines() const
    {
        std::lock_guard lock(g_logMutex);
        return g_log.filter(QStringLiteral("LibraryService: "));
    }

    QTemporaryDir m_dir;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

TEST_F(LibraryServiceTest, MissingIndexIsRebuiltFromFoldersAndNothingIsSwept)
{
    // Two document folders with 2- and 3-page originals, and a third holding only a thumbnail
    // whose bytes are not a JPEG image.
    writePdf(scan(QString::fromLatin1(kIdA), kOriginalFileName), 2);
    writePdf(scan(QString::fromLatin1(kIdB), kOriginalFileName), 3);
    writeBytes(scan(QStringLiteral("0000018d00000003-00000003"), kThumbnailFileName), "jpeg");
    auto service = started();

    // The thumbnail-only folder does not become a document.
    ASSERT_EQ(service->documents().size(), 2);
    for (const LibraryDocumentPtr& d : service->documents()) {
        EXPECT_EQ(d->title, QStringLiteral("Recovered scan"));
        EXPECT_EQ(d->pageCount, d->id == QLatin1String(kIdA) ? 2 : 3);
        EXPECT_EQ(d->status, DocumentStatus::notRedacted);
        EXPECT_TRUE(QFile::exists(service->resolve(d->thumbnailPath)));
    }
    const QStringList lines = libraryLines();
    // Exactly four service lines in this order: missing index, rebuild count, the start with its
    // count, and the skipped sweep.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("LibraryService: index.json missing, rebuilding"));
    EXPECT_EQ(lines[1], QStringLiteral("LibraryService: rebuilt index with 2 documents"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("LibraryService: initialized at "))
                && lines[2].endsWith(QStringLiteral(" (2 documents)")));
    // A rebuilt index is not trusted, so no folder is removed on this start.
    EXPECT_TRUE(lines[3].contains(QStringLiteral("orphan sweep SKIPPED")));
    EXPECT_FALSE(service->indexTrusted());
    // The folder with only a thumbnail survives this start...
    EXPECT_TRUE(QFileInfo::exists(scan(QStringLiteral("0000018d00000003-00000003"))));

    // ...and the next start trusts the saved index and removes it as an orphan.
    auto next = started();
    // The index saved by the rebuild is read and trusted this time, which lets the sweep run.
    EXPECT_TRUE(next->indexTrusted());
    EXPECT_EQ(next->documents().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(scan(QStringLiteral("0000018d00000003-00000003"))));
    EXPECT_TRUE(libraryLines().contains(QStringLiteral("LibraryService: swept 1 orphan folder(s)")));
}

TEST_F(LibraryServiceTest, SecondInitReadsNothing)
{
    auto service = started();
    // Written after a finished init; a second init that read the index would log the failure.
    writeBytes(root() + QStringLiteral("/index.json"), "garbage");
    // Drops the first start's lines, so only what the second init logs is checked.
    g_log.clear();
    await(service->init());
    EXPECT_TRUE(libraryLines().isEmpty());
}

TEST_F(LibraryServiceTest, UnreadableIndexIsRebuiltAndFoldersAreKept)
{
    writePdf(scan(QString::fromLatin1(kIdA), kOriginalFileName), 1);
    // A folder with no PDF at all is not a document, yet it stays because the rebuilt index is
    // untrusted and no sweep runs.
    writeBytes(scan(QStringLiteral("0000018d00000009-00000009"), "notes.txt"), "kept");
    // A well-formed entry next to one whose page count has a fraction part.
    writeBytes(
        root() + QStringLiteral("/index.json"),
        QByteArray(R"([{"id":")") + kIdA
            + R"(","title":"Mine","createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-01T00:00:00.000Z",)"
              R"("pageCount":1.5,"originalFilePath":"scans/x/original.pdf","thumbnailPath":"scans/x/thumbnail.jpg"}])");
    // The fractional pageCount rejects the whole index, including the well-formed entry, so kIdA
    // comes back under the rebuild's title.
    auto service = started();
    ASSERT_EQ(service->documents().size(), 1);
    EXPECT_EQ(service->documents()[0]->title, QStringLiteral("Recovered scan"));
    // The first service line names the failed load; the reason follows after the colon.
    EXPECT_TRUE(libraryLines()[0].startsWith(QStringLiteral("LibraryService: index load failed, rebuilding: ")));
    EXPECT_TRUE(QFile::exists(scan(QStringLiteral("0000018d00000009-00000009"), "notes.txt")));
}

TEST_F(LibraryServiceTest, DamagedIndexKeepsItsContentOffThePlainLog)
{
    writePdf(scan(QString::fromLatin1(kIdA), kOriginalFileName), 1);
    // Cut off inside a title: the JSON library's error text quotes what it read last.
    const QByteArray damaged = QByteArray(R"([{"id":")") + kIdA + R"(","title":"Jane Roe HIV test results)";
    writeBytes(root() + QStringLiteral("/index.json"), damaged);
    auto service = started();
    ASSERT_EQ(service->documents().size(), 1);
    EXPECT_EQ(service->documents()[0]->title, QStringLiteral("Recovered scan"));
    EXPECT_TRUE(
        libraryLines().contains(QStringLiteral("LibraryService: index load failed, rebuilding: index.json is damaged")))
        << libraryLines().join(u'\n').toStdString();
    // Checks every captured line, not only the service's, for the planted title text.
    for (const QString& line : std::as_const(g_log))
        EXPECT_FALSE(line.contains(QStringLiteral("Jane Roe"))) << line.toStdString();

    // The library's own words are on the content category, for whoever turns it on.
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, true);
    writeBytes(root() + QStringLiteral("/index.json"), damaged);
    g_log.clear();
    // Only the log matters; the returned service is destroyed at the end of the statement.
    started();
    const_cast<QLoggingCategory&>(lcContent()).setEnabled(QtDebugMsg, false);
    // With the content category on, the damaged text does appear, so it was withheld on the plain
    // log and not simply lost.
    EXPECT_FALSE(g_log.filter(QStringLiteral("Jane Roe")).isEmpty()) << g_log.join(u'\n').toStdString();
}

TEST_F(LibraryServiceTest, EmptyIndexIsIntactAndSweepsEveryFolder)
{
    // "[]" is a valid, trusted index, so kIdA's folder is unlisted and is swept on this very
    // start.
    writeBytes(root() + QStringLiteral("/index.json"), "[]");
    writePdf(scan(QString::fromLatin1(kIdA), kOriginalFileName), 1);
    auto service = started();
    EXPECT_TRUE(service->indexTrusted());
    EXPECT_TRUE(service->documents().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(scan(QString::fromLatin1(kIdA))));
}

TEST_F(LibraryServiceTest, FolderWithOnlyARedactedVersion)
{
    // The folder holds only a 4-page redacted.pdf with a known modification time, which the
    // rebuild uses as createdAt.
    writePdf(scan(QString::fromLatin1(kIdA), kRedactedFileName), 4);
    const QDateTime mtime(QDate(2022, 5, 6), QTime(7, 8, 9));
    QFile f(scan(QString::fromLatin1(kIdA), kRedactedFileName));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(mtime, QFileDevice::FileModificationTime));
    f.close();
    auto service = started();
    ASSERT_EQ(service->documents().size(), 1);
    const LibraryDocumentPtr d = service->documents()[0];
    EXPECT_EQ(d->status, DocumentStatus::redacted);
    EXPECT_EQ(d->pageCount, 4);
    EXPECT_EQ(d->createdAt, mtime);
    // toIsoText prints milliseconds and no zone marker here.
    EXPECT_EQ(toIsoText(d->createdAt), QStringLiteral("2022-05-06T07:08:09.000"));
    EXPECT_FALSE(service->hasOriginal(*d));
    // The stored path is relative to the library root, as with every path the service keeps.
    EXPECT_EQ(d->redactedFilePath, QStringLiteral("scans/%1/redacted.pdf").arg(QLatin1String(kIdA)));
}

TEST_F(LibraryServiceTest, CreateBeforeInitFailsAndMakesNoFolder)
{
    LibraryService service(m_dir.path());
    try {
        await(service.createDocument(1, std::nullopt, std::nullopt, QStringLiteral("x")));
        FAIL() << "no error";
    } catch (const LibraryStateError& e) {
        // The message is compared exactly, so changing its wording breaks this test.
        EXPECT_STREQ(e.what(), "LibraryService not initialized. Call init() first.");
    }
    // The failed call must not create the library folder.
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(LibraryServiceTest, CreateFromPdfFromImagesAndFromNothing)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("source.pdf"));
    writePdf(source, 2);
    QImage page(850, 1100, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString png = m_dir.filePath(QStringLiteral("p1.png"));
    const QString jpg = m_dir.filePath(QStringLiteral("p2.jpg"));
    ASSERT_TRUE(page.save(png));
    ASSERT_TRUE(page.save(jpg, "jpeg"));

    // Both an image and a source PDF are given; the source is stored byte for byte and the image
    // is ignored for the original.
    const LibraryDocumentPtr fromPdf =
        await(service->createDocument(2, QStringList{png}, source, QStringLiteral("source")));
    EXPECT_EQ(readBytes(service->resolve(fromPdf->originalFilePath)), readBytes(source)); // source wins, byte for byte
    // Thumbnails are 150 pixels wide.
    EXPECT_EQ(QImage(service->resolve(fromPdf->thumbnailPath)).width(), 150);

    const LibraryDocumentPtr fromImages =
        await(service->createDocument(2, QStringList{png, jpg}, std::nullopt, QStringLiteral("p1")));
    const QString built = service->resolve(fromImages->originalFilePath);
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(built), QPdfDocument::Error::None);
    ASSERT_EQ(pdf.pageCount(), 2);
    // The 850x1100 image has the same shape as a 612x792-point page, and the second page comes out
    // at that size.
    EXPECT_EQ(pdf.pagePointSize(1), QSizeF(612, 792));
    // The built PDF carries no title in its metadata.
    EXPECT_TRUE(pdf.metaData(QPdfDocument::MetaDataField::Title).toString().isEmpty());
    const QImage thumb(service->resolve(fromImages->thumbnailPath));
    // The height follows the page's shape: 1100 * 150 / 850 = 194.1, kept as 194.
    EXPECT_EQ(thumb.size(), QSize(150, 194));
    EXPECT_GT(qGray(thumb.pixel(75, 97)), 240); // white page on white, not black

    g_log.clear();
    // With no images and no source, the document has no original and no thumbnail, and the service
    // logs nothing.
    const LibraryDocumentPtr empty =
        await(service->createDocument(1, QStringList{}, std::nullopt, QStringLiteral("e")));
    EXPECT_FALSE(service->hasOriginal(*empty));
    EXPECT_FALSE(QFile::exists(service->resolve(empty->thumbnailPath)));
    EXPECT_TRUE(libraryLines().isEmpty());

    // Newest first, in memory and in the stored index.
    ASSERT_EQ(service->documents().size(), 3);
    // The document created last is first, and the first created is last.
    EXPECT_EQ(service->documents()[0], empty);
    EXPECT_EQ(service->documents()[2], fromPdf);
    EXPECT_TRUE(LibraryDocument::isValidId(empty->id));
    auto reread = started();
    ASSERT_EQ(reread->documents().size(), 3);
    // The saved index keeps the same order after a restart.
    EXPECT_EQ(reread->documents()[0]->id, empty->id);
}

TEST_F(LibraryServiceTest, RedactionExportShareRenameAndUnknownIds)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("s")));
    const QString index = root() + QStringLiteral("/index.json");

    const QString first = m_dir.filePath(QStringLiteral("export1.pdf"));
    const QString second = m_dir.filePath(QStringLiteral("export2.pdf"));
    writePdf(first, 1);
    writePdf(second, 3);
    // The second export replaces the first, so the redacted file has the second export's 3 pages.
    await(service->updateWithRedaction(d->id, first));
    await(service->updateWithRedaction(d->id, second));
    EXPECT_EQ(pdfPages(service->resolve(*d->redactedFilePath)), 3);
    EXPECT_EQ(d->status, DocumentStatus::redacted);
    // No temporary file is left beside the redacted PDF.
    EXPECT_FALSE(QFile::exists(service->resolve(*d->redactedFilePath) + QStringLiteral(".tmp")));

    // A redactions.json is planted, so the check below shows deleteOriginalAfterExport removes it
    // along with the original.
    writeBytes(service->resolve(QStringLiteral("scans/%1/redactions.json").arg(d->id)), "{}");
    await(service->deleteOriginalAfterExport(d->id));
    EXPECT_FALSE(service->hasOriginal(*d));
    EXPECT_FALSE(QFile::exists(service->resolve(QStringLiteral("scans/%1/redactions.json").arg(d->id))));
    EXPECT_EQ(d->status, DocumentStatus::exported);
    // The entry keeps its original path even though the file is gone; hasOriginal reports the
    // absence.
    EXPECT_EQ(d->originalFilePath, QStringLiteral("scans/%1/original.pdf").arg(d->id));
    await(service->deleteOriginalAfterExport(d->id)); // original already gone
    EXPECT_EQ(d->status, DocumentStatus::exported);

    await(service->markShared(d->id));
    const auto stored = nlohmann::ordered_json::parse(readBytes(index).toStdString());
    // markShared stamps lastSharedAt with the same time it writes as updatedAt.
    EXPECT_EQ(stored[0]["lastSharedAt"], stored[0]["updatedAt"]);
    EXPECT_EQ(stored[0]["status"], "exported");

    await(service->rename(d->id, QStringLiteral("Renamed")));
    EXPECT_EQ(d->title, QStringLiteral("Renamed"));

    const QByteArray before = readBytes(index);
    // An id that is not in the list and a path-like string: all four calls return without throwing
    // and without rewriting the index.
    for (const QString& unknown : {QStringLiteral("0000018d0000ffff-0000ffff"), QStringLiteral("../..")}) {
        await(service->markShared(unknown));
        await(service->rename(unknown, QStringLiteral("x")));
        await(service->updateWithRedaction(unknown, first));
        await(service->deleteOriginalAfterExport(unknown));
    }
    EXPECT_EQ(readBytes(index), before);
}

TEST_F(LibraryServiceTest, DeleteActsOnlyInsideTheLibrary)
{
    auto service = started();
    // The victim folder sits inside the library root but outside scans.
    const QString victim = root() + QStringLiteral("/victim");
    writeBytes(victim + QStringLiteral("/keep.txt"), "keep");
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr a = await(service->createDocument(1, std::nullopt, source, QStringLiteral("a")));
    const LibraryDocumentPtr b = await(service->createDocument(1, std::nullopt, source, QStringLiteral("b")));

    // "../victim" is no document's id, so nothing is deleted and both documents remain.
    await(service->deleteDocument(QStringLiteral("../victim")));
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/keep.txt")));
    EXPECT_EQ(service->documents().size(), 2);

    await(service->deleteDocument(a->id));
    EXPECT_FALSE(QFileInfo::exists(scan(a->id)));
    ASSERT_EQ(service->documents().size(), 1);

    // A stray folder with an id-shaped name under scans; clearing removes it too.
    writeBytes(scan(QStringLiteral("0000018d0000aaaa-0000aaaa"), "stray.txt"), "x");
    // The count returned is 0 while the log reports 1 deleted and 0 failures, so it counts
    // failures.
    EXPECT_EQ(await(service->deleteAllDocuments()), 0);
    EXPECT_TRUE(service->documents().isEmpty());
    EXPECT_TRUE(QDir(root() + QStringLiteral("/scans")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QFile::exists(victim + QStringLiteral("/keep.txt")));
    EXPECT_TRUE(
        libraryLines().contains(QStringLiteral("LibraryService: cleared all documents (1 deleted, 0 failures)")));
    // resolve rejects a relative path that climbs out of the library.
    EXPECT_THROW(service->resolve(QStringLiteral("../victim/keep.txt")), std::invalid_argument);
    (void)b;
}

TEST_F(LibraryServiceTest, FailedIndexWriteKeepsThePreviousIndex)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("before")));
    const QString index = root() + QStringLiteral("/index.json");
    const QByteArray good = readBytes(index);
    // A directory where the temporary index must go makes the write fail.
    ASSERT_TRUE(QDir().mkpath(root() + QStringLiteral("/index.json.tmp")));
    // The save throws, and the index on disk keeps its earlier bytes.
    EXPECT_THROW(await(service->rename(d->id, QStringLiteral("after"))), LibraryIoError);
    EXPECT_EQ(readBytes(index), good);
}

// A delete whose index could not be written took the document off the list
// while the index on disk still held it: it came back at the next start.
TEST_F(LibraryServiceTest, ADeleteThatCannotWriteTheIndexKeepsTheDocumentAndSaysSo)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr older = await(service->createDocument(1, std::nullopt, source, QStringLiteral("older")));
    const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("kept")));
    const QString folder = root() + QStringLiteral("/scans/") + d->id;
    // A directory where the temporary index must go makes every write fail.
    const QString blocker = root() + QStringLiteral("/index.json.tmp");
    ASSERT_TRUE(QDir().mkpath(blocker));

    // The failed save leaves the list as it was, newest first, with the folder still on disk.
    EXPECT_THROW(await(service->deleteDocument(d->id)), LibraryIoError);
    EXPECT_EQ(service->documents(), (QList<LibraryDocumentPtr>{d, older}));
    EXPECT_TRUE(QFileInfo::exists(folder));
    // Clearing fails the same way and keeps both documents and the folder.
    EXPECT_THROW(await(service->deleteAllDocuments()), LibraryIoError);
    EXPECT_EQ(service->documents(), (QList<LibraryDocumentPtr>{d, older}));
    EXPECT_TRUE(QFileInfo::exists(folder));

    // What the list shows is what the next start finds.
    ASSERT_TRUE(QDir(blocker).removeRecursively());
    LibraryService again(m_dir.path());
    await(again.init());
    // With the blocker gone, a new start finds the same two documents the list showed.
    EXPECT_EQ(again.documents().size(), 2);
}

// Deleting a document, or clearing the library, once left every PDF exported
// from it in the documents folder, unredacted copies included.
TEST_F(LibraryServiceTest, DeletingADocumentDeletesItsExports)
{
    auto service = started();
    // The documents folder is optional; these checks need it to exist.
    ASSERT_TRUE(service->documentsPath().has_value());
    const QString documents = *service->documentsPath();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr a = await(service->createDocument(1, std::nullopt, source, QStringLiteral("a")));
    const LibraryDocumentPtr b = await(service->createDocument(1, std::nullopt, source, QStringLiteral("b")));
    // Writes a PDF into the documents folder and records it as an export of d.
    auto exportOf = [&](const LibraryDocumentPtr& d, const QString& name) {
        const QString path = documents + QLatin1Char('/') + name;
        writePdf(path, 1);
        await(service->recordExport(d->id, path));
        return path;
    };
    const QString aRedacted = exportOf(a, QStringLiteral("redacted_20260101-101010-a.pdf"));
    const QString aCopy = exportOf(a, QStringLiteral("unredacted_copy_20260101-101011-a.pdf"));
    const QString bRedacted = exportOf(b, QStringLiteral("redacted_20260101-101012-b.pdf"));
    // Made before exports were remembered, and a Save As copy elsewhere.
    const QString older = documents + QStringLiteral("/redacted_20250101-101010-a.pdf");
    writePdf(older, 1);
    const QString savedAs = m_dir.filePath(QStringLiteral("Desktop/redacted_20260101-101010-a.pdf"));
    writePdf(savedAs, 1);
    // An export outside the documents folder is never the service's to delete.
    await(service->recordExport(a->id, savedAs));
    // Only file names are kept, in recording order, and only for exports inside the documents
    // folder. The Save As copy is left out.
    EXPECT_EQ(a->exportFiles, (QStringList{QFileInfo(aRedacted).fileName(), QFileInfo(aCopy).fileName()}));

    // Remembered across a restart, and an older index without the key loads.
    {
        LibraryService again(m_dir.path());
        await(again.init());
        ASSERT_EQ(again.documents().size(), 2);
        // Each document's export list must match the one the running service holds.
        for (const LibraryDocumentPtr& d : again.documents())
            EXPECT_EQ(d->exportFiles, d->id == a->id ? a->exportFiles : b->exportFiles);
    }

    // Deleting a removes only a's recorded exports. b's export, the older unrecorded file and the
    // copy elsewhere stay.
    await(service->deleteDocument(a->id));
    EXPECT_FALSE(QFile::exists(aRedacted));
    EXPECT_FALSE(QFile::exists(aCopy));
    EXPECT_TRUE(QFile::exists(bRedacted));
    EXPECT_TRUE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(savedAs));

    // A second export of the same name in the same second replaced the file:
    // it is now the other document's.
    const LibraryDocumentPtr c = await(service->createDocument(1, std::nullopt, source, QStringLiteral("c")));
    // Recording b's export file for c moves it to c, leaving b's list empty.
    await(service->recordExport(c->id, bRedacted));
    EXPECT_TRUE(b->exportFiles.isEmpty());
    const QString cCopy = exportOf(c, QStringLiteral("unredacted_copy_20260101-101013-c.pdf"));
    // A link of an export's name is removed itself, never what it names.
    const QString outside = m_dir.filePath(QStringLiteral("outside.pdf"));
    writePdf(outside, 1);
    const QString linked = documents + QStringLiteral("/redacted_20260101-101014-c.pdf");
    std::filesystem::create_symlink(outside.toStdString(), linked.toStdString());
    // The recorded name is a link to a PDF outside the documents folder.
    await(service->recordExport(c->id, linked));

    // Clearing removes every recorded export still listed, with no failures.
    EXPECT_EQ(await(service->deleteAllDocuments()), 0);
    EXPECT_FALSE(QFile::exists(bRedacted));
    EXPECT_FALSE(QFile::exists(cCopy));
    // The link is removed while the PDF it named stays.
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(older));
    EXPECT_TRUE(QFile::exists(savedAs));
}

// A documents folder that is a link to a folder elsewhere (the user's choice
// of disk) takes the exports, but deleting their document refused to follow
// the link: the exports stayed, and the delete failed after the entry was
// already gone.
TEST_F(LibraryServiceTest, ExportsThroughALinkedDocumentsFolderGoWithTheirDocument)
{
    auto service = started();
    ASSERT_TRUE(service->documentsPath().has_value());
    const QString documents = *service->documentsPath();
    const QString elsewhere = m_dir.filePath(QStringLiteral("other-disk/exports"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // The documents folder is replaced by a link to a folder on another path, and exports are
    // written through it.
    QDir(documents).removeRecursively();
    std::filesystem::create_symlink(elsewhere.toStdString(), documents.toStdString());
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);

    struct Case {
        const char* name;
        bool all;
    };
    // One run deletes the single document and the other clears the library; both must remove the
    // export through the link.
    for (const Case c : {Case{"delete one", false}, Case{"clear all", true}}) {
        SCOPED_TRACE(c.name);
        const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("d")));
        const QString exported = documents + QStringLiteral("/redacted_20260101-101010-d.pdf");
        writePdf(exported, 1);
        await(service->recordExport(d->id, exported));
        ASSERT_EQ(d->exportFiles.size(), 1);
        if (c.all)
            EXPECT_EQ(await(service->deleteAllDocuments()), 0);
        else
            EXPECT_NO_THROW(await(service->deleteDocument(d->id)));
        // The export is gone from the link's target folder.
        EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/redacted_20260101-101010-d.pdf")));
        // The link itself stays in place.
        EXPECT_TRUE(QFileInfo(documents).isSymLink());
        EXPECT_TRUE(service->documents().isEmpty());
    }
}

// "Clear all" while a scan was storing its document deleted the new folder
// under it: the entry was saved without its files.
TEST_F(LibraryServiceTest, ClearingWhileADocumentIsStoredKeepsItWhole)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 3);
    // The earlier document is the one clearing should remove.
    const LibraryDocumentPtr old = await(service->createDocument(3, std::nullopt, source, QStringLiteral("old")));
    // Both started before either completes: the store is on the file thread
    // when the clearing begins.
    QCoro::Task<LibraryDocumentPtr> storing = service->createDocument(3, std::nullopt, source, QStringLiteral("new"));
    QCoro::Task<int> clearing = service->deleteAllDocuments();
    // The clearing is awaited first; the new document's store started before it and must survive
    // it.
    EXPECT_EQ(await(std::move(clearing)), 0);
    const LibraryDocumentPtr stored = await(std::move(storing));

    EXPECT_FALSE(QFileInfo::exists(scan(old->id)));
    // Only the new document remains, with its 3-page original and its thumbnail.
    ASSERT_EQ(service->documents().size(), 1);
    EXPECT_EQ(service->documents().first()->id, stored->id);
    EXPECT_EQ(pdfPages(scan(stored->id, "original.pdf")), 3);
    EXPECT_TRUE(QFile::exists(scan(stored->id, "thumbnail.jpg")));
    // A fresh start finds the same single document with its original in place.
    LibraryService again(m_dir.path());
    await(again.init());
    ASSERT_EQ(again.documents().size(), 1);
    EXPECT_EQ(again.documents().first()->id, stored->id);
    EXPECT_TRUE(again.hasOriginal(*again.documents().first()));
}

// Reading PDFs and rendering thumbnails for a rebuild run on the library's
// file thread: the caller's event loop turns while a damaged index is
// rebuilt, and the entries arrive when it is done.
TEST_F(LibraryServiceTest, ADamagedIndexIsRebuiltWhileTheCallersLoopRuns)
{
    // Thirty folders with one-page originals. The index is hex, padded to 8 digits, so i = 10
    // gives 0000018d0000000a-00000001.
    constexpr int kFolders = 30;
    for (int i = 0; i < kFolders; ++i)
        writePdf(scan(QStringLiteral("0000018d%1-00000001").arg(i, 8, 16, QLatin1Char('0')), kOriginalFileName), 1);
    writeBytes(root() + QStringLiteral("/index.json"), R"([{"id":"0000018d)"); // cut short
    LibraryService service(m_dir.path());
    bool loopTurned = false;
    bool initializedWhenItTurned = true;
    // A zero-delay timer fires on the next turn of the event loop and records whether init had
    // finished by then.
    QTimer::singleShot(0, [&] {
        loopTurned = true;
        initializedWhenItTurned = service.initialized();
    });
    // The task is held, not awaited, so the checks below see the state before the rebuild is done.
    auto starting = service.init();
    EXPECT_FALSE(service.initialized()) << "the start ran to its end on the calling thread";
    EXPECT_TRUE(service.documents().isEmpty());
    // The timer can only fire while this await waits, which is what the checks below rely on.
    await(std::move(starting));
    EXPECT_TRUE(loopTurned);
    // The loop turned before init finished, so the rebuild did not block it.
    EXPECT_FALSE(initializedWhenItTurned);
    ASSERT_EQ(service.documents().size(), kFolders);
    for (const LibraryDocumentPtr& d : service.documents())
        EXPECT_TRUE(QFile::exists(service.resolve(d->thumbnailPath))) << d->id.toStdString();
    // The rebuild ran exactly once and counted all thirty folders.
    EXPECT_EQ(libraryLines().filter(QStringLiteral("rebuilt index with 30 documents")).size(), 1);
}

// Two starts at once: the second waits for the first instead of reading the
// folders while they are rebuilt (which would trust the fresh index and
// sweep what the rebuild skipped).
TEST_F(LibraryServiceTest, ASecondInitWhileTheFirstRunsWaitsForIt)
{
    writePdf(scan(QString::fromLatin1(kIdA), kOriginalFileName), 1);
    const QString thumbOnly = scan(QStringLiteral("0000018d00000003-00000003"));
    // A thumbnail-only folder: a start that trusted its index would sweep it.
    writeBytes(thumbOnly + QStringLiteral("/thumbnail.jpg"), "jpeg");
    LibraryService service(m_dir.path());
    auto first = service.init();
    auto second = service.init();
    // The second init is awaited first and must not finish before the service is initialized.
    await(std::move(second));
    EXPECT_TRUE(service.initialized());
    await(std::move(first));
    EXPECT_EQ(service.documents().size(), 1);
    // Only one start ran its course, so only one line says it was initialized.
    EXPECT_EQ(libraryLines().filter(QStringLiteral("initialized at")).size(), 1);
    EXPECT_TRUE(QFileInfo::exists(thumbOnly)) << "swept on the start that rebuilt the index";
}

// Saves are written on the file thread in the order they were made: the
// index on disk ends as the last change left the list, never an older one.
TEST_F(LibraryServiceTest, SavesStartedTogetherReachTheDiskInOrder)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("in.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("First")));
    std::vector<QCoro::Task<void>> renames;
    // Five renames are started before any is awaited, so their saves queue on the file thread
    // together.
    for (int i = 1; i <= 5; ++i)
        renames.push_back(service->rename(d->id, QStringLiteral("Title %1").arg(i)));
    for (QCoro::Task<void>& rename : renames)
        await(std::move(rename));
    // In memory, the last rename wins.
    EXPECT_EQ(d->title, QStringLiteral("Title 5"));
    auto next = started();
    ASSERT_EQ(next->documents().size(), 1);
    // On disk, a fresh start reads the last title too, not an earlier save written late.
    EXPECT_EQ(next->documents().first()->title, QStringLiteral("Title 5"));
}
