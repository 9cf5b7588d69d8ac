/*
 * Takes an exclusive lock on a file, first without waiting and then, when another holder has it,
 * with a blocking call that a timer interrupts. The descriptor stays open after Take, since
 * closing it lets go of the lock.
 */
#include "league/mail/StepLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace marchfield::league {

namespace {

// Does nothing but must exist: an ignored SIGALRM would not interrupt flock, and the default
// action would end the process.
void Interrupted(int) {}

}  // namespace

StepLock::~StepLock() {
    if (fd_ >= 0) ::close(fd_);
}

StepLock::Result StepLock::Take(const std::string& path, int seconds, std::string& failure) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        failure = "'" + path + "' cannot be opened: " + std::strerror(errno);
        return Result::kFailed;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Result::kTaken;
    if (errno != EWOULDBLOCK) {
        failure = "'" + path + "' cannot be locked: " + std::strerror(errno);
        return Result::kFailed;
    }
    // The wait for the other step blocks in flock itself; a timer's signal ends it.
    struct sigaction quiet {};
    // sa_flags stays zero: with SA_RESTART, flock would resume instead of returning EINTR.
    quiet.sa_handler = Interrupted;
    sigemptyset(&quiet.sa_mask);
    struct sigaction before {};
    ::sigaction(SIGALRM, &quiet, &before);
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    itimerval timerBefore{};
    ::setitimer(ITIMER_REAL, &timer, &timerBefore);
    const int got = ::flock(fd_, LOCK_EX);
    // Saved now, as the restoring calls below may overwrite errno.
    const int number = errno;
    ::setitimer(ITIMER_REAL, &timerBefore, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    if (got == 0) return Result::kTaken;
    if (number == EINTR) return Result::kBusy;
    failure = "'" + path + "' cannot be locked: " + std::strerror(number);
    return Result::kFailed;
}

}  // namespace marchfield::league
