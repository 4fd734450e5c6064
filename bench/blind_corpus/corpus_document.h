#pragma once

// The blind corpus: documents written as plain text files (bench/blind_corpus/
// docs/*.txt, compiled in as resources under ":/blind_corpus"), laid out and
// rendered at run time as a typed PDF or as scanned page images.
//
// A document file starts with a few settings, then its blocks, one a line:
//
//   kind: typed | scan
//   scan: dpi=200 format=jpeg skew=0.6 noise=6 blur=1 tag=yes
//   font: serif | sans | mono <points>
//
//   title <text>        centred, bold, large
//   = <text>            heading (bold)
//   == <text>           subheading (bold, a little larger than the text)
//   p <text>            a paragraph, wrapped to the margins
//   l <text>            one line, spaces kept
//   right <text>        one line against the right margin
//   m <text>            one line in the monospaced font, spaces kept
//   cols <x> <x> ...    column stops in inches from the left margin (no rules)
//   grid <x> ... <end>  column stops of a ruled table, and its right edge
//   th a | b | c        a header row at the stops (bold, ruled under)
//   td a | b | c        a row at the stops
//   box <w>:<label>=<value> | ...   a row of ruled boxes, label above value
//   hr                  a horizontal rule
//   gap <points>        vertical space; an empty line is half a line
//   size <points>       the text size from here on
//   page                a new page
//
// Inside any text, "{category:value}" or "{category#key:value}" plants a
// personal value (shown without the braces); spans with the same key (by
// default, category and text) are one value, so "Mr. {name#ok:Okonjo}"
// belongs to "{name#ok:Babajide Okonjo}". "[words]" marks ordinary words that
// must stay readable. Lines starting with "#" are comments.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace mirvanto::bench::corpus {

inline constexpr auto kOrdinaryCategory = "ordinary";
// The planted categories, in the order the benchmark prints them.
const QStringList& plantedCategories();

// Where one span was drawn: its page (0-based) and its rectangles (one per
// line it runs over), as fractions of the page's width and height, origin
// top-left, before any scan skew is applied.
struct SpanPlace {
    int page = 0;
    QList<QRectF> rects;
};

// One planted value (all spans sharing its key) or one ordinary span.
struct MarkedItem {
    QString category; // a planted category, or kOrdinaryCategory
    QString key;
    QString text; // the longest form it takes in the document
    QStringList forms; // every text it is written as
    QList<SpanPlace> places;
};

struct ScanLook {
    int dpi = 300;
    bool jpeg = true;
    double skewDegrees = 0;
    double noise = 0; // standard deviation of the grain, in grey levels
    double blur = 0; // box-blur radius in pixels (0: none)
    bool densityTag = true; // whether the file states its resolution
};

struct Block {
    QString kind;
    QString text;
    QList<double> stops; // inches, for cols and grid
    double number = 0;
};

struct Document {
    QString id; // the file's base name
    bool scanned = false;
    ScanLook look;
    QString fontFamily = QStringLiteral("serif");
    double fontPoints = 11;
    QList<Block> blocks;
};

// Reads a document file; an error names the line at fault.
std::optional<Document> parseDocument(const QString& id, const QString& source, QString* error);
// Every document of the compiled-in corpus, by file name.
QList<Document> loadCorpus(QString* error);

// The laid-out document: what it plants and keeps, and how many pages it has.
struct Layout {
    int pages = 0;
    QList<MarkedItem> planted;
    QList<MarkedItem> ordinary; // one item per span
};

// Lays the document out without drawing it.
Layout layOut(const Document& doc);

// Writes the document where the road can import it: a typed one as one PDF,
// a scanned one as one image file per page. Answers the files in page order
// (empty on failure, with the error).
QStringList render(const Document& doc, const QString& folder, QString* error);

// A span's rectangle as it ends up on the page image of a scanned document
// (turned with the page by its skew); unchanged for a typed one. Fractions
// of the page.
QRectF placedRect(const Document& doc, const QRectF& rect);

// The plain text of a marked-up line (braces and brackets dropped).
QString plainText(const QString& marked);

} // namespace mirvanto::bench::corpus
