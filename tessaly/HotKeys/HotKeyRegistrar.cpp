/*
 * Translates between the digits 0 to 9 and the Carbon key codes of the top row through one table,
 * indexed one way and searched the other.
 */
#include "tessaly/HotKeys/HotKeyRegistrar.h"

#include <array>

namespace tessaly {

namespace {
// Index = digit 0..9.
constexpr std::array<int, 10> digitKeyCodes { 29, 18, 19, 20, 21, 23, 22, 26, 28, 25 };
} // namespace

int carbonKeyCodeForDigit(int digit)
{
    if (digit < 0 || digit > 9)
        return 0;
    return digitKeyCodes[size_t(digit)];
}

int digitForCarbonKeyCode(int keyCode)
{
    for (size_t digit = 0; digit < digitKeyCodes.size(); ++digit) {
        if (digitKeyCodes[digit] == keyCode)
            return int(digit);
    }
    return -1;
}

} // namespace tessaly
