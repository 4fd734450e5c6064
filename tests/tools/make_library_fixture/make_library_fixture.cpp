// Writes a small document library for trying the Library tab by hand: one
// entry of each status, through the library service itself.
//
//   build/tests/tools/make_library_fixture [--app-support DIR]
//   build/tests/tools/make_library_fixture --documents N [--no-thumbnails] [--damaged-index] [--app-support DIR]
//
// With --documents, N documents (the three below in turn, titled
// "Document 1" ... "Document N", a minute apart) are written straight into
// the folders with their index, as the service stores them; storing
// thousands one by one through the service would rewrite the whole index
// each time. --no-thumbnails leaves out "thumbnail.jpg" (a rebuild renders
// them), --damaged-index cuts "index.json" short so that the next start
// rebuilds it from the folders.
//
// Without --app-support the entries go to the application's own library
// (~/.local/share/Trundix/Mirvanto/library), beside any documents already there:
//   "Police report"  Not redacted, 1 page
//   "Tax return"     Redacted (original kept), 3 pages
//   "Medical record" Exported (original deleted), 2 pages

#include "app/library/library_service.h"
#include "app/workspace/pdf_service.h"

#include "support/await.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace mirvanto;

namespace {

// One labelled row on a form page.
struct Line {
    QString label;
    QString value; // covered by a black box in the redacted version
};

// A US-Letter PDF with a heading and labelled values per page.
void writeForm(const QString& path, const QString& heading, const QList<QList<Line>>& pages, bool redacted)
{
    // At 72 dpi one device unit is one PDF point, so the fixed coordinates below are points on a
    // 612 by 792 letter page with no margins.
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // Called only between pages, because the writer already starts on the first one.
        if (i > 0) {
            writer.newPage();
        }
        QFont title(QStringLiteral("DejaVu Sans"), 22, QFont::Bold);
        painter.setFont(title);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(60, 90), heading);
        QFont body(QStringLiteral("DejaVu Sans"), 13);
        painter.setFont(body);
        // For example, "Page 2 of 3" for i = 1 of three pages.
        painter.drawText(QPointF(60, 120), QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size()));
        double y = 180;
        for (const auto& line : pages[i]) {
            painter.drawText(QPointF(60, y), line.label + QStringLiteral(":"));
            // The box is the value's measured width plus 4 wide and 20 high, with its top 15 above
            // the baseline. The black fill, grown by 2 on every side, therefore covers where the
            // text would be drawn at x 232.
            const QRectF valueBox(230, y - 15, painter.fontMetrics().horizontalAdvance(line.value) + 4, 20);
            if (redacted) {
                painter.fillRect(valueBox.adjusted(-2, -2, 2, 2), Qt::black);
            } else {
                painter.drawText(QPointF(232, y), line.value);
            }
            // Rows are 40 points apart, so four rows sit at y 180, 220, 260 and 300.
            y += 40;
        }
    }
}

// Each file is left readable and writable by its owner only; the function fails if the file cannot
// be opened, fully written, or given those permissions.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()
        && f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Empty when the file cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Page 1 of the PDF as the service makes a thumbnail of it.
QByteArray thumbnailOf(const QString& pdfPath)
{
    // On load failure the result is empty. The height keeps the page's aspect ratio; for a letter
    // page it is kThumbnailWidth × 792 / 612.
    QPdfDocument pdf;
    if (pdf.load(pdfPath) != QPdfDocument::Error::None)
        return {};
    const QSizeF points = pdf.pagePointSize(0);
    const QImage image = PdfService::renderOnWhite(
        pdf, 0, QSize(kThumbnailWidth, int(points.height() * kThumbnailWidth / points.width())));
    return PdfService::encodeJpeg(image, kThumbnailJpegQuality);
}

// One document template; writeMany cycles through these by index.
struct Kind {
    DocumentStatus status;
    int pages;
    QByteArray original; // empty: the original was deleted after the export
    // Empty: no redacted file is written and no redactedFilePath is set.
    QByteArray redacted;
    QByteArray thumbnail;
};

// `count` documents of the three kinds in turn, newest first in the index.
bool writeMany(const QString& appSupport, int count, const QList<Kind>& kinds, bool thumbnails, bool damaged)
{
    // The layout written is <appSupport>/<library folder>/<scans folder>/<id>/ with each
    // document's files, plus the index file in the library folder.
    const QString root = appSupport + QLatin1Char('/') + QLatin1String(kLibraryFolder);
    const QString scans = root + QLatin1Char('/') + QLatin1String(kScansFolder);
    if (!QDir().mkpath(scans))
        return false;
    // The folders get owner-only access, like the files.
    QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(scans, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QDateTime newest = QDateTime::currentDateTimeUtc();
    // ordered_json dumps keys in the order toJson inserted them.
    nlohmann::ordered_json index = nlohmann::ordered_json::array();
    for (int i = 0; i < count; ++i) {
        // Indices 0, 1, 2 and 3 take kinds 0, 1, 2 and 0; with main's list that is not redacted,
        // redacted, exported, not redacted.
        const Kind& kind = kinds[i % kinds.size()];
        // The id's first part is the creation time, which moves back 60000 ms for each i, in at
        // least 11 hex digits. Its second part is i times a fixed constant, wrapped to 32 bits, in
        // at least 8 hex digits; for i = 0 that part is 00000000.
        LibraryDocument d;
        // The service's form: milliseconds and a number, in hexadecimal.
        d.id = QStringLiteral("%1-%2")
                   .arg(quint64(newest.toMSecsSinceEpoch()) - quint64(i) * 60000, 11, 16, QLatin1Char('0'))
                   .arg(uint(i) * 2654435761u, 8, 16, QLatin1Char('0'));
        // The titles count down, so the newest entry, written first, is "Document N" and the
        // oldest is "Document 1".
        d.title = QStringLiteral("Document %1").arg(count - i);
        d.createdAt = newest.addSecs(-60 * i);
        d.updatedAt = d.createdAt;
        d.pageCount = kind.pages;
        // The index names an original path and a thumbnail path for every kind, even when no
        // original was stored or --no-thumbnails left the thumbnail out.
        d.originalFilePath = LibraryDocument::relativePath(d.id, kOriginalFileName);
        if (!kind.redacted.isEmpty())
            d.redactedFilePath = LibraryDocument::relativePath(d.id, kRedactedFileName);
        d.thumbnailPath = LibraryDocument::relativePath(d.id, kThumbnailFileName);
        d.status = kind.status;
        const QString folder = scans + QLatin1Char('/') + d.id;
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Only non-empty bytes are written, so an exported document's folder holds no original
        // file.
        if (!kind.original.isEmpty()
            && !writeFile(folder + QLatin1Char('/') + QLatin1String(kOriginalFileName), kind.original))
            return false;
        if (!kind.redacted.isEmpty()
            && !writeFile(folder + QLatin1Char('/') + QLatin1String(kRedactedFileName), kind.redacted))
            return false;
        if (thumbnails && !writeFile(folder + QLatin1Char('/') + QLatin1String(kThumbnailFileName), kind.thumbnail))
            return false;
        index.push_back(d.toJson());
    }
    // --damaged-index keeps the first half of the JSON text (1000 bytes become 500, for example),
    // which cuts off the closing bracket of the array.
    QByteArray text = QByteArray::fromStdString(index.dump());
    if (damaged)
        text.truncate(text.size() / 2);
    return writeFile(root + QLatin1Char('/') + QLatin1String(kIndexFileName), text);
}

} // namespace

int main(int argc, char** argv)
{
    // With no display and no platform chosen, the offscreen platform is used so that
    // QGuiApplication, which painting and PDF rendering need, starts on a headless machine; a
    // platform that is already set is left alone.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // The application's own names, so the default location is its library.
    QGuiApplication::setOrganizationName(QStringLiteral("Trundix"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("trundix.com"));
    QGuiApplication::setApplicationName(QStringLiteral("Mirvanto"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Writes a library with one document of each status."));
    parser.addHelpOption();
    const QCommandLineOption dirOption(QStringLiteral("app-support"),
                                       QStringLiteral("Application-support folder that holds \"library\"."),
                                       QStringLiteral("dir"));
    parser.addOption(dirOption);
    const QCommandLineOption documentsOption(QStringLiteral("documents"),
                                             QStringLiteral("Write this many documents straight into the folders."),
                                             QStringLiteral("count"));
    parser.addOption(documentsOption);
    const QCommandLineOption noThumbnailsOption(QStringLiteral("no-thumbnails"),
                                                QStringLiteral("With --documents: no thumbnail files."));
    parser.addOption(noThumbnailsOption);
    const QCommandLineOption damagedOption(
        QStringLiteral("damaged-index"),
        QStringLiteral("With --documents: cut index.json short, so the next start rebuilds it."));
    parser.addOption(damagedOption);
    parser.process(app);
    // 0 selects the service path below; a given count must parse and be at least 1, otherwise the
    // process exits with status 2.
    int documents = 0;
    if (parser.isSet(documentsOption)) {
        bool ok = false;
        documents = parser.value(documentsOption).toInt(&ok);
        if (!ok || documents < 1) {
            std::fprintf(stderr, "make_library_fixture: --documents needs a count of at least 1\n");
            return 2;
        }
    }

    // Holds the sample PDFs, which are removed together with this object when main returns.
    QTemporaryDir work;
    if (!work.isValid()) {
        std::fprintf(stderr, "make_library_fixture: no temporary folder\n");
        return 1;
    }
    const QList<Line> person{{QStringLiteral("Name"), QStringLiteral("Jane Q. Example")},
                             {QStringLiteral("Date of birth"), QStringLiteral("03/14/1985")},
                             {QStringLiteral("Phone"), QStringLiteral("(555) 010-4477")},
                             {QStringLiteral("Email"), QStringLiteral("jane.example@example.com")}};
    const QList<Line> money{{QStringLiteral("SSN"), QStringLiteral("123-45-6789")},
                            {QStringLiteral("Employer ID"), QStringLiteral("12-3456789")},
                            {QStringLiteral("Account"), QStringLiteral("000123456789")}};
    const QList<Line> address{{QStringLiteral("Street"), QStringLiteral("742 Evergreen Terrace")},
                              {QStringLiteral("City"), QStringLiteral("Springfield, OR 97403")}};

    const auto police = work.filePath(QStringLiteral("police.pdf"));
    const auto taxOriginal = work.filePath(QStringLiteral("tax.pdf"));
    const auto taxRedacted = work.filePath(QStringLiteral("tax_redacted.pdf"));
    const auto medicalOriginal = work.filePath(QStringLiteral("medical.pdf"));
    const auto medicalRedacted = work.filePath(QStringLiteral("medical_redacted.pdf"));
    // Each redacted PDF has the same pages as its original, with the values blacked out.
    writeForm(police, QStringLiteral("Incident Report"), {person}, false);
    writeForm(taxOriginal, QStringLiteral("Tax Return 2025"), {person, money, address}, false);
    writeForm(taxRedacted, QStringLiteral("Tax Return 2025"), {person, money, address}, true);
    writeForm(medicalOriginal, QStringLiteral("Patient Record"), {person, address}, false);
    writeForm(medicalRedacted, QStringLiteral("Patient Record"), {person, address}, true);

    if (documents > 0) {
        // Without --app-support this is the application's data location under the names set above.
        const QString appSupport = parser.isSet(dirOption)
            ? parser.value(dirOption)
            : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Stops when an index already exists, because writeMany writes the index file outright
        // instead of merging with it.
        if (QFileInfo::exists(appSupport + QLatin1Char('/') + QLatin1String(kLibraryFolder) + QLatin1Char('/')
                              + QLatin1String(kIndexFileName))) {
            std::fprintf(stderr,
                         "make_library_fixture: %s already holds a library; --documents writes a new one only\n",
                         qPrintable(appSupport));
            return 1;
        }
        // Thumbnails are rendered from the redacted PDF where the kind has one.
        const QList<Kind> kinds{
            {DocumentStatus::notRedacted, 1, readFile(police), {}, thumbnailOf(police)},
            {DocumentStatus::redacted, 3, readFile(taxOriginal), readFile(taxRedacted), thumbnailOf(taxRedacted)},
            {DocumentStatus::exported, 2, {}, readFile(medicalRedacted), thumbnailOf(medicalRedacted)},
        };
        if (!writeMany(appSupport, documents, kinds, !parser.isSet(noThumbnailsOption), parser.isSet(damagedOption))) {
            std::fprintf(stderr, "make_library_fixture: cannot write the library in %s\n", qPrintable(appSupport));
            return 1;
        }
        QTextStream(stdout) << "Library at " << appSupport << "/library now holds " << documents << " documents."
                            << Qt::endl;
        return 0;
    }

    try {
        // On this path each service call is awaited in turn, and any exception ends the process
        // with status 1.
        LibraryService library(parser.value(dirOption));
        test::await(library.init());
        // Created oldest first, so the list shows them newest first as above.
        const auto medical =
            test::await(library.createDocument(2, std::nullopt, medicalOriginal, QStringLiteral("Medical record")));
        test::await(library.updateWithRedaction(medical->id, medicalRedacted));
        test::await(library.deleteOriginalAfterExport(medical->id));
        const auto tax =
            test::await(library.createDocument(3, std::nullopt, taxOriginal, QStringLiteral("Tax return")));
        test::await(library.updateWithRedaction(tax->id, taxRedacted));
        // Only created, so it stays not redacted.
        test::await(library.createDocument(1, std::nullopt, police, QStringLiteral("Police report")));
        // When rootPath has no value, the message shows an empty path.
        QTextStream(stdout) << "Library at " << library.rootPath().value_or(QString()) << " now holds "
                            << library.documents().size() << " documents." << Qt::endl;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_library_fixture: %s\n", error.what());
        return 1;
    }
    return 0;
}
