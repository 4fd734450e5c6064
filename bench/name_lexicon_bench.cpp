// How fast the person-name plausibility test runs per candidate, against a
// peer measured in the same run: the same decision with the first-name lookup
// done by a linear scan of the name list (what a plain list would cost).

#include "app/lexicon/known_first_names.h"
#include "app/lexicon/name_filter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

const QStringList kCandidates{
    QStringLiteral("John Smith"),
    QStringLiteral("SMITH, JOHN"),
    QStringLiteral("Maple Street"),
    QStringLiteral("Wells Fargo"),
    QStringLiteral("Ludwig van Beethoven"),
    QStringLiteral("Dear Smith"),
    QStringLiteral("Probable Cause Affidavit"),
    QStringLiteral("Zoë Nguyen"),
    QStringLiteral("Nguyen Patel"),
    QStringLiteral("Mary Ann Lee Smith"),
    QStringLiteral("Jo-Ann Rivers"),
    QStringLiteral("Acme Holdings"),
};

// Peer: any word (lower-cased) found by a linear scan of the name list.
bool peerHasKnownFirstName(const QStringList& list, const QString& candidate)
{
    static const QRegularExpression ws(QStringLiteral("\\s+"));
    QString c = candidate;
    c.remove(u',');
    for (const QString& w : c.split(ws)) {
        const QString lower = w.toLower();
        if (std::find(list.cbegin(), list.cend(), lower) != list.cend())
            return true;
    }
    return false;
}

template<typename F>
double nsPerCall(int rounds, F&& f)
{
    QElapsedTimer t;
    t.start();
    int hits = 0;
    for (int r = 0; r < rounds; ++r)
        for (const QString& c : kCandidates)
            hits += f(c) ? 1 : 0;
    const double ns = double(t.nsecsElapsed()) / double(rounds * kCandidates.size());
    std::printf("  (%d accepted)\n", hits);
    return ns;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList list(mirvanto::knownFirstNames().cbegin(), mirvanto::knownFirstNames().cend());
    mirvanto::isLikelyPersonName(QStringLiteral("warm up"));

    const double ours = nsPerCall(20000, [](const QString& c) { return mirvanto::isLikelyPersonName(c); });
    const double peer = nsPerCall(200, [&](const QString& c) { return peerHasKnownFirstName(list, c); });
    std::printf("isLikelyPersonName: %.0f ns per candidate\n", ours);
    std::printf("peer (linear scan of %lld names, first-name test only): %.0f ns per candidate\n",
                static_cast<long long>(list.size()), peer);
    std::printf("ratio peer/ours: %.1fx\n", peer / ours);
    return 0;
}
