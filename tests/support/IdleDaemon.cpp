// A stand-in for the camera daemon in tests of starting and stopping it: says it started on its
// output, then waits for a signal to end it.
#include <unistd.h>

#include <cstdio>

int main() {
    std::printf("idle daemon %d started\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
