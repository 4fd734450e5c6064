#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace mirvanto {

inline constexpr auto kDiagnosticFileName = "mirvanto_diag_p3_ssn.txt";
inline constexpr auto kSpansFileName = "mirvanto_spans.json";
inline constexpr auto kSpanTallyFileName = "mirvanto_span_tally.json";
inline constexpr auto kPageImagePrefix = "mirvanto_page_";
inline constexpr auto kPageImageSuffix = ".jpg";
inline constexpr auto kFixedTempDir = "/tmp";

// Where the sweep looks and how it deletes; replaceable in tests.
struct SweepEnvironment {
    QString systemTemp; // QDir::tempPath()
    std::optional<QString> temp; // $TEMP when set
    std::optional<QString> tmpdir; // $TMPDIR when set
    std::function<QString()> appTempDir; // TempFiles::directory(); may throw
    std::function<bool(const QString&)> remove;
    // Sweeps of other owners, run after ours whatever became of it (the
    // left-over files of processes that died, partial exports). Each may
    // throw; that ends only its own step.
    std::vector<std::function<void()>> leftoverSweeps;
};

SweepEnvironment defaultSweepEnvironment();

// Deletes stale files of earlier runs: the old diagnostic file, the two span
// files, and page images left directly in the application's temporary
// folder ("mirvanto_page_*.jpg", case-sensitive, plain files only). The first
// failure (a query that throws, a delete that answers false) ends the sweep
// of these files silently; the leftover sweeps run after it all the same, and
// start-up goes on. Answers the paths deleted.
QStringList sweepStaleFiles(const SweepEnvironment& env);

} // namespace mirvanto
