// marchfield --backup=FILE: the store copied whole into a new file while doors go on running.
#pragma once

#include <cstdio>
#include <string>

namespace marchfield {

// 0 once the copy is written; 66 without a store, 73 when `target` is there already, 75 when the
// store stayed busy past the time-out, 74 for any other failure (said in one line on `err`).
int BackUpStore(const std::string& storePath, const std::string& target, std::FILE* err);

}  // namespace marchfield
