// The bulletins against the files checked in under golden/, with names a hostile caller could
// give; the web page laid out by a real browser at a phone's width and a desktop's. To write
// the golden files anew after a deliberate change, run with MARCHFIELD_UPDATE_GOLDEN=1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "records/Bulletins.h"
#include "records/Ranking.h"
#include "records/RecordsSupport.h"
#include "support/DropFileFolder.h"
#include "support/Golden.h"
#include "support/HeadlessBrowser.h"

namespace marchfield::test {
namespace {

const std::string kGoldenFolder = std::string(MARCHFIELD_SOURCE_DIR) + "/tests/records/golden/";

void ExpectBulletinGolden(const std::string& name, const std::string& bytes) {
    const std::string path = kGoldenFolder + name;
    if (std::getenv("MARCHFIELD_UPDATE_GOLDEN") != nullptr) WriteFile(path, bytes);
    const std::string golden = ReadWholeFile(path);
    ASSERT_FALSE(golden.empty()) << "no golden file " << path;
    EXPECT_EQ(FirstDifference(bytes, golden), "") << name;
}

FameEntry Entry(const std::string& caller, const std::string& city, RunEnding ending, int won,
                int lost, int campaigns) {
    FameEntry entry;
    entry.caller = caller;
    entry.city = city;
    entry.best.ending = ending;
    entry.best.battlesWon = won;
    entry.best.battlesLost = lost;
    entry.campaigns = campaigns;
    entry.date = "2026-05-01";
    return entry;
}

// Escape sequences, a bell, code page 437's high bytes, a 200-character name, an empty one and
// markup; ten latest campaigns, one of them a 300-character name.
BulletinPage HostilePage() {
    BulletinPage page;
    page.boardName = "Pinewood \x1b[2JHollow <BBS>";
    page.asOf = "2026-05-01 12:00 CDT";
    page.version = "9.8.7";
    page.totals = {57, 21};
    for (int i = 0; i < 10; ++i) {
        RecentCampaign campaign;
        campaign.caller = i == 3 ? std::string(300, 'Z') : "Recent " + std::to_string(i);
        campaign.outcome.ending = i % 3 == 0   ? RunEnding::kWarWon
                                  : i % 3 == 1 ? RunEnding::kWarLost
                                               : RunEnding::kSurrendered;
        campaign.outcome.battlesWon = 8 - i % 3;
        campaign.date = "2026-04-2" + std::to_string(9 - i % 10);
        page.recent.push_back(campaign);
    }
    page.entries = {
        Entry("Robert \x1b[31mRED\x1b[0m Lee", "Richmond, VA", RunEnding::kWarWon, 8, 2, 3),
        Entry("J\x8e\x9brg \xb0\xb1\xb2", "M\x81nchen", RunEnding::kWarWon, 8, 3, 1),
        Entry(std::string(200, 'W'), std::string(120, 'c'), RunEnding::kWarLost, 7, 7, 12),
        Entry("", "", RunEnding::kSurrendered, 1, 0, 1),
        Entry("<script>alert(1)</script> & \"Bob\"\x07", "'Nowhere'\r\n", RunEnding::kSurrendered,
              0, 0, 2),
    };
    return page;
}

// The glyphs of a line of a CP437 file once its colour sequences are taken out.
std::size_t GlyphsOf(const std::string& line) {
    return std::regex_replace(line, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "").size();
}

TEST(BulletinsTest, HostileNamesAgainstTheGoldenFiles) {
    const BulletinPage page = HostilePage();
    ExpectBulletinGolden("hostile.ans", AnsiBulletin(page));
    ExpectBulletinGolden("hostile.asc", PlainBulletin(page));
    ExpectBulletinGolden("hostile.html", HtmlBulletin(page));
    BulletinPage empty;
    empty.boardName = "Pinewood Hollow";
    ExpectBulletinGolden("empty.asc", PlainBulletin(empty));
}

// Every line ends CR LF, none is wider than 79 glyphs, no control byte but the file's own colour
// sequences, and every row's columns start where the heading's do.
TEST(BulletinsTest, TheTextBulletinsKeepTheirShapeWhateverTheNames) {
    const BulletinPage page = HostilePage();
    for (const std::string& bytes : {AnsiBulletin(page), PlainBulletin(page)}) {
        ASSERT_GE(bytes.size(), 2u);
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = bytes.find("\r\n", from)) != std::string::npos;
             from = end + 2) {
            lines.push_back(bytes.substr(from, end - from));
        }
        std::size_t resultColumn = std::string::npos;
        for (const std::string& line : lines) {
            const std::string glyphs =
                std::regex_replace(line, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
            EXPECT_LE(GlyphsOf(line), 79u) << line;
            for (const char c : glyphs) {
                EXPECT_GE(static_cast<unsigned char>(c), 32) << line;
            }
            if (glyphs.find("Result") != std::string::npos) resultColumn = glyphs.find("Result");
            for (const char* result : {"War won", "War lost", "Surrendered"}) {
                if (glyphs.find(result) != std::string::npos && glyphs.find('.') < 4) {
                    EXPECT_EQ(glyphs.find(result), resultColumn) << line;
                }
            }
        }
        EXPECT_NE(resultColumn, std::string::npos);
    }
}

TEST(BulletinsTest, TheyAreWrittenWholeAndPublic) {
    CurrentFolder folder;
    const mode_t before = ::umask(077);
    std::string failure;
    const bool written = WriteBulletins(".", HostilePage(), failure);
    ::umask(before);
    ASSERT_TRUE(written) << failure;
    for (const char* name : {"marchfield.ans", "marchfield.asc", "marchfield.html"}) {
        struct stat status {};
        ASSERT_EQ(::stat(name, &status), 0) << name;
        EXPECT_EQ(status.st_mode & 0777, 0644u) << name;
    }
    EXPECT_EQ(ReadWholeFile("marchfield.asc"), PlainBulletin(HostilePage()));
    // Nothing of the temporary files is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              3);
    std::filesystem::remove_all("gone");
    EXPECT_FALSE(WriteBulletins("gone", HostilePage(), failure));
    EXPECT_NE(failure.find("bulletin 'gone/marchfield.ans' cannot be written"), std::string::npos)
        << failure;
}

// What the page holds for a board's web site: the time of the update with its zone, the rule, the
// top three marked, the latest ten campaigns, the totals and the door's name and version; and
// nothing a browser would run or fetch.
TEST(BulletinsTest, ThePageHoldsWhatABoardsWebSiteShows) {
    const std::string html = HtmlBulletin(HostilePage());
    for (const std::string& piece :
         {std::string("<p class=\"updated\">Updated 2026-05-01 12:00 CDT</p>"),
          "<p class=\"rule\">" + std::string(kRankingRule) + "</p>",
          std::string("<li><b>57</b> campaigns finished</li><li><b>21</b> wars won</li>"),
          std::string("<tr class=\"won p1\"><td class=\"rank n\"><span class=\"place\">1</span>"),
          std::string("<tr class=\"won p2\"><td class=\"rank n\"><span class=\"place\">2</span>"),
          std::string("<tr class=\"lost p3\"><td class=\"rank n\"><span class=\"place\">3</span>"),
          std::string(
              "<tr class=\"surrendered\"><td class=\"rank n\"><span class=\"place\">4</span>"),
          std::string("<footer>\n<p>Marchfield 9.8.7 ")}) {
        EXPECT_NE(html.find(piece), std::string::npos) << piece;
    }
    std::size_t recentRows = 0;
    const std::size_t recent = html.find("<table class=\"recent\">");
    ASSERT_NE(recent, std::string::npos);
    for (std::size_t at = recent; (at = html.find("<tr class=", at + 1)) != std::string::npos;) {
        ++recentRows;
    }
    EXPECT_EQ(recentRows, 10u);
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import", "http"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
}

// The page as a browser lays it out, on a phone's width, the narrowest a sysop should expect and
// a desktop's: no word broken over two lines, nothing wider than the window (so nothing scrolls
// sideways), and the names, the top three's marks and the latest campaigns shown.
TEST(BulletinsBrowserTest, ThePageKeepsEveryWordWholeAndFitsTheWindow) {
    const std::string browser = FindChromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium (scripts/install-test-deps.sh installs it)";
    CurrentFolder folder;
    const std::string html = HtmlBulletin(HostilePage());
    for (const int width : {320, 390, 1280}) {
        SCOPED_TRACE(std::to_string(width) + " px");
        const std::optional<PageLayout> layout =
            MeasureLayout(browser, html, width, folder.path() / std::to_string(width),
                          ".fame th, .fame td.caller, .place, .recent td.caller", ".caller, .city");
        ASSERT_TRUE(layout) << "chromium gave no measure";
        EXPECT_EQ(layout->width, width);
        EXPECT_LE(layout->scrollWidth, width);
        EXPECT_EQ(layout->problems, std::vector<std::string>{});
        EXPECT_GT(layout->words, 100);
        std::vector<std::string> expected;
        // Headings stand over the columns on a wide screen; on a narrow one each row is a card.
        if (width > 736) {
            expected = {"Rank", "Caller", "City", "Result", "Won", "Lost", "Games", "Date"};
        }
        const std::vector<std::string> names = {
            "Robert \xe2\x86\x90[31mRED\xe2\x86\x90[0m Lee",
            "J\xc3\x84\xc2\xa2rg \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93",
            std::string(39, 'W') + "\xe2\x80\xa6", "(no name)",
            "<script>alert(1)</script> & \"Bob\"\xe2\x80\xa2"};
        for (std::size_t rank = 0; rank < names.size(); ++rank) {
            expected.push_back(std::to_string(rank + 1));
            expected.push_back(names[rank]);
        }
        for (int i = 0; i < 10; ++i)
            expected.push_back(i == 3 ? std::string(39, 'Z') + "\xe2\x80\xa6"
                                      : "Recent " + std::to_string(i));
        EXPECT_EQ(layout->shown, expected);
    }
    // The measure itself catches a page that breaks a word, cuts one short and scrolls sideways.
    const std::optional<PageLayout> bare = MeasureLayout(
        browser,
        "<!DOCTYPE html><html><body><table><tr><td style=\"overflow-wrap:anywhere\">"
        "Surrendered</td><td style=\"white-space:nowrap;overflow:hidden;text-overflow:ellipsis;"
        "max-width:2rem\">Games</td><td style=\"white-space:nowrap\">" +
            std::string(90, 'W') + "</td></tr></table></body></html>",
        390, folder.path() / "bare");
    ASSERT_TRUE(bare);
    EXPECT_GT(bare->scrollWidth, 390);
    std::string problems;
    for (const std::string& problem : bare->problems) problems += problem + "\n";
    EXPECT_NE(problems.find("spans"), std::string::npos) << problems;
    EXPECT_NE(problems.find("cuts \"Games\" short"), std::string::npos) << problems;
    EXPECT_NE(problems.find("the word \"Surrendered\" is broken"), std::string::npos) << problems;
}

}  // namespace
}  // namespace marchfield::test
