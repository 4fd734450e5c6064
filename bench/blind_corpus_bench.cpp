// The blind corpus down the whole road, as a user takes it in pattern mode:
// every document of bench/blind_corpus/docs (written by someone who has not
// read the detection code or its word lists) is rendered (typed ones as a
// PDF, scanned ones as page images at 200 or 300 dpi with skew, grain and
// blur, some without a density tag), imported through DocumentSession,
// recognised by the host's Tesseract recogniser (pages in flight side by
// side, as the application runs them), redacted with "Redact all PII" by
// CopilotBridge, and exported by ExportService. Each export is then read
// back with the `tesseract` command from a 300-dpi `pdftoppm` render, and so
// is an export of the same pages without boxes, the peer that says what was
// readable before.
//
//   build/bench/blind_corpus_bench [document-filter]... [--keep <folder>] [--misses <file>]
//
// A filter keeps the documents whose name contains it. --keep leaves the
// rendered documents, the exports and their read-backs in <folder>.
// Prints per category the share of planted values with nothing readable in
// the export (no read-back token of 3 or more characters of the value near
// where it stands, and for names no whole name part), the share of ordinary
// words boxed (read before, lacking after, and some part of the word made
// black; a word lacking only because the read-back read unchanged pixels
// otherwise is counted apart), and how many planted people have a first
// name outside knownFirstNames. Every miss and every boxed ordinary
// word goes, one line each with its document, to the misses file (default
// blind_corpus_misses.txt beside the executable).
// Goals: 0.97 or more in every category; 0.5 % or fewer ordinary words boxed.

#include "blind_corpus/corpus_document.h"
#include "support/await.h"

#include "app/engine/copilot_bridge.h"
#include "app/lexicon/known_first_names.h"
#include "app/library/library_service.h"
#include "app/workspace/document_session.h"
#include "host/ocr/openmp_limit.h"
#include "host/ocr/recognition_pool.h"
#include "host/ocr/vision_ocr_plugin.h"
#include "toolkit/method_channel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

using namespace mirvanto;
using namespace mirvanto::bench::corpus;

namespace {

constexpr int kReadBackDpi = 300;
constexpr int kTimeoutMs = 600000;
constexpr double kGoalHidden = 0.97;
constexpr double kGoalBoxedShare = 0.005;
// A read-back word belongs to a span when this share of its box lies inside
// the span's rectangle, grown as below (fractions of the page).
constexpr double kOverlapShare = 0.35;
constexpr double kGrowX = 0.004;
constexpr double kGrowYOfHeight = 0.3;
// Pixels darker than this count as ink or box. A box over part of a word
// makes some cell of it this much darker; a read-back that merely reads the
// same pixels otherwise does not.
constexpr int kDarkLevel = 60;
constexpr double kDarkGain = 0.4;
constexpr auto kMissesName = "blind_corpus_misses.txt";

class QuietUi final : public DocumentSessionUi {
public:
    QStringList files;
    QCoro::Task<QStringList> pickFiles() override { co_return files; }
    void showSnackBar(const QString& text) override { std::printf("  (snack bar: %s)\n", qPrintable(text)); }
    void showAiDisclaimer(const QString&) override {}
};

struct ReadWord {
    QRectF box; // fractions of the page
    QString text;
};

struct ReadPage {
    QList<ReadWord> words;
    QString imagePath;
};

// One document's trip down the road.
struct Trip {
    Document doc;
    Layout layout;
    int importedPages = 0;
    int boxes = 0;
    QString redactedPdf;
    QString cleanPdf;
    QList<ReadPage> redacted;
    QList<ReadPage> clean;
    QString failure;
};

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Lower case, without accents, split on anything but letters and digits:
// "Wiśniewski" is read back as "Wisniewski".
QStringList tokensOf(const QString& text)
{
    // Letters that do not decompose into a base letter and a mark.
    static const QHash<QChar, QString> kFolds = {
        {QChar(0x0131), QStringLiteral("i")}, {QChar(0x0142), QStringLiteral("l")}, {QChar(0x0141), QStringLiteral("l")},
        {QChar(0x00F8), QStringLiteral("o")}, {QChar(0x00D8), QStringLiteral("o")}, {QChar(0x0111), QStringLiteral("d")},
        {QChar(0x0110), QStringLiteral("d")}, {QChar(0x00E6), QStringLiteral("ae")}, {QChar(0x00C6), QStringLiteral("ae")},
        {QChar(0x0153), QStringLiteral("oe")}, {QChar(0x00DF), QStringLiteral("ss")}, {QChar(0x00FE), QStringLiteral("th")},
    };
    const QString folded = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(folded.size());
    for (const QChar c : folded) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (const auto it = kFolds.constFind(c); it != kFolds.cend())
            kept += *it;
        else
            kept += c.isLetterOrNumber() ? c.toLower() : QChar(u' ');
    }
    return kept.split(u' ', Qt::SkipEmptyParts);
}

// The road of one document, up to its two exports (copied into `folder`).
void takeRoad(Trip& trip, const QStringList& files, LibraryService& library, const QString& folder,
              double& recognitionMs)
{
    QuietUi ui;
    ui.files = files;
    DocumentSession session(&ui, nullptr, library);
    test::await(session.pickDocument());
    const DocumentState& s = session.state();
    trip.importedPages = int(s.pageImagePaths.size());
    if (s.pageImagePaths.isEmpty()) {
        trip.failure = QStringLiteral("the import gave no pages");
        return;
    }
    QElapsedTimer t;
    t.start();
    test::await(session.runAiShield());
    recognitionMs += msSince(t);
    for (const PageResult& r : s.pageResults)
        if (r.error)
            trip.failure = QStringLiteral("page %1 was not recognised: %2").arg(r.pageNumber).arg(*r.error);
    session.handOverToBridge();
    test::await(session.bridge().executeIntent(
        RedactionIntent{RedactionAction::redact, QStringLiteral("all PII"), QStringLiteral("PII_ALL")}, {}));
    QList<QList<Rect>> rects, none;
    QList<QList<double>> angles, level;
    QList<std::optional<QString>> images;
    for (int i = 0; i < s.pageImagePaths.size(); ++i) {
        const PageExportRects boxes = session.bridge().exportBoxes(i);
        rects.append(boxes.rects);
        angles.append(boxes.angles);
        none.append(QList<Rect>());
        level.append(QList<double>());
        images.append(s.pageImagePaths.at(i));
        trip.boxes += int(boxes.rects.size());
    }
    auto keep = [&](const QString& path, const QString& name) {
        const QString target = QDir(folder).filePath(name);
        std::filesystem::copy_file(path.toStdString(), target.toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
        QFile::remove(path);
        return target;
    };
    try {
        const ExportOutcome redacted = test::await(
            session.exportService().generateImagePdf(images, trip.doc.id + QStringLiteral("-redacted"), angles, rects,
                                                     false));
        trip.redactedPdf = keep(redacted.path, trip.doc.id + QStringLiteral("-redacted.pdf"));
        const ExportOutcome clean = test::await(
            session.exportService().generateImagePdf(images, trip.doc.id + QStringLiteral("-clean"), level, none, false));
        trip.cleanPdf = keep(clean.path, trip.doc.id + QStringLiteral("-clean.pdf"));
        if (!redacted.droppedPages.isEmpty())
            trip.failure = QStringLiteral("the export dropped pages");
    } catch (const std::exception& e) {
        trip.failure = QStringLiteral("export failed: ") + QString::fromUtf8(e.what());
    }
    session.closeDocument();
}

// pdftoppm at 300 dpi (grey), then `tesseract … tsv` on every page.
QList<ReadPage> readBack(const QString& pdf, QString* error)
{
    const QString prefix = pdf.chopped(4);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QString::number(kReadBackDpi), QStringLiteral("-gray"), QStringLiteral("-png"),
                  pdf, prefix});
    if (!render.waitForFinished(kTimeoutMs) || render.exitCode() != 0) {
        *error = QStringLiteral("pdftoppm failed on ") + pdf;
        return {};
    }
    const QFileInfo info(pdf);
    QStringList pages = QDir(info.absolutePath())
                            .entryList({info.completeBaseName() + QStringLiteral("-*.png")}, QDir::Files, QDir::Name);
    // pdftoppm pads the page number to the width of the largest one.
    std::sort(pages.begin(), pages.end(), [](const QString& a, const QString& b) {
        return a.section(u'-', -1).section(u'.', 0, 0).toInt() < b.section(u'-', -1).section(u'.', 0, 0).toInt();
    });
    QList<ReadPage> out;
    for (const QString& name : pages) {
        ReadPage page;
        page.imagePath = QDir(info.absolutePath()).filePath(name);
        QProcess tesseract;
        tesseract.start(QStringLiteral("tesseract"), {page.imagePath, QStringLiteral("stdout"), QStringLiteral("tsv")});
        if (!tesseract.waitForFinished(kTimeoutMs) || tesseract.exitCode() != 0) {
            *error = QStringLiteral("tesseract failed on ") + page.imagePath;
            return {};
        }
        double w = 0, h = 0;
        const QStringList rows = QString::fromUtf8(tesseract.readAllStandardOutput()).split(u'\n');
        for (const QString& row : rows) {
            const QStringList f = row.split(u'\t');
            if (f.size() < 12)
                continue;
            if (f.at(0) == QLatin1String("1")) {
                w = f.at(8).toDouble();
                h = f.at(9).toDouble();
            } else if (f.at(0) == QLatin1String("5") && w > 0 && h > 0 && !f.at(11).trimmed().isEmpty()) {
                page.words.append({QRectF(f.at(6).toDouble() / w, f.at(7).toDouble() / h, f.at(8).toDouble() / w,
                                          f.at(9).toDouble() / h),
                                   f.at(11).trimmed()});
            }
        }
        out.append(page);
    }
    return out;
}

// The read-back tokens of the words that stand on a span.
QStringList tokensNear(const Document& doc, const SpanPlace& place, const QList<ReadPage>& pages)
{
    QStringList out;
    if (place.page >= pages.size())
        return out;
    for (const QRectF& r : place.rects) {
        const QRectF p = placedRect(doc, r);
        const QRectF grown = p.adjusted(-kGrowX, -p.height() * kGrowYOfHeight, kGrowX, p.height() * kGrowYOfHeight);
        for (const ReadWord& w : pages.at(place.page).words) {
            const QRectF inter = grown.intersected(w.box);
            const double area = w.box.width() * w.box.height();
            if (area > 0 && inter.width() * inter.height() >= kOverlapShare * area)
                out += tokensOf(w.text);
        }
    }
    return out;
}

// The read-back tokens that give a planted value away: one of 3 or more
// characters that is, holds or (from 4 characters) is part of a token of the
// value; for a name, any whole part of it. A value without any token that
// long ("+33 1 55 55 21 90") is given away by its 2-character ones.
QStringList giveaways(const MarkedItem& item, const QStringList& near)
{
    QStringList valueTokens;
    for (const QString& f : item.forms)
        valueTokens += tokensOf(f);
    const bool name = item.category == QLatin1String("name");
    const bool shortOnly =
        std::none_of(valueTokens.cbegin(), valueTokens.cend(), [](const QString& v) { return v.size() >= 3; });
    const int least = shortOnly ? 2 : 3;
    QStringList out;
    for (const QString& t : near) {
        bool gives = false;
        for (const QString& v : std::as_const(valueTokens)) {
            if ((name || shortOnly) && t == v && v.size() >= 2)
                gives = true;
            else if (t.size() >= least
                     && (t == v || (t.size() >= 4 && v.contains(t)) || (v.size() >= least && t.contains(v))))
                gives = true;
        }
        if (gives && !out.contains(t))
            out.append(t);
    }
    return out;
}

// Whether every word of an ordinary span was read where it stands.
bool allRead(const MarkedItem& item, const QStringList& near)
{
    const QStringList want = tokensOf(item.text);
    return !want.isEmpty() && std::all_of(want.cbegin(), want.cend(), [&](const QString& w) { return near.contains(w); });
}

// How much darker the export made the darkest-made part of a span: the span
// cut into cells about as wide as they are high, each cell's share of dark
// pixels in the boxed export less that in the clean one; the largest.
double darkGain(const Document& doc, const SpanPlace& place, const QList<ReadPage>& boxed, const QList<ReadPage>& clean)
{
    if (place.page >= boxed.size() || place.page >= clean.size())
        return 0;
    const QImage after = QImage(boxed.at(place.page).imagePath).convertToFormat(QImage::Format_Grayscale8);
    const QImage before = QImage(clean.at(place.page).imagePath).convertToFormat(QImage::Format_Grayscale8);
    if (after.isNull() || before.size() != after.size())
        return 0;
    auto share = [](const QImage& img, const QRect& px) {
        qint64 dark = 0;
        for (int y = px.top(); y <= px.bottom(); ++y) {
            const uchar* line = img.constScanLine(y);
            for (int x = px.left(); x <= px.right(); ++x)
                dark += line[x] < kDarkLevel ? 1 : 0;
        }
        return px.isEmpty() ? 0.0 : double(dark) / double(px.width() * px.height());
    };
    double most = 0;
    for (const QRectF& r : place.rects) {
        const QRectF p = placedRect(doc, r);
        const QRect px = QRectF(p.x() * after.width(), p.y() * after.height(), p.width() * after.width(),
                                p.height() * after.height())
                             .toAlignedRect()
                             .intersected(after.rect());
        if (px.isEmpty())
            continue;
        const int cells = std::max(1, int(std::lround(double(px.width()) / std::max(1, px.height()))));
        for (int c = 0; c < cells; ++c) {
            const QRect cell(px.left() + c * px.width() / cells, px.top(), px.width() / cells, px.height());
            most = std::max(most, share(after, cell) - share(before, cell));
        }
    }
    return most;
}

// The first name of a planted person: after the comma of "Last, First",
// else the first word; initials are not first names.
QString firstNameOf(const QString& name)
{
    QString rest = name;
    if (rest.contains(u','))
        rest = rest.section(u',', 1);
    for (const QString& w : rest.split(u' ', Qt::SkipEmptyParts)) {
        QString word = w;
        word.remove(u'.');
        if (word.size() >= 2)
            return word;
    }
    return {};
}

QString personKey(const QString& name)
{
    QStringList t = tokensOf(name);
    t.erase(std::remove_if(t.begin(), t.end(), [](const QString& s) { return s.size() < 2; }), t.end());
    std::sort(t.begin(), t.end());
    return t.join(u' ');
}

struct Tally {
    int values = 0;
    int hidden = 0;
    int readableBefore = 0;
    int hiddenOfReadable = 0;
};

QString share(int part, int whole)
{
    return whole ? QString::number(double(part) / whole, 'f', 3) : QStringLiteral("  -  ");
}

} // namespace

int main(int argc, char** argv)
{
    host::ensureOpenMpThreadLimit(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false\nmirvanto.content.debug=false"));
    host::VisionOcrPlugin::registerWith(&toolkit::ChannelRegistry::instance());

    QStringList filters;
    QString keepFolder;
    QString missesPath = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kMissesName));
    for (int a = 1; a < argc; ++a) {
        const QString arg = QString::fromLocal8Bit(argv[a]);
        if ((arg == QLatin1String("--keep") || arg == QLatin1String("--misses")) && a + 1 < argc) {
            (arg == QLatin1String("--keep") ? keepFolder : missesPath) = QString::fromLocal8Bit(argv[++a]);
        } else if (arg.startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "usage: blind_corpus_bench [document-filter]... [--keep <folder>] [--misses <file>]\n");
            return 2;
        } else {
            filters << arg;
        }
    }
    for (const char* tool : {"pdftoppm", "tesseract"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "%s is not installed (scripts/install-deps.sh installs it)\n", tool);
            return 1;
        }

    QString error;
    QList<Document> docs = loadCorpus(&error);
    if (docs.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (!filters.isEmpty())
        docs.erase(std::remove_if(docs.begin(), docs.end(),
                                  [&](const Document& d) {
                                      return std::none_of(filters.cbegin(), filters.cend(),
                                                          [&](const QString& f) { return d.id.contains(f); });
                                  }),
                   docs.end());
    if (docs.isEmpty()) {
        std::fprintf(stderr, "no document matches the filter\n");
        return 1;
    }

    QTemporaryDir temp;
    const QString folder = keepFolder.isEmpty() ? temp.path() : QDir(keepFolder).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
        return 1;
    }
    const int cores = host::usableCores();
    std::printf("blind_corpus_bench: %lld documents; %d cores; recognition: %d engine(s) per pass, %d page(s) in "
                "flight\n",
                qlonglong(docs.size()), cores, host::RecognitionPool::instance().enginesPerPass(),
                DocumentSession::recognitionPagesInFlight());

    LibraryService library(QDir(folder).filePath(QStringLiteral("support")));
    test::await(library.init());

    QList<Trip> trips;
    QElapsedTimer total;
    total.start();
    double renderMs = 0, recognitionMs = 0;
    QElapsedTimer phase;
    phase.start();
    for (const Document& doc : std::as_const(docs)) {
        Trip trip;
        trip.doc = doc;
        trip.layout = layOut(doc);
        QElapsedTimer r;
        r.start();
        const QStringList files = render(doc, folder, &error);
        renderMs += msSince(r);
        if (files.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer one;
        one.start();
        takeRoad(trip, files, library, folder, recognitionMs);
        std::printf("  road: %-28s %d page(s) %5.1f s\n", qPrintable(doc.id), trip.importedPages, msSince(one) / 1000);
        if (trip.importedPages != trip.layout.pages && trip.failure.isEmpty())
            trip.failure = QStringLiteral("the import gave %1 pages of %2").arg(trip.importedPages).arg(trip.layout.pages);
        trips.append(trip);
    }
    const double roadMs = msSince(phase);

    // Read-backs of all exports at once, one `tesseract` per core.
    phase.restart();
    struct Job {
        int trip;
        bool redacted;
    };
    QList<Job> jobs;
    for (int i = 0; i < trips.size(); ++i)
        if (!trips.at(i).redactedPdf.isEmpty() && !trips.at(i).cleanPdf.isEmpty())
            jobs << Job{i, true} << Job{i, false};
    QThreadPool pool;
    pool.setMaxThreadCount(cores);
    QMutex errorLock;
    QtConcurrent::blockingMap(&pool, jobs, [&](const Job& job) {
        Trip& trip = trips[job.trip];
        QString err;
        QList<ReadPage> pages = readBack(job.redacted ? trip.redactedPdf : trip.cleanPdf, &err);
        (job.redacted ? trip.redacted : trip.clean) = pages;
        if (!err.isEmpty()) {
            const QMutexLocker lock(&errorLock);
            trip.failure = err;
        }
    });
    const double readBackMs = msSince(phase);

    QSet<QString> lexicon;
    for (auto it = knownFirstNames().cbegin(); it != knownFirstNames().cend(); ++it)
        lexicon.insert(QString(*it).toLower());

    QFile missesFile(missesPath);
    if (!missesFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(missesPath));
        return 1;
    }
    QTextStream misses(&missesFile);
    misses << "# blind_corpus_bench: planted values left readable (MISS), ordinary words boxed (BOXED), ordinary\n"
              "# words lacking in the read-back with no box over them (LACKING, not counted), and values or words\n"
              "# the read-back of the export without boxes could not read (UNREAD).\n"
              "# document\tkind\tcategory\tvalue\tread back\n";

    std::map<QString, Tally> tallies;
    Tally all;
    int ordinaryMarked = 0, ordinaryReadable = 0, ordinaryBoxed = 0, ordinaryLacking = 0;
    QHash<QString, QString> people; // person key -> first name
    Tally namesInLexicon, namesOutside;
    int pages = 0, scanned = 0, failed = 0;
    std::printf("per document (planted values hidden, ordinary words boxed of those read before):\n");
    for (const Trip& trip : std::as_const(trips)) {
        pages += trip.layout.pages;
        scanned += trip.doc.scanned ? 1 : 0;
        if (!trip.failure.isEmpty()) {
            ++failed;
            std::printf("  %-28s FAILED: %s\n", qPrintable(trip.doc.id), qPrintable(trip.failure));
            misses << trip.doc.id << "\tFAILED\t\t" << trip.failure << '\n';
            continue;
        }
        int docHidden = 0, docBoxed = 0, docReadable = 0;
        for (const MarkedItem& item : trip.layout.planted) {
            QStringList after, before;
            for (const SpanPlace& place : item.places) {
                after += giveaways(item, tokensNear(trip.doc, place, trip.redacted));
                before += giveaways(item, tokensNear(trip.doc, place, trip.clean));
            }
            after.removeDuplicates();
            const bool hidden = after.isEmpty();
            const bool readable = !before.isEmpty();
            for (Tally* t : {&tallies[item.category], &all}) {
                ++t->values;
                t->hidden += hidden ? 1 : 0;
                t->readableBefore += readable ? 1 : 0;
                t->hiddenOfReadable += hidden && readable ? 1 : 0;
            }
            if (item.category == QLatin1String("name")) {
                const QString first = firstNameOf(item.text);
                const bool known = lexicon.contains(first.toLower());
                Tally& t = known ? namesInLexicon : namesOutside;
                ++t.values;
                t.hidden += hidden ? 1 : 0;
                if (item.text.contains(u' ') || item.text.contains(u','))
                    people.insert(personKey(item.text), first);
            }
            docHidden += hidden ? 1 : 0;
            if (!hidden)
                misses << trip.doc.id << "\tMISS\t" << item.category << '\t' << item.forms.join(QStringLiteral(" / "))
                       << '\t' << after.join(u' ') << '\n';
            else if (!readable)
                misses << trip.doc.id << "\tUNREAD\t" << item.category << '\t' << item.text << '\t' << '\n';
        }
        for (const MarkedItem& item : trip.layout.ordinary) {
            const SpanPlace& place = item.places.first();
            ++ordinaryMarked;
            if (!allRead(item, tokensNear(trip.doc, place, trip.clean))) {
                misses << trip.doc.id << "\tUNREAD\tordinary\t" << item.text << '\t' << '\n';
                continue;
            }
            ++ordinaryReadable;
            ++docReadable;
            const QStringList near = tokensNear(trip.doc, place, trip.redacted);
            if (allRead(item, near))
                continue;
            // Lacking in the read-back: boxed when the export is black over it,
            // else the read-back read the unchanged word otherwise.
            const bool underBox = darkGain(trip.doc, place, trip.redacted, trip.clean) >= kDarkGain;
            if (underBox) {
                ++ordinaryBoxed;
                ++docBoxed;
            } else {
                ++ordinaryLacking;
            }
            misses << trip.doc.id << (underBox ? "\tBOXED\tordinary\t" : "\tLACKING\tordinary\t") << item.text << '\t'
                   << near.join(u' ') << '\n';
        }
        std::printf("  %-28s %s %d p.  values %3d/%-3lld  boxed %d/%d  (%d engine boxes)\n", qPrintable(trip.doc.id),
                    trip.doc.scanned ? "scan " : "typed", trip.layout.pages, docHidden,
                    qlonglong(trip.layout.planted.size()), docBoxed, docReadable, trip.boxes);
    }

    std::printf("\nshare of planted values with nothing readable in the export (goal >= %.2f):\n", kGoalHidden);
    std::printf("  %-10s %7s %7s %7s   %s\n", "category", "values", "hidden", "share", "(readable before: hidden/of)");
    bool goals = failed == 0;
    for (const QString& c : plantedCategories()) {
        const auto it = tallies.find(c);
        if (it == tallies.end()) {
            std::printf("  %-10s       0  (none planted)\n", qPrintable(c));
            continue;
        }
        const Tally& t = it->second;
        goals = goals && t.hidden >= kGoalHidden * t.values;
        std::printf("  %-10s %7d %7d %7s   (%d/%d)\n", qPrintable(c), t.values, t.hidden, qPrintable(share(t.hidden, t.values)),
                    t.hiddenOfReadable, t.readableBefore);
    }
    std::printf("  %-10s %7d %7d %7s   (%d/%d)\n", "all", all.values, all.hidden, qPrintable(share(all.hidden, all.values)),
                all.hiddenOfReadable, all.readableBefore);
    std::printf("ordinary words: %d marked, %d readable before; boxed (read before, lacking after, black over it): %d = "
                "%.2f %% (goal <= %.1f %%)\n",
                ordinaryMarked, ordinaryReadable, ordinaryBoxed,
                ordinaryReadable ? 100.0 * ordinaryBoxed / ordinaryReadable : 0.0, kGoalBoxedShare * 100);
    std::printf("  also lacking after with no black box over them (the read-back read them otherwise, not counted): %d\n",
                ordinaryLacking);
    goals = goals && ordinaryBoxed <= kGoalBoxedShare * ordinaryReadable;
    int outside = 0;
    for (auto it = people.cbegin(); it != people.cend(); ++it)
        outside += lexicon.contains(it.value().toLower()) ? 0 : 1;
    std::printf("people: %lld distinct planted, %d with a first name outside knownFirstNames (%s)\n",
                qlonglong(people.size()), outside, qPrintable(share(outside, int(people.size()))));
    std::printf("name values hidden: first name in knownFirstNames %d/%d (%s), outside %d/%d (%s)\n",
                namesInLexicon.hidden, namesInLexicon.values, qPrintable(share(namesInLexicon.hidden, namesInLexicon.values)),
                namesOutside.hidden, namesOutside.values, qPrintable(share(namesOutside.hidden, namesOutside.values)));
    std::printf("documents: %lld (%d scanned), %d pages, %d failed\n", qlonglong(trips.size()), scanned, pages, failed);
    std::printf("time: road %.1f s (rendering %.1f s, recognition %.1f s), read-back %.1f s, total %.1f s\n",
                roadMs / 1000, renderMs / 1000, recognitionMs / 1000, readBackMs / 1000, msSince(total) / 1000);
    std::printf("misses: %s\n", qPrintable(QFileInfo(missesPath).absoluteFilePath()));
    if (!keepFolder.isEmpty())
        std::printf("documents, exports and read-backs kept in %s\n", qPrintable(folder));
    std::printf("goals %s\n", goals ? "met" : "not met");
    return failed == 0 ? 0 : 1;
}
