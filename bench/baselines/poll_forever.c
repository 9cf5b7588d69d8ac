/* Baseline: a program that blocks in poll() for ever, as an idle process ideally does. */
#include <poll.h>

int main(void) {
    for (;;) poll(0, 0, -1);
}
