#pragma once

#include "app/workspace/ocr_result.h"

#include <QList>
#include <QRegularExpression>

namespace mirvanto {

// One line of a page that continues an address written over several lines,
// from UTF-16 offset `start` of its text (after a form label's colon).
struct AddressLinePart {
    int line = 0; // index among the page's lines
    qsizetype start = 0;
};

// The lines of a page that belong to an address only by where they stand:
// the unit and the city-and-state lines right under a street that ends its
// line ("1420 Maple Avenue" over "Apt 3" over "Dayton, OH"), and the street
// and unit lines right over a city, state and ZIP line, whatever the
// street's name ends in ("1420 Maple" over "Dayton OH 45402"), and a city
// and state without a ZIP after a street on its line ("1420 Maple Avenue,
// Dayton OH"), from the street's end. `street` and
// `cityZip` are the Address and CityStateZip patterns. In line order of
// discovery, each line once.
QList<AddressLinePart> findAddressContinuations(const QList<OcrElement>& lines, const QRegularExpression& street,
                                                const QRegularExpression& cityZip);

} // namespace mirvanto
