#pragma once

#include <functional>

class QObject;

namespace tessaly {

// Showing a window of ours closes whatever popup the user has open (a menu, a list), as Qt does
// for every window that is not itself a popup or a tool. A window the user did not ask for (one
// made ready out of sight) waits for the popup instead. Main thread.
namespace OpenPopups {

// Runs `action` now when no popup is open, otherwise once none is (on a later turn of the event
// loop); not at all when `context` is gone by then.
void whenNoneIsOpen(QObject *context, std::function<void()> action);

} // namespace OpenPopups

} // namespace tessaly
