// JSON for the records' printouts, written by hand: a handful of flat objects needs no library.
// Outside text is bytes in the drop files' code page: it comes out as valid UTF-8 whatever it
// holds, its control bytes, quotes and backslashes escaped, and <, > and & escaped as well, so
// the text can stand inside a web page's script unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marchfield {

// A JSON string of code page 437 bytes: every byte from 128 up its glyph in UTF-8.
std::string JsonBytes(std::string_view bytes);

// One object's members, in the order given: {"name": value, ...}.
class JsonObject {
  public:
    JsonObject& Text(std::string_view name, std::string_view bytes);
    JsonObject& Number(std::string_view name, std::int64_t value);
    JsonObject& Boolean(std::string_view name, bool value);
    JsonObject& Null(std::string_view name);
    std::string Done() const { return text_ + "}"; }

  private:
    JsonObject& Member(std::string_view name, const std::string& value);
    std::string text_ = "{";
};

}  // namespace marchfield
