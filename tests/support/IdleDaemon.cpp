// A stand-in for the camera daemon in tests of starting and stopping it: says it started on its
// output, then waits for a signal to end it. When VELMORA_TEST_DAEMON_LOCK names a file, it holds
// that file locked as the daemon holds its instance lock, and ends at once while another holds it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main() {
    if (const char* lock = std::getenv("VELMORA_TEST_DAEMON_LOCK")) {
        const int fd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            std::printf("idle daemon %d: another one runs\n", static_cast<int>(getpid()));
            return 0;
        }
    }
    std::printf("idle daemon %d started\n", static_cast<int>(getpid()));
    std::fflush(stdout);
    for (;;) {
        pause();
    }
}
