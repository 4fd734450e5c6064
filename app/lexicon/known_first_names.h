#pragma once

#include <QSet>
#include <QString>

namespace mirvanto {

// The given names taken as evidence that a run of words is a person's name.
// Every entry is lower case; callers lower-case their word before the lookup.
// Built once on first use and shared; it never changes afterwards.
const QSet<QString>& knownFirstNames();

} // namespace mirvanto
