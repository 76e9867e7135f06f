#pragma once

namespace tessaly {

// The kernel's thermal notices: a generic netlink socket joined to the "event" group of the
// "thermal" family, which announces every trip point crossed up or down and zones appearing,
// going away, or having their trip points changed. Those are exactly the moments the thermal state
// can change, so a listener needs no polling.
class ThermalZoneEvents {
public:
    // A non-blocking socket that turns readable on each notice (the caller owns and closes it),
    // or -1 when the kernel offers no thermal notices (built without them, or netlink refused).
    static int open();
};

} // namespace tessaly
