#pragma once

#include "app/workspace/ocr_result.h"

#include <QList>
#include <QSet>

namespace mirvanto {

// The words of a page (indices among `words`) that name a merchant or a
// transaction on the rows of a statement: written in capitals on a line that
// opens with the transaction's day and closes with its amount ("03/02
// CHECKCARD 0301 MIDWEST GAS SUPPLY -84.12"). They are no person's name. The
// words after a transfer's "TO" or "FROM" on a row are not among them: that
// is who the money went to or came from.
QSet<int> merchantWordsOnStatementRows(const QList<OcrElement>& lines, const QList<OcrElement>& words);

} // namespace mirvanto
