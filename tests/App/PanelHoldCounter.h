#pragma once

#include <functional>

namespace tessaly::test {

// Stands in for the history panel's hold: counts each raise and each lowering, so that a test
// sees a unit given back twice (which the panel's own count, never below zero, would hide).
struct PanelHoldCounter {
    int raised = 0;
    int lowered = 0;

    int held() const { return raised - lowered; }
    std::function<void(bool)> hold()
    {
        return [this](bool on) { ++(on ? raised : lowered); };
    }
};

} // namespace tessaly::test
