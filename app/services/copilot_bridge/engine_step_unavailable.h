#pragma once

#include <stdexcept>

namespace mirvanto {

// Thrown by an engine step that this build does not carry yet. executeIntent
// turns it into a reply that says so; it is never reported as success.
class EngineStepUnavailable final : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace mirvanto
