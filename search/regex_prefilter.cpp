#include "search/regex_prefilter.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include "platform/text_encoding.h"

namespace {

// Atoms shorter than this are dropped from the tree (it then lets more
// through): a search for one or two letters turns few names away.
constexpr int kMinAtomLength = 3;

}  // namespace

bool RegexPrefilter::Build(std::u16string_view pattern, bool caseSensitive) {
    atoms_.clear();
    passes_.clear();
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(caseSensitive);
    options.set_log_errors(false);
    options.set_max_mem(8 << 20);
    re2::FilteredRE2 filter(kMinAtomLength);
    int id = 0;
    if (filter.Add(Utf16ToUtf8(pattern), options, &id) != RE2::NoError) return false;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    if (atoms.empty() || atoms.size() > kMaxAtoms) return false;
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
    if (passes[0]) return false;
    atoms_ = std::move(atoms);
    passes_ = std::move(passes);
    return true;
}

bool RegexPrefilter::MayMatch(std::string_view lowered) const {
    if (passes_.empty()) return true;
    size_t mask = 0;
    for (size_t a = 0; a < atoms_.size(); ++a)
        if (lowered.find(atoms_[a]) != std::string_view::npos) mask |= size_t{1} << a;
    return passes_[mask] != 0;
}
