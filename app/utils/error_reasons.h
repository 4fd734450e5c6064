#pragma once

#include <QString>

namespace mirvanto {

inline constexpr auto kDiskFullReason = "The disk is full.";

// The reason a user can act on for a failed file operation's error number
// (errno), as a sentence; empty when the number says nothing a user could do
// something about.
QString reasonForErrorCode(int code);

// The same for a failure that reached us as text: Qt's file errors and our
// own messages carry the system's text of the error number (strerror), and
// that text is mapped back to its number here.
QString reasonInErrorText(const QString& failure);

// `message` followed by `reason` when there is one: "Export failed. The disk is full."
QString withReason(const QString& message, const QString& reason);

} // namespace mirvanto
