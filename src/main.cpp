// The door's entry: the command line, the real platform, and the door's end as the exit status.
// The sysop's terminal is put back as it was on every way out of here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "door/BoardConfig.h"
#include "door/CommandLine.h"
#include "door/DoorRun.h"
#include "door/DropFileKinds.h"
#include "league/commands/LeagueCommand.h"
#include "linux/LinuxPlatform.h"
#include "linux/OwnDescriptors.h"
#include "linux/attach/AttachClient.h"
#include "linux/line/LineChoice.h"
#include "platform/AsText.h"
#include "platform/ExitStatus.h"
#include "records/Printouts.h"
#include "records/StoreBackup.h"
#include "records/StoreFiles.h"
#include "records/StoreRecords.h"

#ifndef MARCHFIELD_VERSION
#error "MARCHFIELD_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace {

bool Print(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

// One line on standard error. What it says may carry bytes of a board's files or command line,
// and boards keep standard error in their logs: they go out as text.
bool Say(const std::string& text) {
    return Print(stderr, "marchfield: " + marchfield::AsText(text) + "\n");
}

// A standard descriptor the door was started without would go to the next file opened: the
// caller's line could become standard error, or the sysop's keyboard. Each closed one of the three
// is held by /dev/null instead (open takes the lowest free number, so they fill in order).
void HoldClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) close(null);
    }
}

// The kind of line the door is to open as far as it can be told before it starts. A file given by
// --dropfile counts by what it holds, so it is read here once before the door reads it.
marchfield::LineKind ExpectedLine(const marchfield::CommandLineOptions& options) {
    return marchfield::ExpectedLine(
        options.line.kind, !options.launch.empty(),
        marchfield::DropFileKindOf(options) == marchfield::DropFileKind::kCallerInfo);
}

// The records of a run: the store in the door's folder unless --records names another.
std::unique_ptr<marchfield::StoreRecords> RecordsFor(
    const marchfield::CommandLineOptions& options) {
    if (options.noRecords) return nullptr;
    marchfield::SetStoreFileOpener(marchfield::OpenAsOwn);
    marchfield::RecordsSettings settings;
    settings.storePath = marchfield::StorePath(options.recordsPath);
    settings.bulletinFolder = marchfield::StoreFolder(settings.storePath);
    settings.top = options.top;
    return std::make_unique<marchfield::StoreRecords>(settings);
}

int ShowRecords(const marchfield::CommandLineOptions& options) {
    using Action = marchfield::CommandLineOptions::Action;
    const std::string store = marchfield::StorePath(options.recordsPath);
    if (options.action == Action::kLog) {
        return marchfield::PrintLog(store, options.logCount, options.format, stdout, stderr);
    }
    // The board's own hall of fame names its league address once it is in a league.
    const std::string address = options.format == marchfield::RecordsFormat::kJson
                                    ? marchfield::league::AddressInLeague()
                                    : std::string();
    return marchfield::PrintScores(store, options.format, options.top,
                                   marchfield::BoardNameFromConfig(), address, stdout, stderr);
}

int RunDoor(marchfield::CommandLineOptions options) {
    int status = marchfield::status::kSoftware;
    std::string fatal;
    bool standardErrorIsCaller = false;
    const std::unique_ptr<marchfield::StoreRecords> records = RecordsFor(options);
    try {
        const marchfield::LineKind expected = ExpectedLine(options);
        marchfield::LinuxPlatform platform(
            marchfield::ConsoleFor(expected, options.launch == "LOCAL", options.console));
        try {
            marchfield::DoorOutcome outcome = marchfield::RunOneDoor(
                platform, std::move(options), marchfield::CallerMayBeHandedOver(), records.get());
            status = outcome.status;
            standardErrorIsCaller = platform.StandardErrorIsCaller(expected);
            if (!standardErrorIsCaller) fatal = std::move(outcome.fatalFailure);
        } catch (...) {
            // The door traps its own failures; whatever still escapes must not leave the sysop's
            // terminal in raw mode.
            platform.RestoreTerminal();
            throw;
        }
    } catch (const std::exception& failure) {
        Say(failure.what());
        return marchfield::status::kSoftware;
    } catch (...) {
        Say("unexpected failure");
        return marchfield::status::kSoftware;
    }
    // Only now, with the sysop's terminal put back, is standard error fit to read: nothing drawn
    // afterwards can clear the line away.
    if (!fatal.empty()) Say(fatal);
    if (records && !records->Failure().empty() && !standardErrorIsCaller) {
        Say(records->Failure() + "; the run went on without records");
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: what is open now is what the board handed over, and none of it
    // but the standard streams goes on to what the door starts.
    marchfield::NoteHandedOverDescriptors();
    HoldClosedStandardDescriptors();
    using Action = marchfield::CommandLineOptions::Action;
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    marchfield::CommandLineOptions options = marchfield::ParseCommandLine(arguments);

    switch (options.action) {
        case Action::kHelp:
            return Print(stdout, marchfield::HelpText()) ? 0 : marchfield::status::kSoftware;
        case Action::kVersion:
            return Print(stdout, marchfield::VersionText(MARCHFIELD_VERSION))
                       ? 0
                       : marchfield::status::kSoftware;
        case Action::kUsageError:
            Say(options.usageError);
            Print(stderr, "Try 'marchfield --help' for more information.\n");
            return marchfield::status::kUsage;
        case Action::kAttach:
        case Action::kRunDoor:
        case Action::kScores:
        case Action::kLog:
        case Action::kLeague:
        case Action::kBackup:
            break;
    }

    // A folder of -C that cannot be entered: nothing has started yet, so there is no log to write
    // (the log belongs in that very folder); the message goes to standard error.
    for (const std::string& directory : options.directories) {
        if (::chdir(directory.c_str()) != 0) {
            const int failure = errno;
            Say("cannot work in '" + directory + "': " + std::strerror(failure));
            return marchfield::status::kNoInput;
        }
    }

    if (options.action == Action::kBackup) {
        return marchfield::BackUpStore(marchfield::StorePath(options.recordsPath),
                                       options.backupPath, stderr);
    }
    if (options.action == Action::kScores || options.action == Action::kLog) {
        return ShowRecords(options);
    }
    if (options.action == Action::kLeague) {
        marchfield::league::LeagueCommandSettings league;
        league.options = options.league;
        league.storePath = marchfield::StorePath(options.recordsPath);
        league.top = options.top;
        league.format = options.format;
        league.boardName = marchfield::BoardNameFromConfig();
        return marchfield::league::RunLeagueCommand(league, stdout, stderr, std::time(nullptr));
    }
    if (options.action == Action::kAttach) {
        return marchfield::RunAttach("", options.attachNode, STDIN_FILENO, STDOUT_FILENO,
                                     STDERR_FILENO);
    }
    return RunDoor(std::move(options));
}
