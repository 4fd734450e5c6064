// The blind corpus's renderer: the benchmark judges every planted value by
// what the read-back finds where the renderer says the value stands, so a
// span placed wrongly (a wrapped line, a box, a table cell, a monospaced
// column, a skewed scan) would count a value hidden that is readable.

#include "blind_corpus/corpus_document.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPdfDocument>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <ostream>

using namespace mirvanto::bench::corpus;

namespace {

// Each line of the body exercises one of the placements the layout must get right. The key name#g
// is planted twice, in the paragraph and again in the box with its parts reversed. The bracketed
// words, such as CHECKCARD on the monospaced line, become ordinary items.
// SpansOfOneKeyAreOneValueWithEveryForm relies on both of these.
const QString kBody = QStringLiteral(
    "= [Account Review]\n"
    "p The reviewer met {name#g:Gunnhild Aavik} on [Tuesday] at the branch on [Quarry Street] and the meeting "
    "lasted well over an hour because every statement of the last three years was checked again with "
    "{name#b:Bartholomew Okwuosa-Lindqvist} who keeps the household books.\n"
    "box 3.0:[Member name]={name#g:Aavik, Gunnhild} | 3.0:[Member ID]={insurance:QX-448120-77}\n"
    "cols 0 3.0\n"
    "td [Routing] {routing:276361612} | [Account] {account:5512009344}\n"
    "m 07/02    [CHECKCARD] 0701 [MIDWEST GAS SUPPLY]           -48.20     2,370.13\n");

// Builds the shared body as a typed page or, when scanned, as a scan with the given density and
// skew; noise, blur and the density tag are fixed for every scan. A parse failure is recorded
// without stopping the test. A default Document then comes back, so the caller's next assertion
// reports what went wrong after it.
Document fixture(bool scanned, int dpi, double skew)
{
    // The first arg fills %1 with the density and the second fills %2 with the skew, so the order
    // of the two calls matters.
    QString head = scanned ? QStringLiteral("kind: scan\nscan: dpi=%1 format=png skew=%2 noise=3 blur=0 tag=yes\n")
                                 .arg(dpi)
                                 .arg(skew)
                           : QStringLiteral("kind: typed\n");
    QString error;
    const std::optional<Document> doc =
        parseDocument(QStringLiteral("fixture"), head + QStringLiteral("font: sans 12\n") + kBody, &error);
    EXPECT_TRUE(doc) << error.toStdString();
    return doc.value_or(Document{});
}

// A word read back from the page image. Its box is divided by the page's pixel size, which puts it
// in the same page fractions that the placed span polygons are tested in.
struct Word {
    QRectF box; // fractions of the page
    QString text;
};

// Runs tesseract on the image and parses its TSV output. Each row has twelve tab-separated
// columns: the level comes first, the box is in columns 6 to 9 and the text is in column 11. The
// level-1 row gives the page size. Each level-5 row is a word, kept only when its text is not
// blank.
QList<Word> recognise(const QString& image)
{
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"), {image, QStringLiteral("stdout"), QStringLiteral("tsv")});
    // Waits five minutes at most. A timeout is recorded as a failure, and whatever output has
    // arrived is still parsed.
    EXPECT_TRUE(tesseract.waitForFinished(300000));
    QList<Word> out;
    double w = 0, h = 0;
    for (const QString& row : QString::fromUtf8(tesseract.readAllStandardOutput()).split(u'\n')) {
        const QStringList f = row.split(u'\t');
        // Blank trailing rows and short rows are skipped. The header row does have twelve columns,
        // but its level field matches neither case below.
        if (f.size() < 12)
            continue;
        // The page row. Words are scaled by its width and height, so a word row that came before
        // it (w still 0) is dropped rather than divided by zero.
        if (f.at(0) == QLatin1String("1")) {
            w = f.at(8).toDouble();
            h = f.at(9).toDouble();
        } else if (f.at(0) == QLatin1String("5") && w > 0 && !f.at(11).trimmed().isEmpty()) {
            // Example: a word at left 255 with width 510, on a page 2550 pixels wide, gets x 0.1
            // and width 0.2.
            out.append({QRectF(f.at(6).toDouble() / w, f.at(7).toDouble() / h, f.at(8).toDouble() / w,
                               f.at(9).toDouble() / h),
                        f.at(11).trimmed()});
        }
    }
    return out;
}

// The recognised words whose centres lie in one of the span's rectangles.
QString readInside(const Document& doc, const SpanPlace& place, const QList<Word>& words)
{
    QStringList found;
    for (const QRectF& r : place.rects) {
        // Each rectangle is widened by 0.002 of the page on each side and by a fifth of its own
        // height above and below. A recognised word whose box sits slightly off the laid-out line
        // then still has its centre inside. A rectangle 0.01 high grows by 0.002 at the top and
        // 0.002 at the bottom.
        const QRectF grown = r.adjusted(-0.002, -r.height() * 0.2, 0.002, r.height() * 0.2);
        // placedPolygon maps the layout rectangle onto the page as drawn. It yields a polygon, so
        // on a skewed scan the placement need not stay axis-aligned.
        const QPolygonF placed = placedPolygon(doc, grown);
        // A word whose centre falls inside two of the place's rectangles is added once for each of
        // them.
        for (const Word& w : words)
            if (placed.containsPoint(w.box.center(), Qt::OddEvenFill))
                found << w.text;
    }
    // Words come in rectangle order, and in recognition order within each rectangle.
    return found.join(u' ');
}

// Lower-cases the text and keeps only letters and digits, so the read-back and the forms compare
// without spacing, punctuation or case. For example, "Aavik, Gunnhild" becomes "aavikgunnhild".
QString lettersAndDigits(const QString& s)
{
    QString out;
    for (const QChar c : s)
        if (c.isLetterOrNumber())
            out += c.toLower();
    return out;
}

// One rendering to check: a typed PDF, or a scan at a given density and skew. The name labels the
// parameter in failure messages.
struct Look {
    const char* name;
    bool scanned;
    int dpi;
    double skew;
};

// Lets gtest print a Look by its name instead of by its raw bytes.
void PrintTo(const Look& look, std::ostream* os) { *os << look.name; }

class SpanPlaces : public ::testing::TestWithParam<Look> {};

// Renders the body and reads the page back with tesseract. For every place the layout reports, for
// every planted and ordinary item, the words found there must equal one of the item's forms.
TEST_P(SpanPlaces, EverySpanIsReadWhereTheLayoutPutsIt)
{
    const Look look = GetParam();
    const Document doc = fixture(look.scanned, look.dpi, look.skew);
    QTemporaryDir dir;
    QString error;
    // render writes into the temporary directory. One file is expected: for a typed document it is
    // loaded as a PDF, and for a scan it is read directly as an image.
    const QStringList files = render(doc, dir.path(), &error);
    ASSERT_EQ(files.size(), 1) << error.toStdString();
    QString image = files.first();
    if (!look.scanned) {
        QPdfDocument pdf;
        ASSERT_EQ(pdf.load(image), QPdfDocument::Error::None);
        // 2550 by 3300 pixels is 8.5 by 11 inches at 300 dots per inch.
        const QSize size(2550, 3300);
        QImage page(size, QImage::Format_RGB32);
        // The page is filled white and the render is drawn over it, so any pixel the render leaves
        // transparent reads as white ground.
        page.fill(Qt::white);
        // The QPainter is a temporary, so painting ends at the end of this statement, before the
        // page is saved.
        QPainter(&page).drawImage(0, 0, pdf.render(0, size));
        image = dir.filePath(QStringLiteral("page.png"));
        ASSERT_TRUE(page.save(image));
    }
    const QList<Word> words = recognise(image);
    // The layout is computed again from the document, apart from rendering; the loop below checks
    // that the two agree.
    const Layout layout = layOut(doc);
    // Every rectangle is looked up among the words of a single image, so the body must fit on one
    // page.
    ASSERT_EQ(layout.pages, 1);
    // Ordinary items are checked as well as planted ones, so a misplaced label fails too.
    QList<MarkedItem> items = layout.planted;
    items += layout.ordinary;
    for (const MarkedItem& item : std::as_const(items))
        for (const SpanPlace& place : item.places) {
            // Every form of the value the place may hold: it is one of them.
            const QString read = lettersAndDigits(readInside(doc, place, words));
            // A place holds one of the forms, not necessarily the first. For example, the box
            // place of name#g holds "Aavik, Gunnhild".
            const bool matches = std::any_of(item.forms.cbegin(), item.forms.cend(), [&](const QString& f) {
                return read == lettersAndDigits(f);
            });
            EXPECT_TRUE(matches) << look.name << ": " << item.text.toStdString() << " read as \""
                                 << read.toStdString() << "\"";
        }
}

// fixture ignores the typed look's density. Each test name is built from the kind and the density,
// so two looks of one kind must have different densities.
INSTANTIATE_TEST_SUITE_P(Looks, SpanPlaces,
                         ::testing::Values(Look{"typed PDF", false, 300, 0}, Look{"scan 200 dpi", true, 200, 2.0},
                                           Look{"scan 300 dpi", true, 300, -1.5}),
                         [](const ::testing::TestParamInfo<Look>& i) {
                             return std::string(i.param.scanned ? "scan" : "typed") + std::to_string(i.param.dpi);
                         });

TEST(CorpusLayout, SpansOfOneKeyAreOneValueWithEveryForm)
{
    // The typed fixture is enough here: only the layout is inspected, and nothing is rendered.
    const Layout layout = layOut(fixture(false, 300, 0));
    const auto find = [&](const QString& key) {
        return std::find_if(layout.planted.cbegin(), layout.planted.cend(),
                            [&](const MarkedItem& i) { return i.key == key; });
    };
    const auto g = find(QStringLiteral("name#g"));
    ASSERT_NE(g, layout.planted.cend());
    // One place in the paragraph and one in the box.
    EXPECT_EQ(g->places.size(), 2);
    // The forms come in the order in which the document gives them.
    EXPECT_EQ(g->forms, QStringList({QStringLiteral("Gunnhild Aavik"), QStringLiteral("Aavik, Gunnhild")}));
    // Two ordinary spans on one line are two items, each with its own place.
    const qsizetype checkcard = std::count_if(layout.ordinary.cbegin(), layout.ordinary.cend(),
                                              [](const MarkedItem& i) { return i.text == QLatin1String("CHECKCARD"); });
    // If the two bracketed spans on the monospaced line were merged, no item would have the text
    // CHECKCARD and the count would be 0.
    EXPECT_EQ(checkcard, 1);
}

TEST(CorpusLayout, ASpanRunningOverTwoLinesIsOneValueWithARectangleOnEach)
{
    // Where the line breaks depends on the font: some count of words before
    // the name breaks it in two, and none may make it two values.
    int broken = 0;
    // Each extra word pushes the name further along the line, so across thirty counts the name
    // starts at many positions relative to the line end.
    for (int filler = 0; filler < 30; ++filler) {
        QString error;
        const std::optional<Document> doc =
            parseDocument(QStringLiteral("wrap"),
                          QStringLiteral("kind: typed\nfont: serif 12\np ") + QStringLiteral("word ").repeated(filler)
                              + QStringLiteral("{name#w:Oluwadamilare Adebayo Fashola Brandvold Kowalczyk} ends it.\n"),
                          &error);
        ASSERT_TRUE(doc) << error.toStdString();
        const Layout layout = layOut(*doc);
        ASSERT_EQ(layout.planted.size(), 1);
        // A break must never split the name into two places.
        ASSERT_EQ(layout.planted.first().places.size(), 1) << filler << " words before";
        const QList<QRectF>& rects = layout.planted.first().places.first().rects;
        ASSERT_LE(rects.size(), 2);
        if (rects.size() == 2) {
            ++broken;
            // The second rectangle lies on the next line: its top is no higher than the first
            // rectangle's bottom, with 1e-6 of slack for rectangles that touch.
            EXPECT_GT(rects.at(1).top(), rects.at(0).bottom() - 1e-6);
            // The rest of the name begins a new line, so it starts to the left of where the name
            // began.
            EXPECT_LT(rects.at(1).left(), rects.at(0).left());
        }
    }
    // At least one filler count must produce a break; otherwise the two-rectangle checks never
    // ran.
    EXPECT_GT(broken, 0);
}

struct Refused {
    const char* name;
    const char* line;
};

// Prints the refused line itself in failure output.
void PrintTo(const Refused& r, std::ostream* os) { *os << r.line; }

class RefusedLines : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedLines, AreNamedWithTheirLine)
{
    QString error;
    const std::optional<Document> doc = parseDocument(
        QStringLiteral("bad"), QStringLiteral("kind: typed\nl fine\n") + QString::fromUtf8(GetParam().line), &error);
    EXPECT_FALSE(doc);
    // The message must start with the document name and the line number, as in "bad:3:".
    EXPECT_TRUE(error.startsWith(QStringLiteral("bad:3:"))) << error.toStdString();
}

// Each case is one line the parser must refuse. The refused card differs from the card accepted
// below only in its last digit. The refused SSN is nine digits without the hyphens that the
// accepted one has.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefusedLines,
    ::testing::Values(Refused{"UnpairedBrace", "p Call {phone:555-201-7710 today"},
                      Refused{"UnpairedBracket", "p The [Riverside Clinic is open"},
                      Refused{"UnknownCategory", "p {colour:blue}"},
                      Refused{"CardFailingItsCheckDigit", "p {card:4408 7560 2262 5709}"},
                      Refused{"CardOfTwelveDigits", "p {card:4408 7560 2262}"},
                      Refused{"SsnWithoutHyphens", "p {ssn:918402267}"}, Refused{"UnknownBlock", "para text"},
                      Refused{"ColumnsWithoutStops", "cols"}),
    [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// The counterparts of the refused lines all parse in one paragraph: a sixteen-digit card in groups
// of four, a fifteen-digit card grouped 4-6-5, and a hyphenated SSN.
TEST(CorpusParsing, ValidCardsOfSixteenAndFifteenDigitsAreTaken)
{
    QString error;
    EXPECT_TRUE(parseDocument(QStringLiteral("cards"),
                              QStringLiteral("kind: typed\np {card:4408 7560 2262 5708} and {card:3757 135201 82838} "
                                             "and {ssn:900-31-7745}\n"),
                              &error))
        << error.toStdString();
}

// Renders a one-heading scan in both formats, with and without the density tag, and reads the
// density back from the image file.
TEST(CorpusScans, TheDensityTagIsWrittenOrLeftOutAsAsked)
{
    for (const char* format : {"jpeg", "png"})
        for (const bool tagged : {true, false}) {
            QString error;
            const std::optional<Document> doc = parseDocument(
                QStringLiteral("tag"),
                QStringLiteral("kind: scan\nscan: dpi=200 format=%1 tag=%2\nl [Heading]\n")
                    .arg(QString::fromLatin1(format), tagged ? QStringLiteral("yes") : QStringLiteral("no")),
                &error);
            ASSERT_TRUE(doc) << error.toStdString();
            QTemporaryDir dir;
            const QStringList files = render(*doc, dir.path(), &error);
            ASSERT_EQ(files.size(), 1) << error.toStdString();
            const QImage img(files.first());
            // 1700 by 2200 pixels is 8.5 by 11 inches at 200 dpi, whether or not the tag is
            // written.
            ASSERT_EQ(img.size(), QSize(1700, 2200));
            // Dots per metre times 0.0254 metres per inch gives dots per inch; 200 dpi is about
            // 7874 dots per metre.
            const double dpi = img.dotsPerMeterX() * 0.0254;
            // Without the tag, the file must not report a density within 1 dpi of 200, whatever
            // value the reader falls back to.
            if (tagged)
                EXPECT_NEAR(dpi, 200, 1) << format;
            else
                EXPECT_GT(std::abs(dpi - 200), 1) << format << " still says " << dpi << " dpi";
        }
}

} // namespace
