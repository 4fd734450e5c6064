#pragma once

#include <QString>

#include <optional>

namespace mirvanto {

enum class RedactionAction { redact, reveal, review };

// "RedactionAction.redact" and so on.
QString toString(RedactionAction action);

// One redaction command, whoever produced it (the rule parser, the model
// router or the engine's own sub-commands).
struct RedactionIntent {
    RedactionAction action = RedactionAction::redact;
    QString target;
    std::optional<QString> type; // category code, "PII_ALL" or "COLLISION_RESOLVE"
    bool label = false;          // target is a form-label word
    std::optional<int> page;     // 1-based; absent means every page

    friend bool operator==(const RedactionIntent&, const RedactionIntent&) = default;
};

// Diagnostics only: RedactionIntent(RedactionAction.redact, "x", type=null, label=false, page=null)
QString toString(const RedactionIntent& intent);

} // namespace mirvanto
