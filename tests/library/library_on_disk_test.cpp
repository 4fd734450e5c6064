/*
 * Checks that LibraryService, started over a library folder planted with links, special files,
 * oversized or inconsistent indexes, never changes anything in a sentinel folder outside the
 * library, and that a later start trusts the index it left. Each HostileLayout plants its case
 * under root() before the service exists. The parameterized test then snapshots outside(), runs
 * init and the layout's own checks, runs a fixed series of session operations, and compares the
 * snapshot after every step. LibraryFilesTest covers file modes under umask 022, folders tightened
 * at start, removal of partial .tmp files, the error text of a failed replace, and refusal of a
 * negative page count.
 */
#include "app/library/library_service.h"

#include "support/await.h"
#include "support/log_capture.h"
#include "support/text_pdf.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mirvanto;
using test::await;
using test::LogCapture;

namespace {

// Two ids in the shape the rebuild accepts as document folder names. kIdA also names a folder in
// the outside sentinel tree, so a followed link lands on a look-alike.
constexpr auto kIdA = "0000018d00000001-00000001";
constexpr auto kIdB = "0000018d00000002-00000002";

// Parent folders are made first. The ASSERT returns only from this helper, so a failed write does
// not stop the calling test; later checks on the file catch it.
void writePdf(const QString& path, int pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QList<test::PdfPage> drawn;
    for (int i = 0; i < pages; ++i)
        drawn.append(test::PdfPage{{{200, 200}, QStringLiteral("Page %1").arg(i + 1)}});
    // The writer's own resolution and font: small files, as a user's would be.
    ASSERT_TRUE(test::writeTextPdf(path, drawn, {QPageSize(QPageSize::Letter), std::nullopt, std::nullopt, 0}));
}

// WriteOnly truncates an existing file. A failed open reports the path and returns without
// writing.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Yields an empty array for a file that cannot be opened, so a missing file and an empty file
// compare equal here.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// lstat reports a link's own mode rather than its target's. The mask drops the file type and keeps
// the permission, setuid, setgid and sticky bits, giving for example 0600 for a private file; a
// missing path gives -1.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Writes an index entry as raw JSON text, so tests can store values the service would not write
// itself, such as a negative pageCount or a thumbnailPath into another document's folder. By
// default the thumbnail is scans/<id>/thumbnail.jpg, so entry(kIdA, -3) differs from a normal
// entry only in pageCount.
QByteArray entry(const char* id, int pageCount = 1, const char* thumbnail = nullptr)
{
    const QByteArray i(id);
    return R"({"id":")" + i
        + R"(","title":"Mine","createdAt":"2024-01-01T00:00:00.000Z","updatedAt":"2024-01-01T00:00:00.000Z","pageCount":)"
        + QByteArray::number(pageCount) + R"(,"originalFilePath":"scans/)" + i
        + R"(/original.pdf","redactedFilePath":null,"thumbnailPath":")"
        + (thumbnail ? QByteArray(thumbnail) : "scans/" + i + "/thumbnail.jpg")
        + R"(","status":"notRedacted","lastSharedAt":null})";
}

// An empty list yields "[]".
QByteArray indexOf(const QList<QByteArray>& entries) { return '[' + entries.toList().join(',') + ']'; }

// Every file below `dir`, with its bytes, its mode and, for a link, its target.
QMap<QString, QByteArray> snapshot(const QString& dir)
{
    QMap<QString, QByteArray> files;
    // Hidden and System bring in dot files, links and fifos. Without FollowSymlinks the iterator
    // does not descend through a link, so a link is one entry here.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        // Each value starts with the octal mode and a colon, for example "600:" and then the
        // bytes. A change of permissions, content, link target or kind therefore changes the map,
        // and a vanished entry drops its key.
        QByteArray state = QByteArray::number(modeOf(path), 8) + ':';
        if (info.isSymLink())
            state += "link " + QFile::encodeName(info.symLinkTarget());
        else if (info.isFile())
            state += readBytes(path);
        else
            state += "folder";
        files.insert(path, state);
    }
    return files;
}

// A layout planted by another program or a damaged disk, and what the
// library must make of it beyond the common checks.
struct HostileLayout {
    const char* name;
    // Writes the layout under root before the service starts; outside is the sentinel folder.
    std::function<void(const QString& root, const QString& outside)> plant;
    // The layout's own checks, run after init and before the shared session steps.
    std::function<void(const QString& root, const QString& outside, LibraryService& service)> afterInit;
};

// gtest prints the parameter by its name in failure messages instead of dumping its bytes.
void PrintTo(const HostileLayout& layout, std::ostream* out) { *out << layout.name; }

// Each test gets a fresh temporary folder holding outside/ with the sentinels, export.pdf, and an
// empty app/library for the layout to fill.
class LibraryOnDiskTest : public ::testing::TestWithParam<HostileLayout> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Sentinels outside the library, in the shapes a followed link
        // would reach: a document folder, its files, an index.
        writePdf(outside() + QStringLiteral("/original.pdf"), 1);
        writePdf(outside() + QStringLiteral("/redacted.pdf"), 1);
        writeBytes(outside() + QStringLiteral("/thumbnail.jpg"), "not a thumbnail of ours");
        writeBytes(outside() + QStringLiteral("/redactions.json"), "{}");
        writeBytes(outside() + QStringLiteral("/index.json"), indexOf({entry(kIdA)}));
        // Mirrors a document folder under kIdA, so a service that followed a link to
        // outside/<kIdA> would find a readable original there.
        writePdf(outside() + QLatin1Char('/') + QLatin1String(kIdA) + QStringLiteral("/original.pdf"), 2);
        writeBytes(outside() + QLatin1Char('/') + QLatin1String(kIdA) + QStringLiteral("/redactions.json"), "{}");
        // A folder with an id-shaped name and a stray file: what an orphan sweep running through a
        // link would delete.
        writeBytes(outside() + QStringLiteral("/0000018d000000ff-000000ff/keep.txt"), "keep");
        // A 3-page PDF beside app/, outside both the library and the sentinels, passed to
        // updateWithRedaction as the export.
        writePdf(m_dir.filePath(QStringLiteral("export.pdf")), 3);
        // Made after the sentinels. Layouts that need the library itself to be a link remove this
        // folder first.
        ASSERT_TRUE(QDir().mkpath(root()));
    }

    // The service is constructed with app/ as its base and keeps its library in app/library.
    QString root() const { return m_dir.filePath(QStringLiteral("app/library")); }
    QString outside() const { return m_dir.filePath(QStringLiteral("outside")); }
    QString exported() const { return m_dir.filePath(QStringLiteral("export.pdf")); }

    QTemporaryDir m_dir;
};

// The target need not exist; parent folders of the link are made first.
void link(const QString& target, const QString& at)
{
    QDir().mkpath(QFileInfo(at).absolutePath());
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
        << at.toStdString();
}

// Returns scans/<id> under root, or a file inside it when file is given.
QString scan(const QString& root, const char* id, const char* file = nullptr)
{
    return root + QStringLiteral("/scans/") + QLatin1String(id)
        + (file ? QLatin1Char('/') + QLatin1String(file) : QString());
}

// An entry moved aside keeps its name with a .bad- suffix. System and Hidden let a moved-aside
// link or fifo match too.
bool hasMovedAside(const QString& dir, const QString& name)
{
    return !QDir(dir)
                .entryList({name + QStringLiteral(".bad-*")}, QDir::AllEntries | QDir::System | QDir::Hidden)
                .isEmpty();
}

// The shared outcome for a rejected index: untrusted on this start, the old entry kept as
// index.json.bad-*, and a regular file, not a link, written in its place.
void expectIndexRebuiltAndKeptAside(const QString& root, LibraryService& service)
{
    EXPECT_FALSE(service.indexTrusted());
    EXPECT_TRUE(hasMovedAside(root, QStringLiteral("index.json")));
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/index.json")).isFile());
    EXPECT_FALSE(QFileInfo(root + QStringLiteral("/index.json")).isSymLink());
}

// Each entry pairs a plant step with its own checks. The shared test adds the outside snapshot
// checks and the restart check to all of them.
const HostileLayout kLayouts[] = {
    {"scans_is_a_link",
     [](const QString& root, const QString& outside) {
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA)}));
         // The whole scans folder points at outside/, which holds a kIdA folder and a stray id
         // folder. The check expects a real scans folder afterwards and the link moved aside.
         link(outside, root + QStringLiteral("/scans"));
     },
     [](const QString& root, const QString&, LibraryService&) {
         EXPECT_FALSE(QFileInfo(root + QStringLiteral("/scans")).isSymLink());
         EXPECT_TRUE(QFileInfo(root + QStringLiteral("/scans")).isDir());
         EXPECT_TRUE(hasMovedAside(root, QStringLiteral("scans")));
     }},
    {"library_is_a_link",
     [](const QString& root, const QString& outside) {
         // The library folder itself becomes a link to outside/. Its index is not used, so the
         // list starts empty and root must end as a real folder.
         QDir(root).removeRecursively();
         link(outside, root);
     },
     [](const QString& root, const QString&, LibraryService& service) {
         EXPECT_FALSE(QFileInfo(root).isSymLink());
         EXPECT_TRUE(service.documents().isEmpty());
     }},
    {"document_folder_is_a_link",
     [](const QString& root, const QString& outside) {
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA)}));
         // Only the document folder is a link; the index entry beside it is well formed.
         link(outside + QLatin1Char('/') + QLatin1String(kIdA), scan(root, kIdA));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         EXPECT_TRUE(QFileInfo(scan(root, kIdA)).isSymLink()); // left alone
         EXPECT_FALSE(service.hasOriginal(*service.documents().value(0)));
     }},
    {"files_of_a_document_are_links",
     [](const QString& root, const QString& outside) {
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA)}));
         QDir().mkpath(scan(root, kIdA));
         link(outside + QStringLiteral("/original.pdf"), scan(root, kIdA, kOriginalFileName));
         link(outside + QStringLiteral("/redacted.pdf"), scan(root, kIdA, kRedactedFileName));
         link(outside + QStringLiteral("/thumbnail.jpg"), scan(root, kIdA, kThumbnailFileName));
         link(outside + QStringLiteral("/redactions.json"), scan(root, kIdA, kRedactionsFileName));
     },
     [](const QString&, const QString&, LibraryService& service) {
         ASSERT_EQ(service.documents().size(), 1);
         EXPECT_FALSE(service.hasOriginal(*service.documents()[0])); // a link is not the document's original
     }},
    {"files_of_a_document_are_links_and_the_index_is_missing",
     [](const QString& root, const QString& outside) {
         // There is no index. kIdA's folder holds only a linked original, while kIdB has a real
         // 2-page original and a linked thumbnail.
         link(outside + QStringLiteral("/original.pdf"), scan(root, kIdA, kOriginalFileName));
         writePdf(scan(root, kIdB, kOriginalFileName), 2);
         link(outside + QStringLiteral("/thumbnail.jpg"), scan(root, kIdB, kThumbnailFileName));
     },
     [](const QString&, const QString&, LibraryService& service) {
         // A folder whose only original is a link holds no document of ours.
         ASSERT_EQ(service.documents().size(), 1);
         EXPECT_EQ(service.documents()[0]->id, QLatin1String(kIdB));
     }},
    {"index_is_a_link_to_a_valid_index",
     [](const QString& root, const QString& outside) {
         writePdf(scan(root, kIdB, kOriginalFileName), 1);
         // The linked index is well formed and lists kIdA, yet the rebuild reads the folders and
         // finds only kIdB.
         link(outside + QStringLiteral("/index.json"), root + QStringLiteral("/index.json"));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
         ASSERT_EQ(service.documents().size(), 1);
         EXPECT_EQ(service.documents()[0]->id, QLatin1String(kIdB));
     }},
    {"index_is_a_link_to_dev_zero",
     [](const QString& root, const QString&) {
         // /dev/zero yields zero bytes without end, so a read with no size cap would never finish.
         link(QStringLiteral("/dev/zero"), root + QStringLiteral("/index.json"));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
     }},
    {"index_is_a_fifo",
     [](const QString& root, const QString&) {
         // Opening a fifo for reading without O_NONBLOCK blocks until a writer appears, so a plain
         // read of the index would hang here.
         ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/index.json")).constData(), 0600), 0);
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
     }},
    {"index_is_a_folder",
     [](const QString& root, const QString&) {
         // index.json is a folder with a file inside; kIdB gives the rebuild one document to find.
         writeBytes(root + QStringLiteral("/index.json/inner.txt"), "x");
         writePdf(scan(root, kIdB, kOriginalFileName), 1);
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
         EXPECT_EQ(service.documents().size(), 1);
     }},
    {"index_is_larger_than_the_cap",
     [](const QString& root, const QString&) {
         QFile f(root + QStringLiteral("/index.json"));
         ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         // The content starts a valid JSON array, so only the size can reject it. resize makes the
         // file one byte past kMaxIndexBytes.
         f.write("[");
         ASSERT_TRUE(f.resize(kMaxIndexBytes + 1)); // sparse: costs no disk
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
     }},
    {"duplicate_ids",
     [](const QString& root, const QString&) {
         writePdf(scan(root, kIdA, kOriginalFileName), 1);
         // Two entries share kIdA. The rebuilt document gets the rebuild's title "Recovered scan"
         // rather than "Mine".
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA), entry(kIdA, 2)}));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
         ASSERT_EQ(service.documents().size(), 1);
         EXPECT_EQ(service.documents()[0]->title, QStringLiteral("Recovered scan"));
     }},
    {"negative_page_count",
     [](const QString& root, const QString&) {
         writePdf(scan(root, kIdA, kOriginalFileName), 2);
         // pageCount -3 rejects the whole index. The rebuilt entry takes its count of 2 from the
         // PDF itself.
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA, -3)}));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
         ASSERT_EQ(service.documents().size(), 1);
         EXPECT_EQ(service.documents()[0]->pageCount, 2);
     }},
    {"thumbnail_path_names_another_documents_original",
     [](const QString& root, const QString&) {
         writePdf(scan(root, kIdA, kOriginalFileName), 1);
         writePdf(scan(root, kIdB, kOriginalFileName), 4);
         // kIdA's thumbnailPath names kIdB's original, so writing a thumbnail through the index
         // would overwrite that PDF. The check reloads it and still expects its 4 pages.
         const QByteArray other = "scans/" + QByteArray(kIdB) + "/original.pdf";
         writeBytes(root + QStringLiteral("/index.json"), indexOf({entry(kIdA, 1, other.constData()), entry(kIdB, 4)}));
     },
     [](const QString& root, const QString&, LibraryService& service) {
         expectIndexRebuiltAndKeptAside(root, service);
         EXPECT_EQ(service.documents().size(), 2);
         QPdfDocument pdf;
         ASSERT_EQ(pdf.load(scan(root, kIdB, kOriginalFileName)), QPdfDocument::Error::None);
         EXPECT_EQ(pdf.pageCount(), 4);
     }},
};

} // namespace

// Each layout runs through the same sequence: plant, snapshot, start, layout checks, session
// operations, restart.
TEST_P(LibraryOnDiskTest, NothingOutsideTheLibraryChangesAndTheNextStartReadsTheIndex)
{
    const HostileLayout& layout = GetParam();
    layout.plant(root(), outside());
    // Taken after planting and before the service runs, so any later difference comes from the
    // service.
    const QMap<QString, QByteArray> before = snapshot(outside());
    const QString otherOriginal = scan(root(), kIdB, kOriginalFileName);
    // Empty when the layout planted no kIdB original, which turns off the per-step check on that
    // file.
    const QByteArray otherBytes = readBytes(otherOriginal);
    LogCapture log;

    // Given app/, the service keeps its library in app/library, which is root().
    LibraryService service(m_dir.filePath(QStringLiteral("app")));
    await(service.init());
    ASSERT_TRUE(service.initialized());
    layout.afterInit(root(), outside(), service);
    EXPECT_EQ(snapshot(outside()), before) << "after init";

    // The operations a session runs on the entry; each may refuse (a link
    // in the way), none may reach outside the library.
    const auto attempt = [&](const char* step, const std::function<void()>& run) {
        // Only LibraryIoError counts as an allowed refusal; any other exception fails the test.
        try {
            run();
        } catch (const LibraryIoError& e) {
            // "Success" is glibc's text for an errno of zero, so a message containing it carries
            // no real cause.
            EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("Success"))) << step << ": " << e.what();
        }
        EXPECT_EQ(snapshot(outside()), before) << "after " << step;
        // Deleting it with the rest is fine; overwriting it is not.
        if (!otherBytes.isEmpty() && QFileInfo::exists(otherOriginal)) {
            EXPECT_EQ(readBytes(otherOriginal), otherBytes) << "another document's original changed after " << step;
        }
    };
    // The steps widen from updating the entry, to dropping its original, to deleting it, to
    // clearing everything. Each runs whether or not the previous one refused.
    attempt("update with redaction",
            [&] { await(service.updateWithRedaction(QString::fromLatin1(kIdA), exported())); });
    attempt("delete original after export",
            [&] { await(service.deleteOriginalAfterExport(QString::fromLatin1(kIdA))); });
    attempt("delete", [&] { await(service.deleteDocument(QString::fromLatin1(kIdA))); });
    attempt("delete all", [&] { await(service.deleteAllDocuments()); });

    // A fresh service over the same folder must trust the index the first one saved, whatever was
    // planted. The log is printed if it does not.
    LibraryService restarted(m_dir.filePath(QStringLiteral("app")));
    await(restarted.init());
    EXPECT_TRUE(restarted.indexTrusted()) << log.joined().toStdString();
    // parse throws on text that is not JSON, which fails the test.
    const auto stored = nlohmann::ordered_json::parse(readBytes(root() + QStringLiteral("/index.json")).toStdString());
    EXPECT_TRUE(stored.is_array());
    EXPECT_EQ(snapshot(outside()), before) << "after the restart";
    EXPECT_FALSE(log.contains(QStringLiteral("Success")));
}

// Each instance is named after layout.name. All the names are letters and underscores, as gtest
// requires.
INSTANTIATE_TEST_SUITE_P(HostileLayouts, LibraryOnDiskTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<HostileLayout>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// The service is constructed over the temporary folder itself, so its library is library/ directly
// under it.
class LibraryFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString root() const { return m_dir.filePath(QStringLiteral("library")); }
    // The returned service has finished init.
    std::unique_ptr<LibraryService> started()
    {
        auto service = std::make_unique<LibraryService>(m_dir.path());
        await(service->init());
        return service;
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LibraryFilesTest, EverythingWrittenIsPrivateUnderUmask022)
{
    // With umask 022, new files would default to 0644 and folders to 0755. The 0600 and 0700
    // checks show the service sets modes itself, and the umask is restored once the writes are
    // done.
    const mode_t previous = ::umask(022);
    const QString source = m_dir.filePath(QStringLiteral("source.pdf"));
    writePdf(source, 1);
    // The source is world-readable, so a copy that kept the source's mode would show 0644.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    QImage page(200, 260, QImage::Format_RGB32);
    page.fill(Qt::white);
    const QString png = m_dir.filePath(QStringLiteral("page.png"));
    ASSERT_TRUE(page.save(png));

    auto service = started();
    // One document is copied from the PDF, and another is built from a single image.
    const LibraryDocumentPtr copied = await(service->createDocument(1, std::nullopt, source, QStringLiteral("a")));
    const LibraryDocumentPtr built =
        await(service->createDocument(1, QStringList{png}, std::nullopt, QStringLiteral("b")));
    // Reusing the source as the export gives copied a redacted.pdf whose mode can be checked.
    await(service->updateWithRedaction(copied->id, source));
    ::umask(previous);

    EXPECT_EQ(modeOf(root()), 0700);
    EXPECT_EQ(modeOf(root() + QStringLiteral("/scans")), 0700);
    EXPECT_EQ(modeOf(root() + QStringLiteral("/index.json")), 0600);
    for (const LibraryDocumentPtr& d : {copied, built}) {
        EXPECT_EQ(modeOf(service->resolve(QStringLiteral("scans/") + d->id)), 0700);
        EXPECT_EQ(modeOf(service->resolve(d->originalFilePath)), 0600) << d->title.toStdString();
        EXPECT_EQ(modeOf(service->resolve(d->thumbnailPath)), 0600) << d->title.toStdString();
    }
    EXPECT_EQ(modeOf(service->resolve(*copied->redactedFilePath)), 0600);
    // Only the mode differs from the source; the bytes are copied unchanged.
    EXPECT_EQ(readBytes(service->resolve(copied->originalFilePath)), readBytes(source));
}

// Older versions made them 0755, the support folder holding the library and
// the exports too; that one stayed 0755.
TEST_F(LibraryFilesTest, FoldersOfAnOlderLibraryAreMadePrivateAtStart)
{
    writePdf(root() + QStringLiteral("/scans/") + QLatin1String(kIdA) + QStringLiteral("/original.pdf"), 1);
    // m_dir.path() is the base given to the service, one level above library/. All four folders
    // start at 0755.
    const QStringList folders{m_dir.path(), root(), root() + QStringLiteral("/scans"),
                              root() + QStringLiteral("/scans/") + QLatin1String(kIdA)};
    for (const QString& dir : folders)
        ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0755), 0);
    auto service = started();
    for (const QString& dir : folders)
        EXPECT_EQ(modeOf(dir), 0700) << dir.toStdString();
}

TEST_F(LibraryFilesTest, PartialFilesOfAnInterruptedRunAreRemovedAtStart)
{
    // One document folder with a real original and leftovers of an interrupted run. Two .tmp files
    // sit in the folder and one beside the index.
    const QString folder = root() + QStringLiteral("/scans/") + QLatin1String(kIdA);
    writePdf(folder + QStringLiteral("/original.pdf"), 1);
    writeBytes(folder + QStringLiteral("/redacted.pdf.tmp"), "%PDF-half");
    writeBytes(folder + QStringLiteral("/thumbnail.jpg.tmp"), "half");
    writeBytes(root() + QStringLiteral("/index.json.tmp"), "[{\"id\":");
    const QString outside = m_dir.filePath(QStringLiteral("sentinel.pdf"));
    writeBytes(outside, "sentinel");
    // original.pdf.tmp is a link to a sentinel outside the library, so removing it must unlink the
    // name and leave the sentinel.
    link(outside, folder + QStringLiteral("/original.pdf.tmp"));

    LogCapture log;
    auto service = started(); // no index: rebuilt and untrusted, partial files still go
    EXPECT_FALSE(service->indexTrusted());
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/index.json.tmp")));
    // Only the original and thumbnail.jpg, written by the rebuild, remain; every .tmp name is
    // gone.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              QStringList({QStringLiteral("original.pdf"), QStringLiteral("thumbnail.jpg")}));
    EXPECT_EQ(readBytes(outside), QByteArray("sentinel"));
    EXPECT_EQ(service->documents().size(), 1);
}

TEST_F(LibraryFilesTest, AFailedReplaceReportsTheRealError)
{
    auto service = started();
    const QString source = m_dir.filePath(QStringLiteral("s.pdf"));
    writePdf(source, 1);
    const LibraryDocumentPtr d = await(service->createDocument(1, std::nullopt, source, QStringLiteral("a")));
    const QString index = root() + QStringLiteral("/index.json");
    // A folder put where the index goes after init: the rename over it fails.
    ASSERT_TRUE(QFile::remove(index));
    writeBytes(index + QStringLiteral("/inner"), "x");
    try {
        await(service->rename(d->id, QStringLiteral("b")));
        FAIL() << "the save succeeded";
    } catch (const LibraryIoError& e) {
        // "Is a directory" is the errno text for EISDIR, so the error carries the cause of the
        // failed rename rather than a generic message.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("Is a directory"))) << e.what();
    }
    // The temporary index is removed after the failure, not left behind.
    EXPECT_FALSE(QFileInfo::exists(index + QStringLiteral(".tmp")));
}

TEST_F(LibraryFilesTest, NegativePageCountIsRefusedBeforeAnythingIsWritten)
{
    auto service = started();
    // The negative count is rejected before any folder or entry is made, so scans stays empty and
    // the list stays unchanged.
    EXPECT_THROW(await(service->createDocument(-1, std::nullopt, std::nullopt, QStringLiteral("x"))),
                 std::invalid_argument);
    EXPECT_TRUE(QDir(root() + QStringLiteral("/scans")).isEmpty());
    EXPECT_TRUE(service->documents().isEmpty());
}
