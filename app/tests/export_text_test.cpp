// The ANSI texts of exported rows: code page 936 bytes, "?" for what it
// cannot hold (never a look-alike), and the 259-byte limit.
#include <gtest/gtest.h>

#include <string>

#include "app/common/export_text.h"
#include "platform/ansi_text.h"

namespace {

TEST(AnsiText, CodePage936BytesAndQuestionMarksForTheRest) {
    struct Case {
        std::u16string text;
        std::string ansi;
    };
    const Case cases[] = {
        {u"", ""},
        {u"C:\\Music\\song.mp3", "C:\\Music\\song.mp3"},
        {u"\u6587\u6863", "\xce\xc4\xb5\xb5"},        // 文档
        {u"\u00b7\u2014\u00e9", "\xa1\xa4\xa1\xaa\xa8\xa6"},  // ·—é: in the table
        {u"\u20ac", "\x80"},                           // the euro sign, as Windows maps it
        {u"\ud55c\uad6d\uc5b4.txt", "???.txt"},        // Korean: not in code page 936
        {u"\U0001F600", "??"},                         // one "?" per half of the pair
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a?b"},  // a lone half
        {u"\uff41\u2215x", "\xa3\xe1\xa8\x4dx"},        // fullwidth a, division slash: their own bytes
        {u"\u0151", "?"},                              // ő: no best fit to "o"
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToAnsi(c.text), c.ansi);
}

TEST(ExportText, AtMost259BytesOrEmpty) {
    struct Case {
        std::u16string text;
        size_t bytes;  // 0: stored empty
    };
    const Case cases[] = {
        {std::u16string(259, u'a'), 259},
        {std::u16string(260, u'a'), 0},
        {std::u16string(129, u'\u6587') + u"a", 259},  // 258 + 1
        {std::u16string(130, u'\u6587'), 0},           // 260
        {std::u16string(130, u'\ud55c'), 130},          // "?" is one byte each
    };
    for (const Case& c : cases) {
        const std::string text = ExportText(c.text);
        EXPECT_EQ(text.size(), c.bytes) << c.text.size() << " units";
    }
}

}  // namespace
