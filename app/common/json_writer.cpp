/*
 * Builds a JSON object as text: JsonObjectLine gathers its fields in body_, and JsonString escapes
 * names and string values alike. For a byte that has no escape, JsonString asks
 * Utf8SequenceLength, then copies the sequence whole or replaces that single byte. Braces and
 * newline are added only in the string Finish returns, so fields can still be added after it.
 */
#include "app/common/json_writer.h"

#include <cstdio>

namespace {

// Bytes in a well-formed UTF-8 sequence starting at text[i] (no overlong
// forms, no surrogates, at most U+10FFFF); 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowing the second byte is enough: E0 80 would start an overlong form, ED A0 is the
        // first surrogate, U+D800, and F4 90 is already U+110000.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    // Comes before the reads below, which index text without a bounds check.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\b': out += "\\b"; ++i; continue;
            case '\f': out += "\\f"; ++i; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            out += "\\ufffd";
            // Skipping one byte keeps a valid character behind a broken sequence: E2 82 41 gives
            // two U+FFFD, then A.
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out + "\"";
}

void JsonObjectLine::AddName(std::string_view name) {
    if (!body_.empty()) body_ += ',';
    body_ += JsonString(name);
    body_ += ':';
}

void JsonObjectLine::AddString(std::string_view name, std::string_view value) {
    AddName(name);
    body_ += JsonString(value);
}

void JsonObjectLine::AddNumber(std::string_view name, uint64_t value) {
    AddName(name);
    body_ += std::to_string(value);
}

std::string JsonObjectLine::Finish() const { return "{" + body_ + "}\n"; }
