#include "search/name_regex.h"

#include <re2/re2.h>

#include "platform/text_encoding.h"

NameRegex::NameRegex() = default;
NameRegex::~NameRegex() = default;
NameRegex::NameRegex(NameRegex&&) noexcept = default;
NameRegex& NameRegex::operator=(NameRegex&&) noexcept = default;

bool NameRegex::Compile(std::u16string_view pattern, bool caseSensitive) {
    regex_.reset();
    error_.clear();
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(caseSensitive);
    // RE2 prints every bad pattern to stderr by default; the caller shows
    // error() where the user typed it instead.
    options.set_log_errors(false);
    // A bound on the compiled program, so that a pattern like (a{1000}){1000}
    // is refused at once rather than taking the memory of the machine.
    options.set_max_mem(8 << 20);
    const std::string utf8 = Utf16ToUtf8(pattern);
    auto compiled = std::make_unique<RE2>(utf8, options);
    if (!compiled->ok()) {
        error_ = compiled->error();
        if (error_.empty()) error_ = "invalid regular expression";
        return false;
    }
    regex_ = std::move(compiled);
    return true;
}

bool NameRegex::Matches(std::u16string_view name) const {
    if (!regex_) return false;
    return MatchesUtf8(Utf16ToUtf8(name));
}

bool NameRegex::MatchesUtf8(std::string_view name) const {
    if (!regex_) return false;
    return RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *regex_);
}
