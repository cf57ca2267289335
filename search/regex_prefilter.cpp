#include "search/regex_prefilter.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "platform/text_encoding.h"

namespace {

// Atoms shorter than this are dropped from the tree (it then lets more
// through): a search for one or two letters turns few names away.
constexpr int kMinAtomLength = 3;

// The literal units of the pattern from i on, appended to out, up to the
// first unit with another meaning; a unit that a quantifier follows is
// left out. Conservative: any doubt ends the run. Returns where it ends.
size_t LiteralRun(std::u16string_view pattern, size_t i, std::string& out) {
    while (i < pattern.size()) {
        char16_t c = pattern[i];
        size_t next = i + 1;
        if (c == u'\\') {
            if (next >= pattern.size()) break;
            c = pattern[next];
            const bool punctuation = c < 0x80 && !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                                                   (c >= u'0' && c <= u'9') || c == u' ');
            if (!punctuation) break;  // \d, \w, \b, \Q, \x...: a class or an assertion
            ++next;
        } else if (c >= 0x80 || std::u16string_view(u".[]()*+?{}^$").find(c) != std::u16string_view::npos) {
            break;
        }
        if (next < pattern.size() && std::u16string_view(u"*?{").find(pattern[next]) != std::u16string_view::npos) break;
        out += static_cast<char>(c);
        i = next;
    }
    return i;
}

// The literal units after a leading "^" (none when the pattern has a "|").
std::string AnchoredPrefix(std::u16string_view pattern) {
    std::string prefix;
    if (pattern.empty() || pattern[0] != u'^' || pattern.find(u'|') != std::u16string_view::npos) return prefix;
    LiteralRun(pattern, 1, prefix);
    return prefix;
}

// For a pattern that is exactly "^" prefix ".*" suffix "$", the suffix
// (true); false for any other pattern.
bool EndsOnlyPattern(std::u16string_view pattern, std::string& suffix) {
    suffix.clear();
    if (pattern.empty() || pattern[0] != u'^' || pattern.find(u'|') != std::u16string_view::npos) return false;
    std::string prefix;
    const size_t stars = LiteralRun(pattern, 1, prefix);
    if (pattern.substr(stars, 2) != u".*") return false;
    const size_t end = LiteralRun(pattern, stars + 2, suffix);
    return end + 1 == pattern.size() && pattern[end] == u'$';
}

}  // namespace

bool RegexPrefilter::PrefixAgrees(std::string_view text) const {
    if (text.size() < prefix_.size()) return false;
    for (size_t i = 0; i < prefix_.size(); ++i) {
        char c = text[i];
        if (prefixFolded_ && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix_[i]) return false;
    }
    return true;
}

bool RegexPrefilter::Build(std::u16string_view pattern, bool caseSensitive) {
    atoms_.clear();
    passes_.clear();
    prefix_ = AnchoredPrefix(pattern);
    endsDecide_ = EndsOnlyPattern(pattern, suffix_);
    prefixFolded_ = !caseSensitive;
    if (prefixFolded_) {
        for (char& c : prefix_)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        for (char& c : suffix_)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(caseSensitive);
    options.set_log_errors(false);
    options.set_max_mem(8 << 20);
    re2::FilteredRE2 filter(kMinAtomLength);
    int id = 0;
    if (filter.Add(Utf16ToUtf8(pattern), options, &id) != RE2::NoError) {
        prefix_.clear();
        suffix_.clear();
        endsDecide_ = false;
        return false;
    }
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    if (atoms.empty() || atoms.size() > kMaxAtoms) return !prefix_.empty();
    const size_t combinations = size_t{1} << atoms.size();
    std::vector<uint8_t> passes(combinations, 0);
    std::vector<int> found;
    std::vector<int> potential;
    for (size_t mask = 0; mask < combinations; ++mask) {
        found.clear();
        for (size_t a = 0; a < atoms.size(); ++a)
            if (mask & (size_t{1} << a)) found.push_back(static_cast<int>(a));
        filter.AllPotentials(found, &potential);
        passes[mask] = !potential.empty();
    }
    // An expression the tree lets through with no atom found is not
    // filtered at all.
    if (passes[0]) return !prefix_.empty();
    atoms_ = std::move(atoms);
    passes_ = std::move(passes);
    return true;
}

bool RegexPrefilter::EndsMatch(std::string_view text) const {
    if (text.size() < prefix_.size() + suffix_.size() || !PrefixAgrees(text)) return false;
    const std::string_view end = text.substr(text.size() - suffix_.size());
    for (size_t i = 0; i < suffix_.size(); ++i) {
        char c = end[i];
        if (prefixFolded_ && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != suffix_[i]) return false;
    }
    return true;
}

bool RegexPrefilter::MayMatch(std::string_view text, std::string_view lowered) const {
    if (!PrefixAgrees(text)) return false;
    if (passes_.empty()) return true;
    size_t mask = 0;
    for (size_t a = 0; a < atoms_.size(); ++a)
        if (lowered.find(atoms_[a]) != std::string_view::npos) mask |= size_t{1} << a;
    return passes_[mask] != 0;
}
