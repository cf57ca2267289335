// A regular expression over whole names (name and extension), for the
// query line's "regex:" form. RE2 runs in time linear in the name for any
// expression, so a hostile or careless pattern can never stall a
// keystroke; a backtracking engine (std::regex, PCRE) can.
//
// RE2 reads UTF-8, names are UTF-16: a name is converted before it is
// matched. A lone surrogate half reads as U+FFFD, so "." still matches it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

class NameRegex {
public:
    NameRegex();
    ~NameRegex();
    NameRegex(NameRegex&&) noexcept;
    NameRegex& operator=(NameRegex&&) noexcept;

    // Compiles pattern; on failure returns false and error() says why in
    // RE2's words. With caseSensitive false, letters match without regard
    // to case (Unicode simple folding, as RE2 does it).
    bool Compile(std::u16string_view pattern, bool caseSensitive);
    bool ok() const { return regex_ != nullptr; }
    const std::string& error() const { return error_; }

    // Whether the expression matches somewhere in the name (unanchored, as
    // a word matches anywhere; ^ and $ anchor to the name's ends).
    bool Matches(std::u16string_view name) const;
    bool MatchesUtf8(std::string_view name) const;

private:
    std::unique_ptr<re2::RE2> regex_;
    std::string error_;
};
