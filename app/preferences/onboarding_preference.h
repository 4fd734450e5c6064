#pragma once

#include <QCoroTask>
#include <QSettings>

#include <functional>
#include <memory>

namespace mirvanto {

inline constexpr auto kHasCompletedOnboardingKey = "has_completed_onboarding";

using PreferenceStoreFactory = std::function<std::unique_ptr<QSettings>()>;

// Whether the first-run slides were completed; false when never stored.
// `openStore` defaults to the application's preference store.
QCoro::Task<bool> hasCompletedOnboarding(PreferenceStoreFactory openStore = {});

// Stores that the slides were completed (only ever true). Throws
// PreferenceStoreError when the store could not be written, so the slides
// stay on their last page.
QCoro::Task<void> markOnboardingCompleted(PreferenceStoreFactory openStore = {});

} // namespace mirvanto
