// The hall of fame as a page for the board's web site. Every cell keeps its words whole
// (white-space: nowrap); a name too long for its room ends in an ellipsis instead of breaking
// or pushing the page wider than the screen. Below 46rem the hall's rows stack, each a small card.
#include <string>

#include "platform/Cp437.h"
#include "records/Bulletins.h"
#include "records/Endings.h"
#include "records/Ranking.h"

namespace marchfield {

namespace {

// Names and cities are cut here already, so a hostile 200-character name costs the page no more
// than its room: the ellipsis of the style sheet covers what still does not fit.
constexpr std::size_t kNameGlyphs = 40;

// Each byte is looked at once, so the & of an entity written here is never escaped again. The page
// puts outside text between tags only; escaping both kinds of quote keeps the result fit for an
// attribute value too.
std::string HtmlEscaped(const std::string& bytes) {
    std::string html;
    for (const char c : bytes) {
        switch (c) {
            case '&':
                html += "&amp;";
                break;
            case '<':
                html += "&lt;";
                break;
            case '>':
                html += "&gt;";
                break;
            case '"':
                html += "&quot;";
                break;
            case '\'':
                html += "&#39;";
                break;
            default:
                // The cast keeps bytes from 128 up from turning negative where char is signed.
                html += Cp437Glyph(static_cast<unsigned char>(c));
        }
    }
    return html;
}

// Outside text on the page: blanks around it dropped, cut at `glyphs` with an ellipsis, every
// byte its code page glyph and markup escaped.
std::string HtmlText(const std::string& bytes, std::size_t glyphs = std::string::npos) {
    const std::size_t first = bytes.find_first_not_of(" \t");
    // Empty or all blank: returning here means the last non-blank below is sure to be found.
    if (first == std::string::npos) return "";
    // For "  Ann " the first is 2 and the last is 4, so 3 bytes are kept.
    std::string trimmed = bytes.substr(first, bytes.find_last_not_of(" \t") - first + 1);
    if (trimmed.size() <= glyphs) return HtmlEscaped(trimmed);
    // One place is given up to the ellipsis: 41 bytes at a limit of 40 become 39 and the mark.
    // `glyphs` must therefore be at least 1. The cut comes before the escaping, so it counts
    // glyphs rather than markup and can't split an entity such as &amp;.
    trimmed.resize(glyphs - 1);
    return HtmlEscaped(trimmed) + "\xe2\x80\xa6";
}

// A caller of nothing but blanks still gets a visible name in the row; a blank city simply leaves
// its cell empty.
std::string NameOf(const std::string& caller) {
    const std::string name = HtmlText(caller, kNameGlyphs);
    return name.empty() ? "(no name)" : name;
}

// Only exactly 1 takes the singular: 5 gives "5 generals", and 0 would give "0 generals".
std::string Count(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Written into the page itself, with fonts the reader's system already has. The fixed table layout
// takes column widths from the heading row, so a long name can't widen the table and the ellipsis
// rule takes effect. The class names must match those the two table functions write. The
// narrow-screen block has to stay last: its .recent widths have the same weight as the earlier
// ones and win only by coming later.
constexpr const char* kStyle =
    "*{box-sizing:border-box}\n"
    "html{-webkit-text-size-adjust:100%;text-size-adjust:100%}\n"
    "body{margin:0;background:#10141c;color:#e8e4d8;"
    "font:1rem/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}\n"
    "header,main,footer{max-width:64rem;margin:0 auto;padding:0 1rem}\n"
    "header{padding-top:1.5rem;padding-bottom:.5rem;border-bottom:2px solid #f0c040}\n"
    "h1{font-size:1.6rem;line-height:1.2;color:#f0c040;margin:0 0 .4rem}\n"
    // Only a board's name longer than the screen is ever broken, rather than scrolled.
    "h1,footer p{overflow-wrap:break-word}\n"
    "h2{font-size:1.15rem;color:#f8f8f8;margin:1.75rem 0 .5rem}\n"
    "p{margin:0 0 .5rem}\n"
    ".updated,.rule{color:#a8b0c0}\n"
    ".totals{display:flex;flex-wrap:wrap;gap:.75rem;margin:1.25rem 0 0;padding:0;"
    "list-style:none}\n"
    ".totals li{background:#1a2130;border:1px solid #2c3444;border-radius:.4rem;"
    "padding:.5rem .9rem;white-space:nowrap}\n"
    ".totals b{color:#f0c040;font-size:1.25rem;margin-right:.35rem}\n"
    "table{border-collapse:collapse;width:100%;table-layout:fixed}\n"
    "th,td{padding:.4rem .5rem;border-bottom:1px solid #2c3444;text-align:left;"
    "white-space:nowrap;overflow:hidden;text-overflow:ellipsis}\n"
    "th{color:#f8f8f8;font-weight:600;border-bottom-color:#4c5870}\n"
    ".n{text-align:right;font-variant-numeric:tabular-nums}\n"
    ".rank{width:4.25rem}.result{width:8.5rem}.wins,.losses{width:4.25rem}.games{width:5.25rem}"
    ".date{width:7.5rem}.city{width:24%}\n"
    ".caller{font-weight:600}\n"
    ".place{display:inline-block;min-width:1.9rem;padding:0 .3rem;border-radius:1rem;"
    "text-align:center}\n"
    ".p1 .place{background:#f0c040;color:#10141c}\n"
    ".p2 .place{background:#c8ccd4;color:#10141c}\n"
    ".p3 .place{background:#c88850;color:#10141c}\n"
    "tr.won .result{color:#f0c040}\n"
    "tr.lost .result{color:#f07060}\n"
    "tr.surrendered .result{color:#c080d0}\n"
    ".recent .result{width:8.5rem}.recent .date{width:7.5rem}\n"
    "footer{margin-top:2rem;padding-top:.75rem;padding-bottom:1.5rem;"
    "border-top:1px solid #2c3444;color:#8890a0;font-size:.9rem}\n"
    "@media (max-width:46rem){\n"
    ".fame thead{display:none}\n"
    ".fame,.fame tbody{display:block}\n"
    ".fame tr{display:flex;flex-wrap:wrap;align-items:baseline;position:relative;"
    "padding:.5rem 0 .5rem 2.75rem;border-bottom:1px solid #2c3444}\n"
    ".fame td{display:block;border:0;padding:0;width:auto}\n"
    ".fame td.rank{position:absolute;left:0;top:.5rem}\n"
    ".fame td.caller,.fame td.city{flex:1 1 100%;min-width:0}\n"
    ".fame td.city{color:#a8b0c0}\n"
    ".fame td.result,.fame td.n,.fame td.date{flex:none;margin-right:.9rem}\n"
    ".fame td.n{text-align:left}\n"
    ".fame td.n::before{content:attr(data-label) \" \";color:#a8b0c0}\n"
    ".recent{font-size:.9rem}\n"
    ".recent th,.recent td{padding:.35rem .3rem}\n"
    ".recent .result{width:7.25rem}.recent .date{width:6.75rem}\n"
    "}\n";

// The whole hall of fame table. On a narrow screen the style sheet hides the heading row, so the
// three number cells carry their heading in data-label, which the style sheet prints before the
// number. The other cells have no such label and stand there without a heading.
std::string FameTable(const BulletinPage& page) {
    std::string html =
        "<table class=\"fame\">\n<thead><tr><th class=\"rank n\">Rank</th>"
        "<th class=\"caller\">Caller</th><th class=\"city\">" +
        HtmlText(page.placeHeading, kNameGlyphs) +
        "</th>"
        "<th class=\"result\">Result</th><th class=\"wins n\">Won</th><th class=\"losses "
        "n\">Lost</th>"
        "<th class=\"games n\">Games</th><th class=\"date\">Date</th></tr></thead>\n<tbody>\n";
    // Rank is simply the place in `entries`, which must arrive already sorted; equal results still
    // get successive ranks.
    for (std::size_t i = 0; i < page.entries.size(); ++i) {
        const FameEntry& entry = page.entries[i];
        // The first three rows get p1, p2 or p3 for their coloured badge, and later rows get
        // nothing. The leading blank separates it from the outcome word.
        const std::string place = i < 3 ? " p" + std::to_string(i + 1) : "";
        // The outcome word doubles as the row's class: a lost war in second place gives "lost p2",
        // which colours both the result and the badge. Changing the words "won", "lost" or
        // "surrendered" in the endings table would lose the colour here.
        html += "<tr class=\"" + std::string(WordsOf(entry.best.ending).outcome) + place +
                "\"><td class=\"rank n\"><span class=\"place\">" + std::to_string(i + 1) +
                "</span></td><td class=\"caller\">" + NameOf(entry.caller) +
                "</td><td class=\"city\">" + HtmlText(entry.city, kNameGlyphs) +
                "</td><td class=\"result\">" + WordsOf(entry.best.ending).result +
                "</td><td class=\"wins n\" data-label=\"Won\">" +
                std::to_string(entry.best.battlesWon) +
                "</td><td class=\"losses n\" data-label=\"Lost\">" +
                std::to_string(entry.best.battlesLost) +
                "</td><td class=\"games n\" data-label=\"Games\">" +
                std::to_string(entry.campaigns) + "</td><td class=\"date\">" +
                HtmlText(entry.date) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

// Brings its own heading, so a caller that leaves the table out leaves no heading behind. Rows
// keep the order of `recent`. They stay table rows on a narrow screen too, with smaller columns,
// so the cells need no data-label.
std::string RecentTable(const BulletinPage& page) {
    std::string html =
        "<h2>The latest campaigns</h2>\n<table class=\"recent\">\n<thead><tr>"
        "<th class=\"caller\">Caller</th><th class=\"result\">Result</th>"
        "<th class=\"date\">Date</th></tr></thead>\n<tbody>\n";
    for (const RecentCampaign& campaign : page.recent) {
        html += "<tr class=\"" + std::string(WordsOf(campaign.outcome.ending).outcome) +
                "\"><td class=\"caller\">" + NameOf(campaign.caller) +
                "</td><td class=\"result\">" + WordsOf(campaign.outcome.ending).result +
                "</td><td class=\"date\">" + HtmlText(campaign.date) + "</td></tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

}  // namespace

// Builds the page from top to bottom in one string: head with the style sheet, title and time,
// totals, the hall of fame, the latest campaigns, footer. Values from `page` that are text go
// through HtmlText or NameOf on the way in; numbers and the fixed wordings go in as they are.
std::string HtmlBulletin(const BulletinPage& page) {
    // Already escaped, and used in the title, the heading and the footer. Passing it through
    // HtmlText again would show an & as "&amp;". It is not shortened: the style sheet lets a long
    // one wrap.
    const std::string board = HtmlText(page.boardName);
    const std::string title =
        (board.empty() ? "" : board + " \xe2\x80\x94 ") + "Marchfield Hall of Fame";
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        title + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>" +
        title + "</h1>\n<p class=\"updated\">Updated " + HtmlText(page.asOf) +
        "</p>\n</header>\n<main>\n";
    // Where the totals are not known the list is left out whole, because a printed number would be
    // read as a real count.
    if (page.withTotals) {
        html += "<ul class=\"totals\"><li><b>" + std::to_string(page.totals.campaigns) + "</b> " +
                (page.totals.campaigns == 1 ? "campaign finished" : "campaigns finished") +
                "</li><li><b>" + std::to_string(page.totals.warsWon) + "</b> " +
                (page.totals.warsWon == 1 ? "war won" : "wars won") + "</li></ul>\n";
    }
    // The heading counts the rows really shown, not the number asked for: none gives "The best
    // generals", one "The best general", five "The best 5 generals".
    const std::size_t shown = page.entries.size();
    html += "<h2>The best " +
            (shown < 2 ? std::string(shown == 1 ? "general" : "generals")
                       : Count(static_cast<std::int64_t>(shown), "general", "generals")) +
            "</h2>\n<p class=\"rule\">" + std::string(kRankingRule) + "</p>\n";
    // An empty hall gets a sentence in place of a table with headings only.
    html += shown == 0 ? "<p>No campaign has been finished yet.</p>\n" : FameTable(page);
    if (!page.recent.empty()) html += RecentTable(page);
    html += "</main>\n<footer>\n<p>Marchfield " + HtmlText(page.version) +
            " \xc2\xb7 a campaign of fourteen battles, played on " +
            (board.empty() ? std::string("this board") : board) +
            "</p>\n</footer>\n</body>\n</html>\n";
    return html;
}

}  // namespace marchfield
