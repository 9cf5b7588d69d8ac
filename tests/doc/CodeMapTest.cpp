// The README's code map and doc/CONVENTIONS.md name the tree's files and folders: every one they
// name is there, so a file moved or renamed without its map fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace marchfield::test {
namespace {

namespace fs = std::filesystem;

const fs::path kRoot = MARCHFIELD_SOURCE_DIR;

std::string Source(const std::string& name) {
    std::ifstream in(kRoot / name);
    EXPECT_TRUE(in) << name << " cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A name in backquotes that is a file or a folder of the tree: `Store.*` (any extension),
// `Door.h`, `src/platform/`, `seat/Seats.h`, `.ci/run`. Options, commands and identifiers are not,
// nor a bare folder name (`refused/`), which may be one the door makes at run time.
bool NamesAPath(const std::string& name) {
    static const std::regex path(R"(^[A-Za-z0-9_.][A-Za-z0-9_./+-]*(\.\*)?$)");
    if (!std::regex_match(name, path)) return false;
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos && slash + 1 == name.size()) return false;
    return slash != std::string::npos || name.ends_with(".*") ||
           std::regex_search(name, std::regex(R"(\.(cpp|h|md|sh|txt|cmake|in)$)"));
}

// Whether `entry` is what `name`'s last part names: the folder, the file, or for `Stem.*` a file
// of that stem.
bool Matches(const fs::directory_entry& entry, const std::string& last, bool folder) {
    const std::string file = entry.path().filename().string();
    if (folder) return entry.is_directory() && file == last;
    if (last.ends_with(".*")) {
        const std::string stem = last.substr(0, last.size() - 1);
        return entry.is_regular_file() && file.starts_with(stem) && file.size() > stem.size();
    }
    return entry.is_regular_file() && file == last;
}

// Whether the tree holds `name` at `base` exactly (`deep`: anywhere under it).
bool Holds(const fs::path& base, const std::string& name, bool deep) {
    const bool folder = name.ends_with("/");
    const std::string trimmed = folder ? name.substr(0, name.size() - 1) : name;
    const fs::path relative(trimmed);
    const fs::path parent = base / relative.parent_path();
    const std::string last = relative.filename().string();
    if (!fs::is_directory(parent)) return false;
    const auto matches = [&](const fs::directory_entry& entry) {
        return Matches(entry, last, folder);
    };
    if (deep) {
        for (const auto& entry : fs::recursive_directory_iterator(parent)) {
            if (matches(entry)) return true;
        }
        return false;
    }
    for (const auto& entry : fs::directory_iterator(parent)) {
        if (matches(entry)) return true;
    }
    return false;
}

// A name with a folder in it is taken from the top of the tree, from src/ or from the paragraph's
// own folder; a bare name is looked for anywhere under the paragraph's folder.
bool Found(const std::string& name, const fs::path& context) {
    if (name.find('/') != std::string::npos && name.find('/') + 1 != name.size()) {
        return Holds(kRoot, name, false) || Holds(kRoot / "src", name, false) ||
               Holds(context, name, false);
    }
    return Holds(context, name, true);
}

std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> paragraphs;
    std::istringstream lines(text);
    std::string paragraph;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("- ", 0) == 0 || line.empty()) {
            if (!paragraph.empty()) paragraphs.push_back(paragraph);
            paragraph.clear();
        }
        paragraph += line + "\n";
    }
    if (!paragraph.empty()) paragraphs.push_back(paragraph);
    return paragraphs;
}

// A `src/...` or `tests/...` name sets the folder the names after it are sought from.
std::optional<fs::path> FolderNamed(const std::string& name) {
    if (!NamesAPath(name) || (name.rfind("src/", 0) != 0 && name.rfind("tests/", 0) != 0)) {
        return std::nullopt;
    }
    const fs::path path = kRoot / name;
    return name.ends_with("/") ? path : path.parent_path();
}

// Every path-like name in `text`. A bare name is sought from the folder its paragraph begins with
// (`src/linux/`: ... `LinuxPlatform.*`) or from the last one named before it (`tests/fuzz/`: ...
// `run.sh`); the top of the tree where the paragraph names none.
int CheckNames(const std::string& text) {
    static const std::regex quoted("`([^`\n]+)`");
    int checked = 0;
    for (const std::string& paragraph : Paragraphs(text)) {
        std::optional<fs::path> first;
        fs::path last = kRoot;
        for (auto it = std::sregex_iterator(paragraph.begin(), paragraph.end(), quoted);
             it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1];
            if (!NamesAPath(name)) continue;
            const bool found = Found(name, first.value_or(kRoot)) || Found(name, last);
            EXPECT_TRUE(found) << "`" << name << "` is not in the tree";
            ++checked;
            if (const auto folder = FolderNamed(name)) {
                if (!first) first = folder;
                last = *folder;
            }
        }
    }
    return checked;
}

TEST(CodeMapTest, EveryPathTheReadmesCodeMapNamesIsInTheTree) {
    const std::string readme = Source("README.md");
    const std::size_t start = readme.find("## Code map");
    ASSERT_NE(start, std::string::npos);
    const std::size_t end = readme.find("\n## ", start + 1);
    EXPECT_GE(CheckNames(readme.substr(start, end - start)), 60);
}

TEST(CodeMapTest, EveryPathTheConventionsNameIsInTheTree) {
    EXPECT_GE(CheckNames(Source("doc/CONVENTIONS.md")), 10);
}

// The checker itself: a name that is not there is caught, wherever it is sought from.
TEST(CodeMapTest, ANameThatIsNotInTheTreeIsCaught) {
    EXPECT_FALSE(Found("src/door/NoSuchFile.cpp", kRoot));
    EXPECT_FALSE(Found("NoSuchFile.*", kRoot / "src"));
    EXPECT_FALSE(Found("src/nosuchfolder/", kRoot));
    EXPECT_TRUE(Found("CommandLine.*", kRoot / "src"));
    EXPECT_TRUE(Found("src/linux/line/", kRoot));
}

}  // namespace
}  // namespace marchfield::test
