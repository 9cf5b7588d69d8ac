/*
 * Sets up one board of a league on disk and runs the real binary for it. The constructor makes the
 * door's folder, its configuration and a mailer; WriteLeagueConfig then ties the door to that
 * mailer's folders. Run executes the program with captured output, which JsonRows can turn into
 * rows, while Finish plays a caller through a campaign on a pseudo-terminal and returns what the
 * league should have recorded. Both ways of running fork, give the child a bare set of descriptors
 * and collect it through WaitForChild.
 */
#include "support/LeagueBoard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "support/DropFileFolder.h"
#include "support/E2eTest.h"
#include "support/PtyPeer.h"

namespace marchfield::test {

namespace fs = std::filesystem;

namespace {

// Applies to each wait by itself: Finish waits for the question and then for the exit, so it may
// take twice this long.
constexpr std::chrono::seconds kRunTimeout{60};

std::string UtcDay() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // Ten characters and the terminating null fit.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// Follows the shell's convention, so a door killed by signal 9 gives 137 and cannot be mistaken
// for an ordinary small exit status.
int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return -1;
}

// Waits for `child`, meanwhile reading what the caller's line holds so the door never stalls on
// it; kills it at the time-out. Its status, or -1.
int WaitForChild(pid_t child, PtyPeer* caller) {
    int status = 0;
    const bool ended = WaitUntil(
        [&] {
            if (caller != nullptr) caller->Received();
            // With WNOHANG the call returns 0 while the child still runs, so only the poll that
            // reaps it ends the wait, and only then is `status` filled in.
            return waitpid(child, &status, WNOHANG) == child;
        },
        kRunTimeout);
    if (!ended) {
        // SIGKILL cannot be caught, so the blocking wait that follows ends soon and leaves no
        // zombie behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return -1;
    }
    return StatusOf(status);
}

// --- a small reader of the flat JSON objects --format=json prints

struct JsonReader {
    // A reference, not a copy: the text has to outlive the reader.
    const std::string& text;
    std::size_t at = 0;
    // Only ever goes from true to false, so it can be tested once after several reads.
    bool ok = true;

    void Blanks() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
            ++at;
        }
    }
    // Moves past `ch` only when it comes next after any blanks; otherwise it stays on the
    // character found there, so the caller can try another. That lets it serve both for required
    // marks and as a test for optional ones.
    bool Take(char ch) {
        Blanks();
        if (at < text.size() && text[at] == ch) {
            ++at;
            return true;
        }
        return false;
    }
    // The code's bits are split into groups of six from the low end, each in a byte marked 0x80,
    // with the rest in a lead byte that tells the length: 0xe9 becomes 0xc3 0xa9.
    static void AppendUtf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xc0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xe0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (code & 0x3f));
        }
    }
    unsigned Hex4() {
        if (at + 4 > text.size()) {
            ok = false;
            return 0;
        }
        const unsigned code = static_cast<unsigned>(std::stoul(text.substr(at, 4), nullptr, 16));
        at += 4;
        return code;
    }
    std::string String() {
        std::string out;
        if (!Take('"')) {
            ok = false;
            return out;
        }
        while (at < text.size() && text[at] != '"') {
            char ch = text[at++];
            if (ch != '\\') {
                out += ch;
                continue;
            }
            // A lone backslash at the end of the text leaves the loop, and the check for a missing
            // closing quote below marks the failure.
            if (at >= text.size()) break;
            ch = text[at++];
            switch (ch) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u': {
                    unsigned code = Hex4();
                    // Characters above 0xffff come as two escapes, a high and a low surrogate,
                    // each carrying ten bits: d83d and de00 make 0x10000 + 0xf400 + 0x200 =
                    // 0x1f600. The length test makes sure the second escape's six characters are
                    // there.
                    if (code >= 0xd800 && code < 0xdc00 && at + 6 <= text.size() &&
                        text.compare(at, 2, "\\u") == 0) {
                        at += 2;
                        code = 0x10000 + ((code - 0xd800) << 10) + (Hex4() - 0xdc00);
                    }
                    AppendUtf8(out, code);
                    break;
                }
                // The quote, the backslash and the slash stand for themselves after a backslash.
                default:
                    out += ch;
            }
        }
        // The loop stops either on the closing quote, which is stepped over next, or at the end of
        // the text, which means the quote is missing.
        if (at >= text.size()) ok = false;
        ++at;
        return out;
    }
    // Numbers, true, false and null come back as they are spelled, so 12 and "12" look the same in
    // a row. Nested objects and arrays are not understood.
    std::string Scalar() {
        Blanks();
        if (at < text.size() && text[at] == '"') return String();
        const std::size_t from = at;
        while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' &&
               text[at] != ' ' && text[at] != '\n') {
            ++at;
        }
        // Nothing stood before the separator, as in {"a":,}.
        if (at == from) ok = false;
        return text.substr(from, at - from);
    }
};

}  // namespace

ProgramRun RunBinary(const std::vector<std::string>& arguments) {
    ProgramRun run;
    // Files rather than pipes take the output, so the child can write any amount while the parent
    // only waits, with no full pipe to block it.
    char outName[] = "/tmp/marchfield-league-out-XXXXXX";
    char errName[] = "/tmp/marchfield-league-err-XXXXXX";
    const int out = mkstemp(outName);
    const int err = mkstemp(errName);
    std::vector<std::string> words = {MARCHFIELD_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers lead into `words`, which must not change from here until execv has used them.
    // They are gathered before the fork so the child has nothing left to allocate.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Comes after the dup2 calls, which have already copied what the child needs to 0, 1 and
        // 2; no other descriptor of the test below 1024 reaches the program.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the test process's exit handlers and buffered
        // output, which the child holds copies of; 127 is what a shell reports for a command it
        // cannot find.
        _exit(127);
    }
    // The files are read only after this wait, when the program has finished writing. If the fork
    // failed, the status keeps its initial value.
    if (child > 0) run.status = WaitForChild(child, nullptr);
    close(out);
    close(err);
    run.out = ReadWholeFile(outName);
    run.err = ReadWholeFile(errName);
    unlink(outName);
    unlink(errName);
    return run;
}

// Expects an array of flat objects. An empty array and a failed read both give no rows, so `ok` is
// what tells them apart. When a key occurs twice in an object, the later value stays.
std::vector<std::map<std::string, std::string>> JsonRows(const std::string& text, bool* ok) {
    std::vector<std::map<std::string, std::string>> rows;
    JsonReader reader{text};
    if (!reader.Take('[')) reader.ok = false;
    // The empty array is settled here, so the loop may insist on an object after every comma:
    // [{},] fails at the second round. The fields of an object are read by the same pattern.
    if (reader.ok && !reader.Take(']')) {
        do {
            std::map<std::string, std::string> row;
            if (!reader.Take('{')) {
                reader.ok = false;
                break;
            }
            if (!reader.Take('}')) {
                do {
                    const std::string key = reader.String();
                    if (!reader.Take(':')) reader.ok = false;
                    row[key] = reader.Scalar();
                } while (reader.ok && reader.Take(','));
                if (!reader.Take('}')) reader.ok = false;
            }
            rows.push_back(row);
        } while (reader.ok && reader.Take(','));
        if (!reader.Take(']')) reader.ok = false;
    }
    if (ok != nullptr) *ok = reader.ok;
    // Rows read before the failure are dropped, so a caller does not take half a list for a whole
    // one.
    if (!reader.ok) rows.clear();
    return rows;
}

LeagueBoard::LeagueBoard(const fs::path& root, std::string name, std::string address, int zone,
                         bool hub)
    : root_(root), name_(std::move(name)), address_(std::move(address)), hub_(hub) {
    fs::create_directories(Door());
    // The parameters `name` and `address` have been moved from by now, so the body uses the
    // members.
    WriteFile((Door() / "PINEWOOD.CFG").string(),
              JoinLines(std::vector<std::string>{"Sysop Sam", name_, "unused", "0", "0"}));
    mailer_ = std::make_unique<BinkdMailer>(root_ / "binkd", address_, zone, name_);
}

ProgramRun LeagueBoard::Run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = {"-C", Door().string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunBinary(words);
}

void LeagueBoard::WriteLeagueConfig(const std::string& league, const std::string& hubAddress,
                                    const std::string& hubKey) const {
    std::string text = "# " + name_ + " in the league " + league + "\n";
    text += "league = " + league + "\n";
    text += std::string("role = ") + (hub_ ? "hub" : "member") + "\n";
    text += "address = " + address_ + "\n";
    text += "hub = " + hubAddress + "\n";
    // A hub ignores `hubKey`; the value matters only for a member.
    if (!hub_) text += "hub-key = " + hubKey + "\n";
    text += "outbound = " + mailer_->Outbound().string() + "\n";
    text += "inbound = " + mailer_->Inbound().string() + "\n";
    // The key is written twice, as mail may arrive in either of the mailer's two inbound folders.
    text += "inbound = " + mailer_->NonsecureInbound().string() + "\n";
    WriteFile((Door() / "LEAGUE.CFG").string(), text);
}

// `caller` is the name the door reads from the drop file; `shownAs` only goes into the returned
// record, for when the league shows the name differently.
FinishedCampaign LeagueBoard::Finish(const std::string& caller, const std::string& shownAs,
                                     Play play) {
    FinishedCampaign campaign;
    campaign.address = address_;
    campaign.board = name_;
    campaign.caller = shownAs;
    campaign.outcome = "surrendered";
    campaign.won = play == Play::kWinThenSurrender ? 1 : 0;
    // Taken before the door starts and again after it ends. The two differ when midnight UTC
    // passes during the run, and the campaign's own day then lies between them.
    campaign.dayBefore = UtcDay();

    PtyPeer line;
    // The counter gives each campaign a folder of its own, so one run's drop file and error output
    // do not overwrite another's on the same board.
    const fs::path node = root_ / ("node" + std::to_string(++node_));
    fs::create_directories(node);
    std::array<std::string, 30> info = AdmittedCaller();
    info[0] = caller;
    info[5] = "MONO";
    // The pseudo-terminal exists before the drop file is written, since the door finds the
    // caller's line by this path.
    info[28] = line.SlavePath();
    const std::string dropFile = (node / "CALLINFO.BBS").string();
    WriteFile(dropFile, JoinLines(info));
    const std::string errors = (node / "stderr.txt").string();
    const std::string door = Door().string();
    const pid_t child = fork();
    if (child == 0) {
        // A session of its own leaves the door without the test's controlling terminal, so Ctrl-C
        // typed there does not reach it.
        setsid();
        const int null = open("/dev/null", O_RDWR);
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err, 2);
        // This also closes the child's copy of the caller's end of the line; a copy kept open in
        // the door would keep the line from ever hanging up.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        execl(MARCHFIELD_BINARY, MARCHFIELD_BINARY, "-C", door.c_str(), dropFile.c_str(),
              static_cast<char*>(nullptr));
        // As in RunBinary, reached only when the program could not be started.
        _exit(127);
    }
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return campaign;
    }
    // Typed ahead: the keys wait in the pseudo-terminal until the door reads them.
    line.Send("\rN\r\r");
    std::string battle = "THE BATTLE OF BULL RUN";
    if (play == Play::kWinThenSurrender) {
        // These orders win the first battle against every strategy of the Union's.
        line.Send("32400\r0\r48600\r0.01\r\r\r\r");
        // After the won battle the surrender belongs to the next one, so the wait below has to
        // look for that battle's name.
        battle = "THE BATTLE OF SHILOH";
    }
    line.Send("0\r0\r0\r");
    // The surrender is typed at this battle's own question.
    const bool asked = WaitUntil(
        [&] {
            const std::string seen = line.Received();
            // The question is searched for from the battle's name onwards. After a win the first
            // battle's question is already in the stream and would otherwise end the wait too
            // early.
            const std::size_t at = seen.find(battle);
            return at != std::string::npos &&
                   seen.find("strategy General ?", at) != std::string::npos;
        },
        kRunTimeout);
    // A failed expectation does not return, so the child is still waited for, or killed, below.
    EXPECT_TRUE(asked) << line.Received();
    line.Send("5\r");
    const int status = WaitForChild(child, &line);
    // Here -1 means the door had to be killed at the time-out and 127 that it never started; the
    // door's error output is added to the message.
    EXPECT_EQ(status, 0) << caller << " on " << name_ << ": " << ReadWholeFile(errors);
    EXPECT_NE(line.Received().find("THE CONFEDERACY HAS SURRENDERED"), std::string::npos);
    campaign.dayAfter = UtcDay();
    return campaign;
}

}  // namespace marchfield::test
