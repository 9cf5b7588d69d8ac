/*
 * Measures how an HTML page lays out by wrapping it in a second page and running chromium on that
 * from a shell. The wrapper holds the page in an iframe's srcdoc beside a script which, on load,
 * writes its findings as prefixed lines into the element "result". Chromium prints the finished
 * document, and MeasureLayout cuts that element's text out and sorts the lines into a PageLayout.
 * Text therefore crosses three syntaxes, shell, attribute and serialised HTML, each with its own
 * small helper.
 */
#include "support/HeadlessBrowser.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace marchfield::test {

namespace {

// Inside single quotes the shell treats nothing as special but the closing quote, so each quote in
// the word closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// In a double-quoted attribute only these two characters need escaping; < may stay. Escaping &
// keeps the page's own entities whole: &lt; is written as &amp;lt;, which the parser turns back
// into &lt; before the frame reads it as HTML.
std::string AttributeEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&') {
            escaped += "&amp;";
        } else if (c == '"') {
            escaped += "&quot;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string TextUnescaped(std::string text) {
    // The ampersand comes last on purpose. &amp;lt; stands for the text &lt; and ends as that;
    // with &amp; replaced first it would go on to become a bare <.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities) {
        for (std::size_t at; (at = text.find(entity)) != std::string::npos;) {
            text.replace(at, std::string(entity).size(), plain);
        }
    }
    return text;
}

// Runs in the measuring page once the frame has loaded; one finding a line.
constexpr const char* kMeasure = R"(
window.addEventListener('load', () => {
  const frame = document.getElementById('page');
  const win = frame.contentWindow, doc = frame.contentDocument;
  const out = [];
  const width = win.innerWidth;
  const mayClip = document.getElementById('mayClip').textContent;
  out.push('width ' + width);
  out.push('scroll ' + doc.documentElement.scrollWidth);
  for (const element of doc.body.querySelectorAll('*')) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const clipped = element.scrollWidth > element.clientWidth + 1 &&
                    getComputedStyle(element).textOverflow === 'ellipsis';
    if (clipped && !(mayClip && element.matches(mayClip))) {
      out.push('problem: <' + element.tagName.toLowerCase() + ' class="' + element.className +
               '"> cuts "' + element.textContent.trim() + '" short');
    }
    if (box.left < -0.5 || box.right > width + 0.5) {
      out.push('problem: <' + element.tagName.toLowerCase() + ' class="' + element.className +
               '"> spans ' + Math.round(box.left) + '..' + Math.round(box.right));
    }
  }
  let words = 0;
  const walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    const pattern = /\S+/g;
    for (let match; (match = pattern.exec(node.data));) {
      const range = doc.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      const boxes = [...range.getClientRects()].filter(box => box.width > 0);
      if (boxes.length === 0) continue;
      ++words;
      if (new Set(boxes.map(box => Math.round(box.top))).size > 1) {
        out.push('problem: the word "' + match[0] + '" is broken over ' + boxes.length + ' lines');
      }
    }
  }
  out.push('words ' + words);
  const select = document.getElementById('select').textContent;
  if (select) {
    for (const element of doc.querySelectorAll(select)) {
      const box = element.getBoundingClientRect();
      if (box.width > 0 && box.height > 0) out.push('shown: ' + element.textContent.replace(/\s+/g, ' ').trim());
    }
  }
  document.getElementById('result').textContent = out.join('\n');
});
)";

}  // namespace

// Takes the first path this process may execute; a chromium installed elsewhere on PATH is not
// looked for.
std::string FindChromium() {
    for (const char* name : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (::access(name, X_OK) == 0) return name;
    }
    return "";
}

std::optional<PageLayout> MeasureLayout(const std::string& chromium, const std::string& html,
                                        int width, const std::filesystem::path& folder,
                                        const std::string& select, const std::string& mayClip) {
    std::filesystem::create_directories(folder / "profile");
    const std::filesystem::path host = folder / "measure.html";
    {
        // The enclosing block matters: its end closes the stream and so flushes the page to disk
        // before chromium opens it.
        std::ofstream file(host, std::ios::binary | std::ios::trunc);
        // A frame as tall as any page here, so no scroll bar takes from its width.
        file << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                "<style>body{margin:0}iframe{border:0;display:block}</style></head><body>\n"
             << "<iframe id=\"page\" width=\"" << width << "\" height=\"12000\" srcdoc=\""
             << AttributeEscaped(html) << "\"></iframe>\n<pre id=\"select\">" << select
             << "</pre>\n<pre id=\"mayClip\">" << mayClip
             << "</pre>\n<pre id=\"result\">not measured</pre>\n<script>" << kMeasure
             << "</script>\n</body></html>\n";
    }
    // The window size is not the width under test, which the iframe sets. Chromium refuses to run
    // as root with its sandbox on, hence the extra switch for user 0. Its messages on standard
    // error are dropped, so the pipe carries the document alone.
    const std::string command =
        ShellWord(chromium) + " --headless --disable-gpu --disable-quic --no-first-run" +
        " --disable-background-networking --disable-component-update --disable-sync" +
        " --hide-scrollbars --window-size=1400,1000" +
        " --user-data-dir=" + ShellWord((folder / "profile").string()) +
        (::geteuid() == 0 ? " --no-sandbox" : "") + " --dump-dom " +
        ShellWord("file://" + host.string()) + " 2>/dev/null";
    // Stays empty when popen fails; the search below then finds nothing and the answer is nullopt.
    std::string dom;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) dom.append(buffer, n);
        ::pclose(pipe);
    }
    // This text cannot match inside the copied page, because quotes in the srcdoc attribute are
    // serialised as &quot;. In the same way a < in the result is printed as &lt;, so the first
    // closing tag after it is the element's own.
    const std::string open = "<pre id=\"result\">";
    const std::size_t from = dom.find(open);
    const std::size_t to = dom.find("</pre>", from);
    if (from == std::string::npos || to == std::string::npos) return std::nullopt;
    PageLayout layout;
    std::istringstream lines(
        TextUnescaped(dom.substr(from + open.size(), to - from - open.size())));
    // The script fills the result in one step at its end, with the width first, so a width line
    // proves that the measuring ran through. If it did not, the element still reads "not
    // measured", which matches no prefix and leaves this false.
    bool measured = false;
    for (std::string line; std::getline(lines, line);) {
        // Each number passed to substr is the length of the prefix just tested: "width 320" gives
        // 320.
        if (line.starts_with("width ")) {
            layout.width = std::stoi(line.substr(6));
            measured = true;
        } else if (line.starts_with("scroll ")) {
            layout.scrollWidth = std::stoi(line.substr(7));
        } else if (line.starts_with("words ")) {
            layout.words = std::stoi(line.substr(6));
        } else if (line.starts_with("problem: ")) {
            layout.problems.push_back(line.substr(9));
        } else if (line.starts_with("shown: ")) {
            layout.shown.push_back(line.substr(7));
        }
    }
    if (!measured) return std::nullopt;
    return layout;
}

}  // namespace marchfield::test
