// Boards of a league on real folders for the league's end-to-end tests: each board its own
// folder with PINEWOOD.CFG, LEAGUE.CFG, a key, a store, an outbound and an inbound, and the
// real binary run in it. The mailer is played by hand: what a flow file names is moved into the
// other board's inbound and the flow file emptied, as a mailer does once it has sent the files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "league/mail/Bso.h"
#include "records/Store.h"
#include "support/DropFileFolder.h"

namespace marchfield::test {

struct Ran {
    int status = -1;
    std::string out, err;
};

inline std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The real binary in `folder` with `arguments` (each quoted here).
inline Ran RunIn(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
    const std::filesystem::path errors =
        folder.parent_path() / (folder.filename().string() + ".stderr");
    std::string command = ShellQuoted(MARCHFIELD_BINARY) + " -C " + ShellQuoted(folder.string());
    for (const std::string& argument : arguments) command += " " + ShellQuoted(argument);
    command += " 2>" + ShellQuoted(errors.string());
    Ran ran;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return ran;
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        ran.out.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.err = ReadWholeFile(errors.string());
    std::filesystem::remove(errors);
    return ran;
}

class LeagueBoard {
  public:
    LeagueBoard(std::filesystem::path folder, std::string name, league::NodeAddress node)
        : folder_(std::move(folder)),
          name_(std::move(name)),
          node_(node),
          address_(league::AddressText(node)) {
        std::filesystem::create_directories(folder_ / "outbound");
        std::filesystem::create_directories(folder_ / "inbound");
        WriteFile((folder_ / "PINEWOOD.CFG").string(),
                  "Sysop Sam\r\n" + name_ + "\r\nunused\r\n0\r\n0\r\n");
    }

    const std::filesystem::path& Folder() const { return folder_; }
    const std::string& Address() const { return address_; }
    const league::NodeAddress& Node() const { return node_; }
    // The flow file this board's outbound holds for `to`.
    std::filesystem::path FlowFileFor(const LeagueBoard& to) const {
        return league::FlowPathsOf(Outbound().string(), node_.zone, to.Node()).flow;
    }
    std::filesystem::path Inbound() const { return folder_ / "inbound"; }
    std::filesystem::path Outbound() const { return folder_ / "outbound"; }

    // LEAGUE.CFG for this board; `hubKey` empty on the hub.
    void Configure(const std::string& league, const std::string& hub, const std::string& hubKey) {
        std::string text = "# written by the test\nleague = " + league +
                           "\nrole = " + (hubKey.empty() ? "hub" : "member") +
                           "\naddress = " + address_ + "\nhub = " + hub + "\n";
        if (!hubKey.empty()) text += "hub-key = " + hubKey + "\n";
        text += "outbound = " + Outbound().string() + "\ninbound = " + Inbound().string() + "\n";
        WriteFile((folder_ / "LEAGUE.CFG").string(), text);
    }

    Ran Run(const std::vector<std::string>& arguments) const { return RunIn(folder_, arguments); }

    // The member line --league-init prints, without its line end.
    std::string MemberLine() const {
        const Ran ran = Run({"--league-init"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        std::string line = ran.out;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

    // The public key: the member line's fourth field.
    std::string PublicKey() const {
        const std::string line = MemberLine();
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t end; (end = line.find(' ', from)) != std::string::npos; from = end + 1) {
            fields.push_back(line.substr(from, end - from));
        }
        fields.push_back(line.substr(from));
        return fields.size() > 3 ? fields[3] : "";
    }

    // A finished campaign in the board's store, as the door leaves it.
    void FinishCampaign(const std::string& caller, RunEnding ending, int won, int lost,
                        std::int64_t endedAt) const {
        FinishCampaigns(1, caller, ending, won, lost, endedAt);
    }

    // `count` of them, a minute apart, each caller "CALLER N".
    void FinishCampaigns(int count, const std::string& caller, RunEnding ending, int won, int lost,
                         std::int64_t endedAt) const {
        Store store;
        ASSERT_EQ(store.Open((folder_ / "marchfield.db").string(), Store::Mode::kWrite, 3000),
                  Store::OpenResult::kOpen)
            << store.Failure();
        for (int n = 0; n < count; ++n) {
            FinishOne(store, count == 1 ? caller : caller + " " + std::to_string(n), ending, won,
                      lost, endedAt + 60 * n);
        }
    }

  private:
    static void FinishOne(Store& store, const std::string& caller, RunEnding ending, int won,
                          int lost, std::int64_t endedAt) {
        RunRow row;
        row.startedAt = endedAt - 1800;
        row.started = LocalTimestamp(row.startedAt);
        row.node = "1";
        row.caller = caller;
        row.city = "Springfield";
        row.dropFileKind = "DOOR32.SYS";
        row.lineKind = "socket";
        const std::optional<std::int64_t> id = store.InsertRun(row);
        ASSERT_TRUE(id) << store.Failure();
        row.ended = true;
        row.endedAt = endedAt;
        row.endedText = LocalTimestamp(endedAt);
        row.outcome.ending = ending;
        row.outcome.battlesWon = won;
        row.outcome.battlesLost = lost;
        ASSERT_TRUE(store.EndRun(*id, row)) << store.Failure();
    }

  public:
    std::string StandingsJson() const {
        const Ran ran = Run({"--scores", "--league", "--format=json"});
        EXPECT_EQ(ran.status, 0) << ran.err;
        return ran.out;
    }

  private:
    std::filesystem::path folder_;
    std::string name_;
    league::NodeAddress node_;
    std::string address_;
};

inline std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(path.string());
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Plays the mailer from `from` to `to`: every file `from`'s flow file for `to` names with `^` is
// moved into `to`'s inbound (its name in upper case when `upperCase`, as some mailers do), and
// the flow file is removed; `into` takes them in place of `to`, as when two leagues share one
// mailer. Returns the names delivered.
inline std::vector<std::string> Deliver(const LeagueBoard& from, const LeagueBoard& to,
                                        bool upperCase = false, const LeagueBoard* into = nullptr) {
    std::vector<std::string> names;
    const std::filesystem::path flow = from.FlowFileFor(to);
    for (const std::string& line : FileLines(flow)) {
        if (line.empty() || line[0] != '^') continue;
        const std::filesystem::path file = line.substr(1);
        std::string name = file.filename().string();
        if (upperCase) {
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        std::filesystem::copy_file(file, (into != nullptr ? *into : to).Inbound() / name,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(file);
        names.push_back(name);
    }
    std::filesystem::remove(flow);
    return names;
}

}  // namespace marchfield::test
