// Writes a small document library for trying the Library tab by hand: one
// entry of each status, through the library service itself.
//
//   build/tests/tools/make_library_fixture [--app-support DIR]
//
// Without --app-support the entries go to the application's own library
// (~/.local/share/Trundix/Mirvanto/library), beside any documents already there:
//   "Police report"  Not redacted, 1 page
//   "Tax return"     Redacted (original kept), 3 pages
//   "Medical record" Exported (original deleted), 2 pages

#include "app/services/library_service.h"

#include "support/await.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

using namespace mirvanto;

namespace {

struct Line {
    QString label;
    QString value; // covered by a black box in the redacted version
};

// A US-Letter PDF with a heading and labelled values per page.
void writeForm(const QString& path, const QString& heading, const QList<QList<Line>>& pages, bool redacted)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.newPage();
        }
        QFont title(QStringLiteral("DejaVu Sans"), 22, QFont::Bold);
        painter.setFont(title);
        painter.setPen(Qt::black);
        painter.drawText(QPointF(60, 90), heading);
        QFont body(QStringLiteral("DejaVu Sans"), 13);
        painter.setFont(body);
        painter.drawText(QPointF(60, 120), QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size()));
        double y = 180;
        for (const auto& line : pages[i]) {
            painter.drawText(QPointF(60, y), line.label + QStringLiteral(":"));
            const QRectF valueBox(230, y - 15, painter.fontMetrics().horizontalAdvance(line.value) + 4, 20);
            if (redacted) {
                painter.fillRect(valueBox.adjusted(-2, -2, 2, 2), Qt::black);
            } else {
                painter.drawText(QPointF(232, y), line.value);
            }
            y += 40;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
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
    parser.process(app);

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
    writeForm(police, QStringLiteral("Incident Report"), {person}, false);
    writeForm(taxOriginal, QStringLiteral("Tax Return 2025"), {person, money, address}, false);
    writeForm(taxRedacted, QStringLiteral("Tax Return 2025"), {person, money, address}, true);
    writeForm(medicalOriginal, QStringLiteral("Patient Record"), {person, address}, false);
    writeForm(medicalRedacted, QStringLiteral("Patient Record"), {person, address}, true);

    try {
        LibraryService library(parser.value(dirOption));
        test::await(library.init());
        // Created oldest first, so the list shows them newest first as above.
        const auto medical = test::await(library.createDocument(2, std::nullopt, medicalOriginal, QStringLiteral("Medical record")));
        test::await(library.updateWithRedaction(medical->id, medicalRedacted));
        test::await(library.deleteOriginalAfterExport(medical->id));
        const auto tax = test::await(library.createDocument(3, std::nullopt, taxOriginal, QStringLiteral("Tax return")));
        test::await(library.updateWithRedaction(tax->id, taxRedacted));
        test::await(library.createDocument(1, std::nullopt, police, QStringLiteral("Police report")));
        QTextStream(stdout) << "Library at " << library.rootPath().value_or(QString()) << " now holds "
                            << library.documents().size() << " documents." << Qt::endl;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_library_fixture: %s\n", error.what());
        return 1;
    }
    return 0;
}
