// Writes the blind corpus's documents as the benchmark renders them, to look
// at by hand or to open in the application:
//
//   build/bench/render_blind_corpus <out-folder> [document-filter]...
//
// Each document gives a PDF (typed) or page images (scanned), and a
// "<id>.values.txt" listing its planted values and ordinary words with the
// page each stands on.

#include "blind_corpus/corpus_document.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

using namespace mirvanto::bench::corpus;

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: render_blind_corpus <out-folder> [document-filter]...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QStringList filters;
    for (int a = 2; a < argc; ++a)
        filters << QString::fromLocal8Bit(argv[a]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    QString error;
    const QList<Document> docs = loadCorpus(&error);
    if (docs.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    for (const Document& doc : docs) {
        if (!filters.isEmpty()
            && std::none_of(filters.cbegin(), filters.cend(), [&](const QString& f) { return doc.id.contains(f); }))
            continue;
        const QStringList files = render(doc, folder, &error);
        if (files.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const Layout layout = layOut(doc);
        QFile list(QDir(folder).filePath(doc.id + QStringLiteral(".values.txt")));
        if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QTextStream out(&list);
        for (const MarkedItem& item : layout.planted)
            for (const SpanPlace& place : item.places)
                out << item.category << '\t' << item.forms.join(QStringLiteral(" / ")) << "\tpage " << place.page + 1
                    << '\n';
        for (const MarkedItem& item : layout.ordinary)
            out << "ordinary\t" << item.text << "\tpage " << item.places.first().page + 1 << '\n';
        std::printf("%s: %lld page(s), %lld planted values, %lld ordinary words -> %s\n", qPrintable(doc.id),
                    qlonglong(layout.pages), qlonglong(layout.planted.size()), qlonglong(layout.ordinary.size()),
                    qPrintable(files.join(QStringLiteral(", "))));
    }
    return 0;
}
