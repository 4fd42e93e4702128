#pragma once

// The main program's alive lock: an advisory lock (flock) on "app.alive.lock" in the App Group
// container, held by the running main program for the life of its process and probed by the
// camera extension. Only the lock matters; the file's content is never read or written. The
// descriptor is close-on-exec, so a process the main program starts never keeps the lock.
//
// Both operations stop the process when the container is missing.
namespace velmora::AppAliveLock {

// Takes the lock and keeps it until the process ends, however it ends. Does nothing when this
// process already holds it. A refused lock is not reported; a later call tries again. Called once
// at start-up on the main thread.
void acquire();

// True while some process holds the lock (any failure of the lock attempt counts as held); false
// when nobody does or the file cannot be opened (the main program never ran). Any thread.
[[nodiscard]] bool appIsRunning();

}  // namespace velmora::AppAliveLock
