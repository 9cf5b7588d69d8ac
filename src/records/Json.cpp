/*
 * Builds JSON text by appending to one string. JsonBytes quotes and escapes outside bytes; the
 * typed methods of JsonObject turn a value into JSON and hand it to Member, which adds the name
 * and separator and returns the object for chaining.
 */
#include "records/Json.h"

#include "platform/Cp437.h"

namespace marchfield {

std::string JsonBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string json = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7f || byte == '<' || byte == '>' || byte == '&') {
            json += "\\u00";
            json += kHex[byte >> 4];
            json += kHex[byte & 0xf];
        } else if (byte < 0x80) {
            json += c;
        } else {
            json += Cp437Glyph(byte);
        }
    }
    return json + "\"";
}

JsonObject& JsonObject::Member(std::string_view name, const std::string& value) {
    // More than the opening brace means a member came before. `value` must be finished JSON, since
    // it goes in unescaped.
    if (text_.size() > 1) text_ += ", ";
    text_ += JsonBytes(name) + ": " + value;
    return *this;
}

JsonObject& JsonObject::Text(std::string_view name, std::string_view bytes) {
    return Member(name, JsonBytes(bytes));
}

JsonObject& JsonObject::Number(std::string_view name, std::int64_t value) {
    return Member(name, std::to_string(value));
}

JsonObject& JsonObject::Boolean(std::string_view name, bool value) {
    return Member(name, value ? "true" : "false");
}

JsonObject& JsonObject::Null(std::string_view name) {
    return Member(name, "null");
}

}  // namespace marchfield
