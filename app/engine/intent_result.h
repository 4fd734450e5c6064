#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace mirvanto {

// What one carried-out command answers: the chat reply, the command's target,
// and the texts acted on (box labels and inferred-row markers), in the order
// first seen, without repeats.
struct IntentResult {
    QString message;
    std::optional<QString> target;
    QStringList terms;

    friend bool operator==(const IntentResult&, const IntentResult&) = default;
};

// Progress of a long command: step of total, with a short text for the chat.
using IntentProgress = std::function<void(int step, int total, const QString& text)>;

} // namespace mirvanto
