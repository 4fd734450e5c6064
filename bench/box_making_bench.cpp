// Box making for all fourteen entity patterns over a generated 100-page
// document of recognised words, against the recognition of one dense page by
// the `tesseract` command, measured in the same run. Goal: box making per
// page under 1% of recognising that page.

#include "services/copilot_bridge/copilot_bridge_test_access.h"
#include "services/copilot_bridge/page_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace mirvanto;
using namespace mirvanto::testing;

namespace {

constexpr int kPages = 100;
constexpr int kLinesPerPage = 60;
constexpr int kRuns = 3;

// Lines of a dense form-like page: mostly prose, with personal values of
// every kind scattered in.
QStringList pageLines(std::mt19937& random)
{
    static const QStringList filler = {
        "The patient was seen in the clinic for a routine follow-up visit and reported",
        "no new complaints since the last appointment; medication was continued as before.",
        "Vital signs were within normal limits and the examination was unremarkable overall.",
        "Please return the completed form to the records office within thirty days of receipt.",
        "Payment is due upon receipt of this statement unless other arrangements were made.",
        "Case No. 123-45-6789 refers to the internal file and is not a personal number.",
        "Sample MRN 1234567 shown for form completion only, not a patient identifier.",
    };
    static const QStringList values = {
        "Patient: John Smith  DOB 03/15/1980  SSN 123-45-6789",
        "Phone (555) 123-4567  Email john.smith@example.com",
        "Address: 1234 Main Street, Springfield, IL 62704",
        "Employer EIN 12-3456789  Card 4111 1111 1111 1111",
        "Passport C12345678  MRN 00123456  Member ABC123456789",
        "Emergency contact MARY SMITH, 555.987.6543, mary@example.org",
        "Ref 987-65-",
        "4321 continued on the next line",
        "Date of service 01/02/2024 Effective date 02/01/2024",
    };
    QStringList out;
    for (int i = 0; i < kLinesPerPage; ++i) {
        const QStringList& source = random() % 3 == 0 ? values : filler;
        out << source.at(random() % source.size());
    }
    return out;
}

double boxMakingMsPerPage(const QList<PageBuilder>& pages)
{
    QList<double> runs;
    for (int run = 0; run < kRuns; ++run) {
        OpenDocument doc(kPages);
        doc.bridge.setTodaySource([] { return QDate(2026, 3, 15); });
        doc.setPages(pages);
        QElapsedTimer timer;
        timer.start();
        int boxes = 0;
        for (const EntityPattern& p : CopilotBridgeTestAccess::entityPatterns()) {
            const RedactionIntent intent{RedactionAction::redact, p.code, p.code};
            OrderedStringSet terms;
            boxes += CopilotBridgeTestAccess::createAdHocRects(doc.bridge, intent, &p.regex, terms);
        }
        runs << timer.nsecsElapsed() / 1e6 / kPages;
        if (run == 0)
            std::printf("boxes delivered: %d over %d pages\n", boxes, kPages);
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

// One US-Letter page at 300 dpi, full of 10-point text.
QString drawDensePage(const QString& dir, const QStringList& lines)
{
    QImage image(2550, 3300, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(42);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(120, 150 + i * 52), lines.at(i));
    painter.end();
    const QString path = dir + QStringLiteral("/dense_page.png");
    return image.save(path) ? path : QString();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The engine's per-page diagnostic lines would measure the console.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nmirvanto.content.debug=false"));

    std::mt19937 random(42);
    QList<PageBuilder> pages;
    QStringList densest;
    for (int p = 0; p < kPages; ++p) {
        PageBuilder page;
        const QStringList lines = pageLines(random);
        for (const QString& l : lines)
            page.line(l);
        pages << page;
        if (p == 0)
            densest = lines;
    }
    std::printf("document: %d pages, %lld words on page 1\n", kPages, qlonglong(pages.first().words.size()));

    const double boxMs = boxMakingMsPerPage(pages);
    std::printf("box making, 14 patterns: %.3f ms per page (median of %d runs)\n", boxMs, kRuns);

    QTemporaryDir dir;
    const QString image = drawDensePage(dir.path(), densest);
    if (image.isEmpty()) {
        std::printf("could not write the page image\n");
        return 1;
    }
    QProcess tesseract;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    tesseract.start(QStringLiteral("tesseract"), {image, QStringLiteral("stdout")});
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) {
        std::printf("tesseract failed: %s\n", tesseract.readAllStandardError().constData());
        return 1;
    }
    const double ocrMs = timer.nsecsElapsed() / 1e6;
    const int recognisedWords = int(QString::fromUtf8(tesseract.readAllStandardOutput()).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
    std::printf("peer: one `tesseract` run on a dense 300-dpi page (%d words read): %.1f ms\n", recognisedWords, ocrMs);
    std::printf("ratio box making / recognition per page: %.3f%% (goal: under 1%%)\n", 100.0 * boxMs / ocrMs);
    return 0;
}
