// One JSON object on one line, built field by field: names and string
// values are escaped as RFC 8259 requires (quote, backslash, control
// characters), and bytes that are not UTF-8 become U+FFFD, so any input
// gives valid JSON. Our own: two dozen lines for both targets, where a
// library would be one more dependency to build for mingw too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class JsonObjectLine {
public:
    void AddString(std::string_view name, std::string_view value);
    void AddNumber(std::string_view name, uint64_t value);
    // "{...}\n"; the object stays as it is.
    std::string Finish() const;

private:
    void AddName(std::string_view name);
    std::string body_;
};

// The string as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
