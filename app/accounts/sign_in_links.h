#pragma once

#include <QCoroTask>
#include <QUrl>

namespace mirvanto {

inline constexpr auto kLinkNoBackend = "Sign-in link ignored: this build has no backend.";
inline constexpr auto kLinkSignedIn = "Sign-in link: signed in.";
inline constexpr auto kLinkRecovery = "Sign-in link: password recovery started.";
inline constexpr auto kLinkNotTaken = "Sign-in link: not taken by the backend client.";
inline constexpr auto kLinkFailedPrefix = "Sign-in link failed: ";

class SupabaseClient;

// Hands one accepted sign-in link to the backend client (null: there is no
// backend) and writes exactly one console line naming the outcome, never the
// link or its code. Never throws.
QCoro::Task<void> processSignInLink(QUrl link, SupabaseClient* client);

} // namespace mirvanto
