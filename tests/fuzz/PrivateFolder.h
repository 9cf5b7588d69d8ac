// For fuzz targets whose door reads and writes files in the current folder: a private folder is
// made the current one for the run (and removed at its end). The corpus folders and files named
// on the command line, and where crashes are saved, are made absolute first so that they still
// mean the folder the fuzzer was started in.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace marchfield::test {

inline void EnterPrivateFolder(int* argc, char*** argv, const std::string& name) {
    const std::filesystem::path started = std::filesystem::current_path();
    static std::vector<std::string> texts;
    bool artifactPrefix = false;
    for (int i = 0; i < *argc; ++i) {
        std::string arg = (*argv)[i];
        if (arg.starts_with("-artifact_prefix=")) artifactPrefix = true;
        if (i > 0 && !arg.starts_with("-")) arg = std::filesystem::absolute(arg).string();
        texts.push_back(arg);
    }
    if (!artifactPrefix) texts.push_back("-artifact_prefix=" + (started / "").string());
    static std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    *argc = static_cast<int>(texts.size());
    *argv = pointers.data();

    const auto folder = std::filesystem::temp_directory_path() /
                        ("marchfield-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);
    static const std::filesystem::path made = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(made, ignored);
    });
}

}  // namespace marchfield::test
