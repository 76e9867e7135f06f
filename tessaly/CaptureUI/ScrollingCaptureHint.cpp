#include "tessaly/CaptureUI/ScrollingCaptureHint.h"

namespace tessaly {

namespace {
ScrollingCaptureHint *currentHint = nullptr;
} // namespace

ScrollingCaptureHint::~ScrollingCaptureHint()
{
    // A hint that goes away is no longer shown: later steps must not reach it.
    if (currentHint == this)
        currentHint = nullptr;
}

ScrollingCaptureHint *ScrollingCaptureHint::current()
{
    return currentHint;
}

void ScrollingCaptureHint::setCurrent(ScrollingCaptureHint *hint)
{
    currentHint = hint;
}

} // namespace tessaly
