#pragma once

// Shared by the benchmarks: generated page text of a dense form, the same
// page drawn at 300 dpi, and one run of the `tesseract` command on it (the
// peer every engine benchmark is measured against in the same run).

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <optional>
#include <random>

namespace mirvanto::bench {

constexpr int kLinesPerPage = 60;

// Lines of a dense form-like page: mostly prose, with personal values of
// every kind scattered in.
inline QStringList pageLines(std::mt19937& random)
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

// One US-Letter page at 300 dpi, full of 10-point text.
inline QString drawDensePage(const QString& dir, const QStringList& lines)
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

// Wall time of one `tesseract` run on `image`, or nothing when it fails.
inline std::optional<double> tesseractMs(const QString& image)
{
    QProcess tesseract;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    tesseract.start(QStringLiteral("tesseract"), {image, QStringLiteral("stdout")});
    if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) {
        std::printf("tesseract failed: %s\n", tesseract.readAllStandardError().constData());
        return std::nullopt;
    }
    const double ms = timer.nsecsElapsed() / 1e6;
    const auto words = QString::fromUtf8(tesseract.readAllStandardOutput())
                           .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                           .size();
    std::printf("peer: one `tesseract` run on a dense 300-dpi page (%lld words read): %.1f ms\n", qlonglong(words), ms);
    return ms;
}

} // namespace mirvanto::bench
