// The JSON lines of `lumidex search --json`: any bytes give valid JSON,
// escaped as RFC 8259 asks and nothing more.
#include <gtest/gtest.h>

#include <string>

#include "app/common/json_writer.h"

namespace {

TEST(JsonWriter, StringsAreEscapedAsTheGrammarRequires) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"", "\"\""},
        {"C:\\Windows", "\"C:\\\\Windows\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\nb\tc\rd\be\ff", "\"a\\nb\\tc\\rd\\be\\ff\""},
        {std::string("nul\0here", 8), "\"nul\\u0000here\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"/ stays", "\"/ stays\""},
        {"李明 稻香.mp3", "\"李明 稻香.mp3\""},          // UTF-8 passes as it is
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},   // beyond the BMP too
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"a\xFF" "b", "\"a\\ufffdb\""},                 // never a lead byte
        {"\xC3", "\"\\ufffd\""},                        // cut off at the end
        {"\xC0\xAF", "\"\\ufffd\\ufffd\""},             // overlong "/"
        {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate half
        {"\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // past U+10FFFF
        {"\xE4\xB8" "x", "\"\\ufffd\\ufffdx\""},        // a sequence broken inside
    };
    for (const Case& c : cases) EXPECT_EQ(JsonString(c.text), c.json) << c.json;
}

TEST(JsonWriter, AnObjectIsOneLineOfFieldsInOrder) {
    JsonObjectLine line;
    EXPECT_EQ(line.Finish(), "{}\n");
    line.AddString("path", "C:\\a\"b");
    line.AddString("kind", "file");
    line.AddNumber("size", 18446744073709551615ull);
    EXPECT_EQ(line.Finish(), "{\"path\":\"C:\\\\a\\\"b\",\"kind\":\"file\",\"size\":18446744073709551615}\n");
}

}  // namespace
