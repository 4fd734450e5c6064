#pragma once

namespace mirvanto {

class SupabaseClient;

inline constexpr auto kSupabaseUnavailableMessage =
    "Supabase is not available. Ensure SUPABASE_URL and SUPABASE_ANON_KEY are set via the CMake options "
    "-DMIRVANTO_SUPABASE_URL and -DMIRVANTO_SUPABASE_ANON_KEY";

// The one gate to the backend client. Hands the client out only after start-up
// initialised it; otherwise answers none so callers fall back to "not connected".
class SupabaseGuard final {
public:
    SupabaseGuard() = delete;

    static void markReady();
    static bool isReady();
    // The client, or null (with a console line) when there is none.
    static SupabaseClient* client();
    // The client, or throws StateError kSupabaseUnavailableMessage.
    static SupabaseClient& requireClient();

    // The start-up's backend step: makes the process's client from the build
    // settings with the session file, marks the guard ready and logs
    // "Supabase initialized."; on any failure logs "Supabase init failed: "
    // with the error and leaves the guard not ready. Answers whether it worked.
    static bool initializeFromBuildSettings();

    // Back to the start state (not ready); for tests.
    static void resetForTests();
};

} // namespace mirvanto
