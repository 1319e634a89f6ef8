// The audio-thread guard where it cannot watch: on Windows a plug-in DLL carries its own
// static C runtime, so a host executable cannot stand in for its malloc or its locks. The
// audio path is the same code as on Linux, where the guard watches it; here nothing is
// recorded and the guard's own test is skipped.

#include "AudioThreadGuard.h"

namespace AudioThreadGuard
{
Scope::Scope() noexcept = default;
Scope::~Scope() = default;

std::string Violation::describe() const { return call; }

std::vector<Violation> takeViolations() { return {}; }

std::size_t recordedCount() noexcept { return 0; }

bool watches() noexcept { return false; }
} // namespace AudioThreadGuard
