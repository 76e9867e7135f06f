#pragma once

#include <coroutine>

namespace tessaly {

// Frees a chain of suspended QCoro::Task coroutine frames that nothing will ever resume.
//
// `leaf` is the innermost frame, suspended at an await whose resumption has been dropped (an
// abandoned work item's); `root` is the outermost frame of the same chain, whose Task object is
// already gone (a detached coroutine). The chain between them is found through each task's
// awaiting coroutine, the link QCoro itself follows when a task finishes. The frames are
// destroyed from the root down: destroying a frame ends the Task object it held for the next
// one, which leaves that next frame to whoever destroys it, so every frame is freed exactly once
// and no code of the chain runs except the destructors of its locals.
//
// Nothing is destroyed, and false returned, unless the walk from `leaf` reaches `root` through
// frames each awaited by exactly one coroutine. A frame that some other Task object still owns
// stops the destruction there (it is left to its owner, cut off from the awaiter destroyed above
// it).
//
// Every frame on the way must be a QCoro::Task frame: it is the only coroutine type this code
// base writes, and a walk that meets any other frame is a programming error. Call it on the
// thread the chain ran on, or after that thread has ended.
bool destroySuspendedTaskChain(std::coroutine_handle<> root, std::coroutine_handle<> leaf);

} // namespace tessaly
