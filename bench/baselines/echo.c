/* Baseline: the caller's line (a tty named by argv[1]) in raw mode; every byte read is written
 * back at once, after one poll(), one read() and one write(). A first byte "!" says it is ready. */
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) return 1;
    struct termios mode;
    tcgetattr(fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(fd, TCSANOW, &mode);
    if (write(fd, "!", 1) != 1) return 1;
    char bytes[256];
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0) continue;
        if (ready.revents & (POLLHUP | POLLERR)) return 0;
        ssize_t got = read(fd, bytes, sizeof bytes);
        if (got <= 0) return 0;
        if (write(fd, bytes, (size_t)got) != got) return 1;
    }
}
