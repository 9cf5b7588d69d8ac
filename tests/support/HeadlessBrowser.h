// A web page laid out by a real browser: headless chromium renders a copy of the page at a given
// width (in a frame of that width, so the page's own media queries see it) and a measuring
// script beside the copy reports every word broken over two lines and every box wider than the
// window. The page under test is never changed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace marchfield::test {

// The installed chromium, or empty when there is none.
std::string FindChromium();

struct PageLayout {
    int width = 0;        // the frame's inner width as the page saw it
    int words = 0;        // the words measured (those shown)
    int scrollWidth = 0;  // the page's own width; no wider than `width` when nothing scrolls
    std::vector<std::string> problems;  // a broken word, a box past the window's edge, a cut text
    std::vector<std::string> shown;     // the text of each `select` element that is shown
};

// Renders `html` `width` CSS pixels wide, with the measuring files in `folder`; `select` is a CSS
// selector whose shown elements' texts come back in `shown`; an element that cuts its text short
// with an ellipsis is a problem unless it matches the selector `mayClip` (a name's cell, say).
// nullopt when chromium gave no answer.
std::optional<PageLayout> MeasureLayout(const std::string& chromium, const std::string& html,
                                        int width, const std::filesystem::path& folder,
                                        const std::string& select = "",
                                        const std::string& mayClip = "");

}  // namespace marchfield::test
