// The bulletins against the files checked in under golden/, with names a hostile caller could
// give; the web page rendered by a real browser and its table read back from the DOM. To write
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
#include "records/RecordsSupport.h"
#include "support/DropFileFolder.h"
#include "support/Golden.h"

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
// markup.
BulletinPage HostilePage() {
    BulletinPage page;
    page.boardName = "Pinewood \x1b[2JHollow <BBS>";
    page.asOf = "2026-05-01 12:00";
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

// The page as a browser shows it: its title and its table's rows, read back from the rendered
// document.
TEST(BulletinsBrowserTest, ThePageRendersItsTableInARealBrowser) {
    std::string browser;
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(name, X_OK) == 0) browser = name;
    }
    if (browser.empty()) GTEST_SKIP() << "no chromium (scripts/install-test-deps.sh installs it)";
    CurrentFolder folder;
    WriteFile("page.html", HtmlBulletin(HostilePage()));
    std::filesystem::create_directory("profile");
    const std::string page = (folder.path() / "page.html").string();
    const std::string command =
        Quoted(browser) + " --headless --disable-gpu --disable-quic --no-first-run" +
        " --disable-background-networking --disable-component-update --disable-sync" +
        " --user-data-dir=" + Quoted((folder.path() / "profile").string()) +
        (::geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom " + Quoted("file://" + page) +
        " 2>/dev/null";
    std::string dom;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
        ::pclose(pipe);
    }
    ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<title>Pinewood \xe2\x86\x90[2JHollow &lt;BBS&gt; \xe2\x80\x94 Marchfield "
                       "Hall of Fame</title>"),
              std::string::npos)
        << dom;
    // No script came to life: the hostile name stays text.
    EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
    std::vector<std::string> callers;
    const std::regex cell("<td class=\"caller\">([^<]*)</td>");
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), cell); it != std::sregex_iterator();
         ++it) {
        callers.push_back((*it)[1]);
    }
    EXPECT_EQ(callers, (std::vector<std::string>{
                           "Robert \xe2\x86\x90[31mRED\xe2\x86\x90[0m Lee",
                           "J\xc3\x84\xc2\xa2rg \xe2\x96\x91\xe2\x96\x92\xe2\x96\x93",
                           std::string(200, 'W'),
                           "(no name)",
                           "&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"Bob\"\xe2\x80\xa2",
                       }));
    const std::regex rank("<tr class=\"(won|lost|surrendered)\"><td class=\"n\">([0-9]+)</td>");
    std::string ranks;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), rank); it != std::sregex_iterator();
         ++it) {
        ranks += (*it)[2].str() + (*it)[1].str() + " ";
    }
    EXPECT_EQ(ranks, "1won 2won 3lost 4surrendered 5surrendered ");
}

}  // namespace
}  // namespace marchfield::test
