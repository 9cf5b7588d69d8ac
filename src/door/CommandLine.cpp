/*
 * Turns the argument list into one CommandLineOptions value and writes the help from the same
 * option table. ParseCommandLine goes from left to right: ReadOptionAt finds the rule and value of
 * an option, then Parser::Apply checks it against the earlier ones and stores it. Parser::Finish
 * runs once after the last argument, because the action and some bad combinations can be judged
 * only when everything is known. Errors are not thrown: Parser::Fail puts a usage error in the
 * options, and parsing stops there, so the first error met is the one reported.
 */
#include "door/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "door/LeagueCommandLine.h"

namespace marchfield {

namespace {

// Whether an option takes a value. ReadOptionAt enforces it: kNone refuses an attached value,
// kRequired also accepts the next argument, and kOptional accepts an attached one, with an
// exception for --log.
enum class Value { kNone, kRequired, kOptional };

// What the parser switches on. Rows of kOptions may share an Id, as the league options do; the
// long name then tells them apart.
enum class Id {
    kDirectory,
    kDropFile,
    kDevice,
    kStdio,
    kSocket,
    kTelnetSocket,
    kConnect,
    kListen,
    kConsole,
    kAttach,
    kHelp,
    kVersion,
    kRecords,
    kNoRecords,
    kTop,
    kScores,
    kFormat,
    kLog,
    kLeague,  // every league option: door/LeagueCommandLine.h reads them
    kBackup,
};

// One row of the option table. The texts are views of string literals, so the table can be
// constexpr and a pointer to a row stays valid for the whole run.
struct OptionRule {
    Id id;
    char shortName;  // 0 when none
    std::string_view longName;
    Value value;
    // Shown after the equals sign in the help, and in the message for a missing value.
    std::string_view valueName;
    std::string_view help;
    // True sends the option to Parser::ApplyLine, which accepts one such option in all, and puts a
    // star before it in the help.
    bool lineOption;
};

// The one list of options: the parser and --help both read it.
constexpr OptionRule kOptions[] = {
    {Id::kDirectory, 'C', "directory", Value::kRequired, "DIR",
     "work in DIR: PINEWOOD.CFG is read and PINEWOOD.ERR written there", false},
    {Id::kDropFile, 0, "dropfile", Value::kRequired, "PATH",
     "the drop file, of any name; its kind (CALLINFO.BBS, DOOR32.SYS or DOOR.SYS) is found from "
     "what it holds",
     false},
    {Id::kDevice, 0, "device", Value::kRequired, "PATH|COMn",
     "the caller is on this tty (COM1..COM4 are /dev/ttyS0../dev/ttyS3)", true},
    {Id::kStdio, 0, "stdio", Value::kNone, "", "standard input and output are the caller", true},
    {Id::kSocket, 0, "socket", Value::kRequired, "FD",
     "the caller is on inherited stream socket FD (TCP or Unix), telnet already decoded", true},
    {Id::kTelnetSocket, 0, "telnet-socket", Value::kRequired, "FD",
     "the caller is on inherited socket FD carrying raw telnet", true},
    {Id::kConnect, 0, "connect", Value::kRequired, "HOST:PORT",
     "connect to the board's server for the caller", true},
    {Id::kListen, 0, "listen", Value::kRequired, "[ADDR:]PORT",
     "accept one telnet caller on PORT (address 127.0.0.1 unless ADDR is given), then end", true},
    {Id::kConsole, 0, "console", Value::kNone, "",
     "draw the sysop console on the controlling terminal even when the board did not give one",
     false},
    {Id::kAttach, 0, "attach", Value::kOptional, "NODE",
     "take the sysop's seat of the door running on NODE (or the only one running)", false},
    {Id::kRecords, 0, "records", Value::kRequired, "PATH",
     "keep the records in the SQLite store PATH (default marchfield.db in the door's folder)",
     false},
    {Id::kNoRecords, 0, "no-records", Value::kNone, "", "keep no records and write no bulletins",
     false},
    {Id::kTop, 0, "top", Value::kRequired, "N",
     "list N callers in the hall of fame and the bulletins (default 20)", false},
    {Id::kScores, 0, "scores", Value::kNone, "", "print the hall of fame and end", false},
    {Id::kFormat, 0, "format", Value::kRequired, "FMT",
     "print --scores as text, ansi, html or json, --log as text or json", false},
    {Id::kLog, 0, "log", Value::kOptional, "N",
     "print the last N runs (default 20) and end; N may also follow as the next argument", false},
    {Id::kLeague, 0, "league-init", Value::kNone, "",
     "make this board's league key (once) and print its member line", false},
    {Id::kLeague, 0, "league-add", Value::kRequired, "LINE",
     "on the league's hub: add the member of this member line", false},
    {Id::kLeague, 0, "league-remove", Value::kRequired, "ADDRESS",
     "on the league's hub: remove the member at this FTN address", false},
    {Id::kLeague, 0, "league", Value::kNone, "",
     "the league step: take the packets in the inbounds, send what is due; after --scores, the "
     "league's standings",
     false},
    {Id::kLeague, 0, "league-status", Value::kNone, "",
     "print the league's members, the records held and what waits to be sent", false},
    {Id::kBackup, 0, "backup", Value::kRequired, "FILE",
     "copy the store, whole and consistent while doors run, to the new file FILE (mode 0600)",
     false},
    {Id::kHelp, 0, "help", Value::kNone, "", "show this help and end", false},
    {Id::kVersion, 0, "version", Value::kNone, "", "show the version and end", false},
};

// --help's words name the defaults; they change together.
static_assert(kDefaultTop == 20 && kDefaultLogLines == 20);

// The board command lines, checked against what each board hands its door.
constexpr BoardCommandLine kBoardCommandLines[] = {
    {"Synchronet, native, I/O method Standard (with Translate Character Set: Yes, the default, "
     "the board shows standard error to the caller: the door writes no start-up note there)",
     "-C /srv/bbs/marchfield --stdio %f"},
    {"Synchronet, native, I/O method Socket (standard error: the board's log only)",
     "-C /srv/bbs/marchfield --socket=%H %f"},
    {"WWIV, chain exec mode none (fork), preferred: every byte arrives as sent",
     "-C /srv/bbs/marchfield --telnet-socket=%H %A"},
    {"WWIV, chain exec mode STDIO (%A or %E; CR CR LF; the end held up to 2 s)",
     "-C /srv/bbs/marchfield --stdio %A"},
    {"ENiGMA, io: socket", "-C /srv/bbs/marchfield --connect=127.0.0.1:{srvPort} {dropFilePath}"},
    {"ENiGMA, io: stdio", "-C /srv/bbs/marchfield --stdio {dropFilePath}"},
    {"Magicka, socket door (script: node in $1, socket in $2)",
     "-C /srv/bbs/marchfield --telnet-socket=\"$2\" node$1/door32.sys"},
    {"Magicka, stdio door (script: node in $1)",
     "-C /srv/bbs/marchfield --stdio node$1/door32.sys"},
    {"Talisman and Envy (script: node in $1)",
     "-C /srv/bbs/marchfield --stdio /bbs/temp/$1/door.sys"},
    {"Maximus NG, xtern_door32 (the session on line 2 of door32.sys)",
     "-C /srv/bbs/marchfield --telnet-socket=\"$(sed -n 2p door32.sys | tr -d '\\r')\" door32.sys"},
    {"Maximus NG, xtern_run", "-C /srv/bbs/marchfield --stdio door32.sys"},
    {"ViSiON/3, door type SOCKET (DOOR_SOCKET_FD=3 is found by itself)",
     "-C /srv/bbs/marchfield door32.sys"},
    {"ViSiON/3, STDIO", "-C /srv/bbs/marchfield --stdio door32.sys"},
    {"Mystic (the node's standard streams, or the socket its door32.sys names)",
     "-C /srv/bbs/marchfield /mystic/temp1/door32.sys"},
    {"WILDCAT!-style serial line (line 29 of the caller-information file)",
     "-C /srv/bbs/marchfield LAUNCH.TXT"},
    {"Try it: a caller by telnet, in a copy of the examples", "--listen=2323 CALLINFO.BBS"},
    {"The sysop alone", "LOCAL"},
};

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string Spelling(const OptionRule& rule) {
    return "--" + std::string(rule.longName);
}

// Takes plain decimal digits: a sign, a blank or an empty text gives nullopt. The length is
// limited before any arithmetic, so a long run of digits is refused without being added up;
// leading zeros count towards those ten characters. Zero is accepted, so a caller that needs at
// least 1 must test for it.
std::optional<long> WholeNumber(std::string_view text, long highest) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        value = value * 10 + (digit - '0');
    }
    if (value > highest) return std::nullopt;
    return value;
}

// Accepts 1 to 65535: WholeNumber refuses 65536 by its limit, and 0 is refused here.
bool IsPort(std::string_view text) {
    const std::optional<long> port = WholeNumber(text, 65535);
    return port && *port > 0;
}

// HOST:PORT with the port after the last colon; an IPv6 address is written in brackets.
bool SplitAddress(std::string_view text, std::string_view& host, std::string_view& port) {
    // The last colon is used so that the colons of an IPv6 address stay in the host: "[::1]:23"
    // gives "[::1]" and "23", and the brackets are then cut off. An empty host or port gets
    // through, so callers check both. The results are views into `text` and must not outlive it.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        // Without brackets the end of an IPv6 address cannot be told from a port: "::1:23" would
        // leave the host "::1", so it is refused.
        return false;
    }
    return true;
}

// Where the help words start. An option whose left part is this long or longer gets a line to
// itself.
constexpr std::size_t kHelpColumn = 28;
constexpr std::size_t kHelpWidth = 79;

// The option's spelling on the left, its help in words from `column` on, wrapped at kHelpWidth.
std::string WrappedAt(std::size_t column, std::string line, std::string_view help) {
    // The left part needs at least one blank before the help. "  *     --connect=HOST:PORT" has 27
    // characters and shares its line with the help at column 28; "  *     --listen=[ADDR:]PORT"
    // has 28 and stands alone, with its help starting below.
    std::string text;
    if (line.size() >= column) {
        text += line + "\n";
        line.clear();
    }
    line.resize(column, ' ');
    std::size_t at = 0;
    bool first = true;
    while (at < help.size()) {
        std::size_t end = help.find(' ', at);
        if (end == std::string_view::npos) end = help.size();
        const std::string_view word = help.substr(at, end - at);
        // The 1 is the blank before the word: at 74 characters a word of 4 still fits in 79, and
        // one of 5 moves down. The test of `first` lets a word too long for the width stand on a
        // line by itself instead of leaving an empty line before it.
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            text += line + "\n";
            line.assign(column, ' ');
            // The new line holds only its indent, so the next word must go in without a blank
            // before it.
            first = true;
        }
        if (!first) line += ' ';
        line += word;
        first = false;
        at = end + 1;
    }
    return text + line + "\n";
}

// Options that cannot both be meant: the sysop is told so rather than one of them winning.
constexpr std::pair<Id, Id> kContradictions[] = {
    {Id::kScores, Id::kLog},        {Id::kScores, Id::kAttach},    {Id::kLog, Id::kAttach},
    {Id::kNoRecords, Id::kRecords}, {Id::kNoRecords, Id::kScores}, {Id::kNoRecords, Id::kLog},
    {Id::kBackup, Id::kScores},     {Id::kBackup, Id::kLog},       {Id::kBackup, Id::kAttach},
    {Id::kNoRecords, Id::kBackup},
};

// An option that sets one thing may be given once only (not -C, which adds a folder; the league's
// commands are held to one by their own reader).
bool GivenOnce(const OptionRule& rule) {
    // Line options and --dropfile are left out because ApplyLine and Apply refuse a second one
    // with their own messages. Options without a value may be repeated, since that changes
    // nothing.
    return rule.value != Value::kNone && rule.id != Id::kDirectory && !rule.lineOption &&
           rule.id != Id::kDropFile && rule.id != Id::kLeague;
}

// The names must match exactly, in lower case; "JSON" gives nullopt and so a usage error.
std::optional<RecordsFormat> FormatNamed(std::string_view name) {
    if (name == "text") return RecordsFormat::kText;
    if (name == "ansi") return RecordsFormat::kAnsi;
    if (name == "html") return RecordsFormat::kHtml;
    if (name == "json") return RecordsFormat::kJson;
    return std::nullopt;
}

// Collects the options of one command line into an object it borrows, which must outlive it. Call
// Apply for the options in the order given, then Finish once; after a false result the caller must
// stop, because the options then hold the error.
class Parser {
  public:
    explicit Parser(CommandLineOptions& options) : options_(options) {}

    // Applies one option with its value; false when it is refused (the error is set).
    bool Apply(const OptionRule& rule, std::string_view given, const std::string& value) {
        // The spelling used in messages. A value that came as its own argument is joined with an
        // equals sign too, so `--top 5` is reported as '--top=5'.
        const std::string spelled =
            std::string(given) + (value.empty() || rule.value == Value::kNone ? "" : "=" + value);
        // This must come before the option is added to given_: otherwise an option that may be
        // given once would be found there and clash with itself.
        if (!Consistent(rule, spelled)) return false;
        given_.emplace_back(rule.id, spelled);
        // Line options leave here, so the switch below has no cases for them.
        if (rule.lineOption) return ApplyLine(rule, given, value);
        switch (rule.id) {
            case Id::kDirectory:
                if (value.empty()) return Fail("option " + Quoted(given) + " needs a folder");
                // Folders add up in the order given; a second -C does not replace the first.
                options_.directories.push_back(value);
                return true;
            case Id::kDropFile:
                if (value.empty()) return Fail("option " + Quoted(given) + " needs a file");
                if (!options_.dropFile.empty()) return Fail("only one drop file may be given");
                options_.dropFile = value;
                // A file named by --dropfile is judged by what it holds, even if it is called
                // DOOR.SYS; the name decides only for a drop file given as the plain argument.
                options_.dropFileKind = DropFileKind::kFromContent;
                return true;
            case Id::kConsole:
                options_.console = true;
                return true;
            case Id::kAttach:
                attach_ = true;
                // Empty when no node was given, which is why attach_ is kept as well.
                options_.attachNode = value;
                return true;
            default:
                return ApplyRecords(rule, given, value);
        }
    }

    // Returns false so that a refusing branch can record the error and leave in one statement.
    bool Fail(std::string message) {
        options_.action = CommandLineOptions::Action::kUsageError;
        options_.usageError = std::move(message);
        return false;
    }

    // After the last argument: the combinations that cannot be run.
    void Finish(const std::string& positional, bool positionalGiven) {
        // The format is checked before the action is chosen, so a misplaced --format is refused
        // for a league command, a backup or a normal run as well.
        if (!FormatFits()) return;
        // The league goes before the readings because `--scores --league` is a league action;
        // tested later, it would end as the board's own hall of fame.
        if (options_.league.command != LeagueOptions::Command::kNone) {
            std::string error;
            // What was given besides league options. --scores is passed on separately, since it
            // has a meaning with --league; FinishLeagueOptions decides whether the combination can
            // be accepted.
            const bool others = attach_ || positionalGiven || !options_.dropFile.empty() ||
                                !lineGiven_.empty() || reading_ == Id::kLog ||
                                reading_ == Id::kBackup;
            if (!FinishLeagueOptions(options_.league, reading_ == Id::kScores, others, error)) {
                Fail(error);
                return;
            }
            options_.action = CommandLineOptions::Action::kLeague;
            return;
        }
        // The branches from here on return as soon as one applies, so a drop file is required only
        // when no league command, backup, reading or --attach was given.
        if (reading_ == Id::kBackup) {
            if (positionalGiven || !options_.dropFile.empty() || !lineGiven_.empty()) {
                Fail("'--backup' takes no drop file and no line option");
                return;
            }
            options_.action = CommandLineOptions::Action::kBackup;
            return;
        }
        if (reading_ == Id::kScores || reading_ == Id::kLog) {
            const std::string name = reading_ == Id::kScores ? "'--scores'" : "'--log'";
            if (positionalGiven || !options_.dropFile.empty() || !lineGiven_.empty()) {
                Fail(name + " takes no drop file and no line option");
                return;
            }
            options_.action = reading_ == Id::kScores ? CommandLineOptions::Action::kScores
                                                      : CommandLineOptions::Action::kLog;
            return;
        }
        if (attach_) {
            if (positionalGiven || !options_.dropFile.empty() || !lineGiven_.empty()) {
                Fail("'--attach' takes no drop file and no line option");
                return;
            }
            options_.action = CommandLineOptions::Action::kAttach;
            return;
        }
        // A normal run: no action is set on this way, so the one that CommandLineOptions starts
        // with stands.
        FinishDropFile(positional, positionalGiven);
    }

  private:
    // The option against those given before it: the same one twice, or one of a pair that
    // contradict each other.
    bool Consistent(const OptionRule& rule, const std::string& spelled) {
        // Compares the new option with all that were accepted before it and names the first one
        // that clashes.
        for (const auto& [id, earlier] : given_) {
            bool clash = id == rule.id && GivenOnce(rule);
            for (const auto& [a, b] : kContradictions) {
                // The pairs are listed in one order only, so both directions are tested: `--log
                // --scores` must be refused like `--scores --log`.
                clash = clash || (a == id && b == rule.id) || (b == id && a == rule.id);
            }
            if (clash) {
                return Fail("options " + Quoted(earlier) + " and " + Quoted(spelled) +
                            " contradict each other");
            }
        }
        return true;
    }

    bool ApplyLine(const OptionRule& rule, std::string_view given, const std::string& value) {
        // This covers the same line option given twice as well as two different ones.
        if (!lineGiven_.empty()) {
            return Fail("only one line option may be given, not both " + Quoted(lineGiven_) +
                        " and " + Quoted(given));
        }
        lineGiven_ = std::string(given);
        switch (rule.id) {
            case Id::kDevice:
                if (value.empty()) return Fail("option " + Quoted(given) + " needs a device");
                return Line(LineKind::kDevice, value);
            case Id::kStdio:
                return Line(LineKind::kStdio, "");
            case Id::kSocket:
            case Id::kTelnetSocket: {
                // The limit of 2^30 keeps the number within an int for the cast below. Only its
                // form is checked here, not whether such a descriptor is open.
                const std::optional<long> descriptor = WholeNumber(value, 1L << 30);
                if (!descriptor) {
                    return Fail("option " + Quoted(given) + " needs a descriptor number, not " +
                                Quoted(value));
                }
                options_.line.descriptor = static_cast<int>(*descriptor);
                return Line(rule.id == Id::kSocket ? LineKind::kSocket : LineKind::kTelnetSocket,
                            "");
            }
            case Id::kConnect: {
                std::string_view host, port;
                // SplitAddress must stand first, since it fills in the host and port that the
                // other tests read. They serve the check only: the value is stored whole, brackets
                // included.
                if (!SplitAddress(value, host, port) || host.empty() || !IsPort(port)) {
                    return Fail("option " + Quoted(given) + " needs HOST:PORT, not " +
                                Quoted(value));
                }
                return Line(LineKind::kConnect, value);
            }
            case Id::kListen: {
                std::string_view host, port = value;
                const bool withAddress = value.find(':') != std::string::npos;
                if ((withAddress && (!SplitAddress(value, host, port) || host.empty())) ||
                    !IsPort(port)) {
                    return Fail("option " + Quoted(given) + " needs [ADDR:]PORT, not " +
                                Quoted(value));
                }
                return Line(LineKind::kListen, value);
            }
            default:
                return true;
        }
    }

    bool ApplyRecords(const OptionRule& rule, std::string_view given, const std::string& value) {
        switch (rule.id) {
            case Id::kRecords:
                if (value.empty()) return Fail("option " + Quoted(given) + " needs a file");
                options_.recordsPath = value;
                return true;
            case Id::kNoRecords:
                options_.noRecords = true;
                return true;
            case Id::kTop: {
                const std::optional<long> top = WholeNumber(value, 100000);
                // WholeNumber accepts "0", so a count of none needs its own test; the range is 1
                // to 100000.
                if (!top || *top == 0) {
                    return Fail("option " + Quoted(given) + " needs a count from 1, not " +
                                Quoted(value));
                }
                options_.top = static_cast<int>(*top);
                return true;
            }
            case Id::kScores:
                reading_ = Id::kScores;
                return true;
            case Id::kFormat: {
                const std::optional<RecordsFormat> format = FormatNamed(value);
                if (!format) {
                    return Fail("option " + Quoted(given) +
                                " needs text, ansi, html or json, not " + Quoted(value));
                }
                options_.format = *format;
                // Keeps the spelling for the message in FormatFits, and by not being empty shows
                // that --format was given.
                formatGiven_ = std::string(given) + "=" + value;
                return true;
            }
            case Id::kLog: {
                // The default is set first, so a plain --log keeps it and a count replaces it.
                options_.logCount = kDefaultLogLines;
                if (!value.empty()) {
                    const std::optional<long> count = WholeNumber(value, 1000000);
                    if (!count || *count == 0) {
                        return Fail("option " + Quoted(given) + " needs a count from 1, not " +
                                    Quoted(value));
                    }
                    options_.logCount = static_cast<int>(*count);
                }
                reading_ = Id::kLog;
                return true;
            }
            case Id::kLeague: {
                std::string error;
                // The league options share one Id, so the long name is what tells the league's
                // reader which one this is.
                if (!ApplyLeagueOption(options_.league, rule.longName, value, error)) {
                    return Fail(error);
                }
                return true;
            }
            case Id::kBackup:
                if (value.empty()) return Fail("option " + Quoted(given) + " needs a file");
                options_.backupPath = value;
                reading_ = Id::kBackup;
                return true;
            default:
                return true;
        }
    }

    // --format names how --scores or --log prints; the log is text or JSON only.
    bool FormatFits() {
        // Checked at the end and not when --format is read, so that it may stand before or after
        // --scores or --log.
        if (formatGiven_.empty()) return true;
        if (reading_ == Id::kScores) return true;
        if (reading_ != Id::kLog) return Fail("'--format' goes with '--scores' or '--log'");
        // FormatNamed knows four formats, but the log takes two: `--log --format=html` passes
        // Apply and is refused here.
        if (options_.format == RecordsFormat::kText || options_.format == RecordsFormat::kJson) {
            return true;
        }
        return Fail("options '--log' and " + Quoted(formatGiven_) +
                    " contradict each other (the log is text or json)");
    }

    void FinishDropFile(const std::string& positional, bool positionalGiven) {
        // --dropfile and the plain argument both end in options_.dropFile, so without this test
        // the plain one would replace the other silently.
        if (positionalGiven && !options_.dropFile.empty()) {
            Fail("the drop file is given twice: " + Quoted(options_.dropFile) + " and " +
                 Quoted(positional));
            return;
        }
        if (!positionalGiven && options_.dropFile.empty()) {
            Fail("no drop file given (LOCAL, a launch file or a drop file)");
            return;
        }
        // Only --dropfile was given, and Apply has stored it already.
        if (!positionalGiven) return;
        const DropFileKind kind = DropFileKindOfName(positional);
        // Here kFromContent means that the name is not one of the known drop files. The text then
        // goes to `launch`, which is how LOCAL and a launch file get there: "LOCAL" is stored as
        // it stands, "node1/door32.sys" becomes the drop file.
        if (kind == DropFileKind::kFromContent) {
            options_.launch = positional;
        } else {
            options_.dropFile = positional;
            options_.dropFileKind = kind;
        }
    }

    // Returns true so that the cases of ApplyLine can end by storing the line.
    bool Line(LineKind kind, const std::string& port) {
        options_.line.kind = kind;
        options_.line.port = port;
        return true;
    }

    CommandLineOptions& options_;
    std::vector<std::pair<Id, std::string>> given_;  // each option as it was spelled, in order
    // The line option as it was spelled, without its value; empty when there was none. Finish
    // reads it to refuse a line option where no caller is served.
    std::string lineGiven_;
    bool attach_ = false;
    // kHelp stands for "none of them": ParseCommandLine answers --help before Apply, so it cannot
    // come in here as an option. One field is enough because kContradictions refuses any two of
    // the three.
    Id reading_ = Id::kHelp;  // kScores, kLog or kBackup when one of them was given
    std::string formatGiven_;
};

// The whole name must match; shortened names are not accepted. Null means an unknown option,
// otherwise the result points into kOptions.
const OptionRule* FindLong(std::string_view name) {
    for (const OptionRule& rule : kOptions) {
        if (rule.longName == name) return &rule;
    }
    return nullptr;
}

const OptionRule* FindShort(char name) {
    for (const OptionRule& rule : kOptions) {
        // Rules without a short letter hold 0 there, and the first test keeps them from matching a
        // name of 0.
        if (rule.shortName != 0 && rule.shortName == name) return &rule;
    }
    return nullptr;
}

char Upper(char c) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char above 127 can have.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for `b` and would read past
    // it if `a` were longer.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Upper(x) == Upper(y); });
}

}  // namespace

// Looks only at what follows the last slash, in any letter case: "/bbs/temp/1/door.sys" is
// kDoorSys. Any other name gives kFromContent, and so does a path that ends in a slash. The file
// itself is not opened.
DropFileKind DropFileKindOfName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (SameIgnoringCase(name, "CALLINFO.BBS")) return DropFileKind::kCallerInfo;
    if (SameIgnoringCase(name, "DOOR32.SYS")) return DropFileKind::kDoor32;
    if (SameIgnoringCase(name, "DOOR.SYS")) return DropFileKind::kDoorSys;
    return DropFileKind::kFromContent;
}

namespace {

// One option argument read: its rule, as it was spelled, and its value (taken from the next
// argument when it needs one and none is attached).
struct ReadOption {
    const OptionRule* rule = nullptr;
    // The name part as typed, such as "--top" or "-C", without the value.
    std::string given;
    // Empty both for no value and for an empty one, so `--attach=` means the same as `--attach`.
    std::string value;
};

// Reads the option at `arguments[i]`, moving `i` past a value of its own; nullopt when it is
// refused (the parser's error is set).
std::optional<ReadOption> ReadOptionAt(const std::vector<std::string>& arguments, std::size_t& i,
                                       Parser& parser) {
    const std::string& argument = arguments[i];
    ReadOption read;
    // Optional and not just empty, so that `--stdio=` is seen to carry a value and is refused,
    // while `--stdio` is accepted.
    std::optional<std::string> attached;  // a value written into the same argument
    if (argument.starts_with("--")) {
        // The first equals sign ends the name, and later ones belong to the value: `--records=a=b`
        // names the file "a=b". Without one, substr takes the whole argument as the name.
        const std::size_t equals = argument.find('=');
        read.given = argument.substr(0, equals);
        if (equals != std::string::npos) attached = argument.substr(equals + 1);
        read.rule = FindLong(std::string_view(read.given).substr(2));
    } else {
        // The caller passes on only arguments of two characters or more, so argument[1] exists.
        // What follows the letter is the value as it stands: `-C/srv` gives "/srv".
        read.given = argument.substr(0, 2);
        read.rule = FindShort(argument[1]);
        if (argument.size() > 2) attached = argument.substr(2);
    }
    if (read.rule == nullptr) {
        parser.Fail("unknown option " + Quoted(read.given));
        return std::nullopt;
    }
    switch (read.rule->value) {
        case Value::kNone:
            if (attached) {
                parser.Fail("option " + Quoted(Spelling(*read.rule)) + " takes no value");
                return std::nullopt;
            }
            break;
        case Value::kOptional:
            // An optional value must be attached. In `--attach 3` the 3 is left as a plain
            // argument, and Finish then refuses it.
            read.value = attached.value_or("");
            // `--log 5` as well as `--log=5`: a count may follow as an argument of its own.
            if (read.rule->id == Id::kLog && !attached && i + 1 < arguments.size() &&
                WholeNumber(arguments[i + 1], 1000000)) {
                // Taken only when it is a whole number, so in `--log LOCAL` the word is left
                // alone. `--log 0` is taken here and refused later by ApplyRecords.
                read.value = arguments[++i];
            }
            break;
        case Value::kRequired:
            // An attached value may be empty here, as in `--device=`; Apply refuses it with a
            // message about what is needed.
            if (attached) {
                read.value = *attached;
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it looks like, even with a dash in front.
                // Moving `i` keeps the caller's loop from reading it again.
                read.value = arguments[++i];
            } else {
                parser.Fail("option " + Quoted(read.given) + " needs a value (" +
                            std::string(read.rule->valueName) + ")");
                return std::nullopt;
            }
            break;
    }
    return read;
}

}  // namespace

// Reads the arguments without the program's name. An empty list is a usage error too, since Finish
// then finds no drop file.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments) {
    using Action = CommandLineOptions::Action;
    CommandLineOptions options;
    Parser parser(options);
    std::string positional;
    bool positionalGiven = false;
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A single "-" and an empty argument count as plain arguments, as does everything after
        // "--".
        const bool looksLikeOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!looksLikeOption) {
            // Everything after the first positional argument joins it with blanks, as the door
            // has always taken its whole command line as one text (a path with blanks in it).
            if (positionalGiven) positional += ' ';
            positional += argument;
            // A flag of its own, because an empty plain argument leaves `positional` empty but
            // still counts as given.
            positionalGiven = true;
            continue;
        }
        // An option after the drop file is refused, not joined to the path, and so is a "--" that
        // comes this late.
        if (positionalGiven) {
            parser.Fail("options go before the drop file: " + Quoted(argument));
            return options;
        }
        if (argument == "--") {
            // Lets a file whose name begins with a dash be given, as in `-- -odd.sys`.
            optionsEnded = true;
            continue;
        }
        const std::optional<ReadOption> read = ReadOptionAt(arguments, i, parser);
        if (!read) return options;
        // --help and --version answer at once, whatever else the command line holds after them.
        if (read->rule->id == Id::kHelp || read->rule->id == Id::kVersion) {
            // Done before Apply, so contradictions do not matter here. An error further left still
            // wins: `--help --bogus` shows the help, `--bogus --help` is a usage error.
            options.action = read->rule->id == Id::kHelp ? Action::kHelp : Action::kVersion;
            return options;
        }
        if (!parser.Apply(*read->rule, read->given, read->value)) return options;
    }
    // Reached only when all options were accepted, so Finish cannot cover an earlier error with a
    // later one.
    parser.Finish(positional, positionalGiven);
    return options;
}

// The option list and the examples come from the tables, so a new row shows up by itself; the
// usage lines and the exit statuses are written by hand and must be changed with the code.
std::string HelpText() {
    std::string text =
        "Usage: marchfield [OPTION]... LOCAL | LAUNCH-FILE | DROP-FILE\n"
        "       marchfield [OPTION]... --dropfile=PATH\n"
        "       marchfield --attach[=NODE]\n"
        "       marchfield [-C DIR] [--records=PATH] --scores [--format=FMT] [--top=N]\n"
        "       marchfield [-C DIR] [--records=PATH] --log [N] [--format=text|json]\n"
        "       marchfield [-C DIR] --league-init | --league | --league-status\n"
        "       marchfield [-C DIR] --league-add='MEMBER LINE' | --league-remove=ADDRESS\n"
        "       marchfield [-C DIR] --scores --league [--format=FMT] [--top=N]\n"
        "Plays one caller's campaign of Marchfield, started by the BBS for that caller.\n"
        "\n"
        "The argument is LOCAL (the sysop alone at the console), a launch file (its\n"
        "first line names the caller-information file, its second an optional line\n"
        "speed), or the drop file itself when it is named CALLINFO.BBS, DOOR32.SYS or\n"
        "DOOR.SYS (in any letter case).\n"
        "\n"
        "Options. The line options, marked *, name the caller's line: give at most one;\n"
        "without one the door finds the line from what the board handed over.\n";
    for (const OptionRule& rule : kOptions) {
        // Four blanks fill the place of "-C, ", so that the long names line up.
        std::string left = rule.shortName != 0 ? std::string("-") + rule.shortName + ", " : "    ";
        left += Spelling(rule);
        if (rule.value == Value::kRequired) left += "=" + std::string(rule.valueName);
        if (rule.value == Value::kOptional) left += "[=" + std::string(rule.valueName) + "]";
        std::string line = "  " + std::string(rule.lineOption ? "* " : "  ") + left;
        text += WrappedAt(kHelpColumn, std::move(line), rule.help);
    }
    text +=
        "\n"
        "Exit status: 0 after the caller went back to the BBS; 64 a usage error; after a\n"
        "fatal error (logged in PINEWOOD.ERR and said on standard error): 66 a missing\n"
        "file or device, 65 a drop file too short, 69 a line that cannot be opened, 74 a\n"
        "file that cannot be read, 70 any other.\n"
        "--attach: 0 detached/ended, 64 bad node, 69 no door, 75 busy, 77 other user's.\n"
        "--scores, --log: 0 printed, 66 no store, 74 a store that cannot be read.\n"
        "League commands: 0 done, 66 no LEAGUE.CFG, 78 a bad line in it, 74 a file or\n"
        "the store that cannot be read or written, 75 the store or a node busy.\n"
        "\n"
        "Records: every run is logged in marchfield.db (or --records=PATH); after a\n"
        "finished campaign the bulletins marchfield.ans, marchfield.asc and\n"
        "marchfield.html are rewritten beside that store. Options that contradict each\n"
        "other (--scores and --log, say) are a usage error.\n"
        "\n"
        "Examples:\n";
    for (const BoardCommandLine& example : kBoardCommandLines) {
        // Only the board's name is wrapped, indented by two. The command line is added outside
        // WrappedAt and stays on one line however long it is, so it can be copied whole.
        text += WrappedAt(2, "", std::string(example.board) + ":") + "    marchfield " +
                std::string(example.arguments) + "\n";
    }
    return text;
}

// The span refers to a constant table that lasts for the whole run, so a caller may keep it.
std::span<const BoardCommandLine> BoardCommandLines() {
    return kBoardCommandLines;
}

std::string VersionText(std::string_view version) {
    return "marchfield " + std::string(version) + "\n";
}

}  // namespace marchfield
