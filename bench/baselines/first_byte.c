/* Baseline: a program that opens the caller's line (argv[1]) and writes one byte. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int fd = open(argv[1], O_RDWR | O_NOCTTY);
    if (fd < 0) return 1;
    return write(fd, "x", 1) == 1 ? 0 : 1;
}
