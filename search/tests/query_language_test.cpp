#include "search/query_language.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace {

// The parse written back as text: groups separated by " AND ", alternatives
// by " OR ", a negation as NOT, a path term as PATH(...).
std::string Describe(const QueryLine& q) {
    if (!q.error.empty()) return "error: " + q.error;
    if (q.isRegex) return "REGEX(" + Utf16ToUtf8(q.regex) + ")";
    std::string out;
    for (size_t g = 0; g < q.groups.size(); ++g) {
        if (g) out += " AND ";
        for (size_t a = 0; a < q.groups[g].alternatives.size(); ++a) {
            const QueryTerm& t = q.groups[g].alternatives[a];
            if (a) out += " OR ";
            if (t.negated) out += "NOT ";
            out += t.matchesPath ? "PATH(" + Utf16ToUtf8(t.text) + ")" : "[" + Utf16ToUtf8(t.text) + "]";
        }
    }
    return out;
}

struct LineCase {
    const char16_t* line;
    bool usesOperators;
    const char* parse;
};

TEST(QueryLanguage, ParsesEachOperatorAsTheTableSays) {
    const LineCase cases[] = {
        // Plain lines: words at spaces, no operator.
        {u"report", false, "[report]"},
        {u"  foo   bar ", false, "[foo] AND [bar]"},
        {u"a!b *x? ", false, "[a!b] AND [*x?]"},  // ! inside a word is a unit
        {u"", false, ""},
        // Either word, tighter than the space.
        {u"a|b", true, "[a] OR [b]"},
        {u"foo a|b", true, "[foo] AND [a] OR [b]"},
        {u"a||b |c", true, "[a] OR [b] AND [c]"},  // empty alternatives are dropped
        // Quotes.
        {u"\"two words\"", true, "[two words]"},
        {u"\"a|b\" \"!x\"", true, "[a|b] AND [!x]"},
        {u"pre\"fix post\"fix", true, "[prefix postfix]"},
        {u"\"unclosed quote", true, "[unclosed quote]"},
        {u"\"\" x", true, "[x]"},
        // Negation.
        {u"!tmp", true, "NOT [tmp]"},
        {u"report !draft", true, "[report] AND NOT [draft]"},
        {u"!a|!b", true, "NOT [a] OR NOT [b]"},
        {u"!!x", true, "NOT [!x]"},
        {u"!\"a b\"", true, "NOT [a b]"},
        // Paths.
        {u"system32\\drivers", true, "PATH(system32\\drivers)"},
        {u"\\users\\ *", true, "PATH(\\users\\) AND [*]"},
        {u"a|x\\y", true, "[a] OR PATH(x\\y)"},
        // Regular expressions.
        {u"regex:^a.*b$", true, "REGEX(^a.*b$)"},
        {u"  regex:(x|y) z", true, "REGEX((x|y) z)"},
        {u"xregex:a", false, "[xregex:a]"},
        // Lines that cannot be searched.
        {u"!", true, "error: \"!\" needs a word after it"},
        {u"a !", true, "error: \"!\" needs a word after it"},
        {u"!|a", true, "error: \"!\" needs a word after it"},
        {u"|", true, "error: nothing to search for"},
        {u"regex:", true, "error: regex: needs an expression after it"},
    };
    for (const LineCase& c : cases) {
        const QueryLine q = ParseQueryLine(c.line);
        EXPECT_EQ(q.usesOperators, c.usesOperators) << Utf16ToUtf8(c.line);
        EXPECT_EQ(UsesQueryOperators(c.line), c.usesOperators) << Utf16ToUtf8(c.line);
        EXPECT_EQ(Describe(q), c.parse) << Utf16ToUtf8(c.line);
    }
}

}  // namespace
