#include "app/lexicon/known_first_names.h"

namespace mirvanto {

namespace {

// The table is data, generated from the name list by
// scripts/generate_known_first_names.py; edit the list and re-run the script.
constexpr const char* kKnownFirstNames[] = {
#include "app/lexicon/known_first_names_data.inc"
};

} // namespace

const QSet<QString>& knownFirstNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> set;
        set.reserve(int(std::size(kKnownFirstNames)));
        for (const char* name : kKnownFirstNames)
            set.insert(QString::fromLatin1(name));
        return set;
    }();
    return names;
}

} // namespace mirvanto
