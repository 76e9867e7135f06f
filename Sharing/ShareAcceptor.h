#pragma once

#include "Platform/Cloud/CloudShare.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>

namespace tessaly {

class Clock;
class CloudService;

// Accepts a share someone sent the user, so that its zone appears in the shared database (the
// shared sync engine brings its screenshot in; the acceptor itself never touches the library).
// An acceptance that does not answer ends after stallLimit instead of leaving the caller waiting.
// One object per acceptance; runs on the calling thread.
class ShareAcceptor {
public:
    struct AcceptError : std::exception {
        enum class Kind { notConfigured, stalled };
        Kind kind;
        explicit AcceptError(Kind k)
            : kind(k)
        {
        }
        const char *what() const noexcept override;
    };

    static constexpr std::chrono::milliseconds stallLimit { 30'000 };

    // container null: every acceptance is notConfigured.
    ShareAcceptor(CloudService *container, Clock &clock);

    // Calls onOperationStart once, right before the acceptance is sent. Throws AcceptError, or
    // ShareManager::CloudFailure with what the cloud refused (a person not invited:
    // permissionFailure).
    QCoro::Task<> accept(CloudShareMetadata metadata, std::function<void()> onOperationStart = {});

private:
    CloudService *m_container;
    Clock &m_clock;
};

} // namespace tessaly
