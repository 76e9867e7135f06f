#pragma once

#include "Platform/ScreenRecording/ScreenRecordingAccess.h"

namespace tessaly {

// Answers a test sets; counts the requests and probes.
class FakeScreenRecordingAccess final : public ScreenRecordingAccess {
public:
    bool preflight() const override { return preflightAnswer; }
    QCoro::Task<bool> request() override
    {
        ++requests;
        co_return requestAnswer;
    }
    QCoro::Task<bool> probe() override
    {
        ++probes;
        co_return probeAnswer;
    }

    bool needsGrant() const override { return grantNeeded; }
    bool asksAtEachCapture() const override { return asksEachTime; }

    bool grantNeeded = true;
    bool asksEachTime = false;
    bool preflightAnswer = false;
    bool requestAnswer = false;
    bool probeAnswer = false;
    int requests = 0;
    int probes = 0;
};

} // namespace tessaly
