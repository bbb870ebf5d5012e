// The presentation thread's priority, a little below the demo's thread: when both want
// one processor, the demo's thread, waking for its next frame, takes it at once, and its
// frames stay on time; the presenter shows whatever is latest a moment later.
#pragma once

namespace kakka {

// Lowers the calling thread's priority one step (a niceness of 5 on POSIX, "below
// normal" on Windows). Nothing happens where the system refuses.
void lower_this_thread_priority();

}  // namespace kakka
