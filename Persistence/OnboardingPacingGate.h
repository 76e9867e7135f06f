#pragma once

namespace tessaly {

// A process-wide on/off flag that background workers (import, indexing, bulk upload) consult before
// doing more work: while it is engaged they slow down or skip work. It starts released. Every
// operation is safe from any thread and holds the lock only for the one read or write.
class OnboardingPacingGate {
public:
    OnboardingPacingGate() = delete;

    static bool isEngaged();
    static void engage();
    static void release();
};

} // namespace tessaly
