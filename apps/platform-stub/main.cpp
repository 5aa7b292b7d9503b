// platform-stub: the build of the diagnostics tool for platforms it does not
// support. It only says so and fails.
#include <unistd.h>

int main() {
    static const char message[] = "This platform is not supported\n";
    // One write straight to the descriptor: nothing is buffered, nothing else runs.
    ssize_t written = write(STDERR_FILENO, message, sizeof message - 1);
    (void)written;
    return 1;
}
