/* Baseline: a program that wakes at every PC clock tick (1092 a minute) and does nothing. */
#include <poll.h>

int main(void) {
    for (;;) poll(0, 0, 55);
}
