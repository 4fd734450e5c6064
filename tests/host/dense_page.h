#pragma once

// The dense page of the recognition benchmark: 55 lines of 10-point prose
// and personal values on a 300-dpi US-Letter page, one column. The benchmark
// times it; the tests compare the ways of reading it.

#include <QPointF>
#include <QStringList>

namespace mirvanto::test {

inline constexpr int kDenseLineCount = 55;
inline constexpr double kDensePixelSize = 42; // 10 pt at 300 dpi
inline constexpr double kDenseLineStep = 55; // baseline to baseline, pixels
inline constexpr QPointF kDenseOrigin{200, 220};

inline QStringList denseLines()
{
    static const QStringList prose = {
        QStringLiteral("The patient was seen in the clinic for a routine follow-up visit and reported"),
        QStringLiteral("no new complaints since the last appointment; medication was continued as before."),
        QStringLiteral("Vital signs were within normal limits and the examination was unremarkable overall."),
        QStringLiteral("Patient: John Smith  DOB 03/15/1980  SSN 123-45-6789  Phone (555) 123-4567"),
        QStringLiteral("Please return the completed form to the records office within thirty days of receipt."),
        QStringLiteral("Address: 1234 Main Street, Springfield, IL 62704  Email john.smith@example.com"),
        QStringLiteral("Payment is due upon receipt of this statement unless other arrangements were made."),
    };
    QStringList out;
    for (int i = 0; i < kDenseLineCount; ++i)
        out.append(prose.at(i % prose.size()));
    return out;
}

} // namespace mirvanto::test
