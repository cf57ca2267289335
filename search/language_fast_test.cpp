#include "search/language_fast_test.h"

#include <algorithm>
#include <cstring>

#include "index/extension_table.h"
#include "index/index_globals.h"
#include "platform/text_encoding.h"
#include "search/pinyin_table.h"
#include "search/tag_scan.h"
#include "search/word_scan_slots.h"

namespace {

// The term's pattern holds one plain word and nothing else.
const PlainWord* OnlyPlainWord(const SearchPattern& p) {
    if (!p.plainWords || p.plainWords->next || p.fixedWord || p.starWords || p.wildWords) return nullptr;
    return p.plainWords;
}

bool HoldsNoWord(const SearchPattern& p) { return !p.plainWords && !p.fixedWord && !p.starWords && !p.wildWords; }

bool AsciiWord(const PlainWord& w) {
    for (int i = 0; i < w.length; ++i)
        if (w.text[i] >= 0x80) return false;
    return true;
}

inline uint64_t HoldsByte(uint64_t eight, uint8_t byte) {
    const uint64_t x = eight ^ (0x0101010101010101ull * byte);
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

bool HoldsBackslash(const uint8_t* bytes, size_t n) {
    uint64_t found = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t eight;
        std::memcpy(&eight, bytes + i, 8);
        found |= HoldsByte(eight, '\\');
    }
    for (; i < n; ++i) found |= bytes[i] == '\\';
    return found != 0;
}

// Whether the stored name surely does not begin with the expression's
// prefix: an ASCII unit of the name that differs from it. The bytes before
// the first marker are the name's first units; a marker may stand for a
// unit that matches a letter without regard to case (the Kelvin sign for
// k), and a name shorter than the prefix continues in its extension: both
// go on to RE2.
bool StoredNameDiffers(const uint8_t* bytes, int length, const RegexPrefilter& filter) {
    const std::string& prefix = filter.Prefix();
    if (static_cast<size_t>(length) < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        uint8_t b = bytes[i];
        if (b >= 0x80) return false;
        if (filter.PrefixFolded() && b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b + 32);
        if (b != static_cast<uint8_t>(prefix[i])) return true;
    }
    return false;
}

}  // namespace

StoredPlan PlanStoredTests(const LanguageQuery& query, const FolderPathWords* pathWords) {
    StoredPlan plan;
    plan.caseSensitive = query.caseSensitive;
    if (query.isRegex) {
        plan.isRegex = true;
        return plan;
    }
    for (const LanguageGroup& group : query.groups) {
        std::vector<StoredTerm> terms;
        bool stored = true;
        for (const LanguageTerm& term : group.alternatives) {
            StoredTerm t;
            t.negated = term.negated;
            if (term.matchesAll) {
                t.kind = StoredTermKind::All;
            } else if (term.matchesPath) {
                if (!pathWords) stored = false;
                t.kind = StoredTermKind::Path;
                t.pathIndex = term.pathIndex;
            } else if (const PlainWord* w = OnlyPlainWord(term.pattern)) {
                // A pinyin word adds names with ideographs only, never an
                // ASCII one.
                t.kind = AsciiWord(*w) ? StoredTermKind::Scan : StoredTermKind::Absent;
                t.word = w;
            } else if (HoldsNoWord(term.pattern)) {
                t.kind = StoredTermKind::Absent;
            } else {
                stored = false;  // a wildcard word
            }
            terms.push_back(t);
        }
        if (!stored) {
            plan.othersRemain = true;
            continue;
        }
        for (StoredTerm& t : terms) {
            if (t.kind != StoredTermKind::Scan) continue;
            t.scan = plan.scans++;
            PlainWord word = *t.word;
            word.next = nullptr;
            auto automaton = std::make_unique<CSearchAutomaton>();
            if (!automaton->Build(&word, query.caseSensitive)) automaton.reset();
            plan.automata.push_back(std::move(automaton));
        }
        plan.groups.push_back(std::move(terms));
    }
    // Without othersRemain the groups are the query's, one for one.
    plan.wordsOnly = !plan.othersRemain && !plan.groups.empty();
    for (size_t g = 0; plan.wordsOnly && g < plan.groups.size(); ++g)
        for (size_t a = 0; a < plan.groups[g].size(); ++a) {
            const StoredTerm& t = plan.groups[g][a];
            const bool scanned = t.kind == StoredTermKind::Scan && plan.automata[static_cast<size_t>(t.scan)];
            if (!(scanned || t.kind == StoredTermKind::All)) plan.wordsOnly = false;
        }
    // Only a line of one group (an OR) reads its words in one pass: after
    // a first group of one word most names have left, and the scans of the
    // groups after it read only the names still in.
    if (plan.wordsOnly && plan.groups.size() == 1 && plan.scans >= 2 && plan.scans <= kLineWords) {
        plan.lineWords.assign(static_cast<size_t>(plan.scans), nullptr);
        for (const auto& group : plan.groups)
            for (const StoredTerm& t : group)
                if (t.kind == StoredTermKind::Scan) plan.lineWords[static_cast<size_t>(t.scan)] = t.word;
        plan.lineTable.assign(size_t{1} << plan.scans, 0);
        for (size_t mask = 0; mask < plan.lineTable.size(); ++mask) {
            bool passes = true;
            for (const auto& group : plan.groups) {
                bool any = false;
                for (const StoredTerm& t : group) {
                    const bool holds = t.kind == StoredTermKind::All || ((mask >> t.scan) & 1);
                    any = any || holds != t.negated;
                }
                passes = passes && any;
            }
            plan.lineTable[mask] = passes;
        }
    }
    const PinyinTable& table = EmbeddedPinyinTable();
    for (const LanguageGroup& group : query.groups)
        for (const LanguageTerm& term : group.alternatives) {
            if (!term.pinyin || !plan.wordsOnly || !table.Valid()) continue;
            if (plan.pinyinStarts.empty()) plan.pinyinStarts.assign((kPinyinLast - kPinyinFirst + 1 + 63) / 64, 0);
            const char first = static_cast<char>(term.word[0] | 0x20);
            for (uint32_t c = kPinyinFirst; c <= kPinyinLast; ++c)
                for (const uint16_t id : table.Readings(static_cast<char16_t>(c))) {
                    const std::string_view syllable = table.Syllable(id);
                    if (syllable.empty() || syllable[0] != first) continue;
                    plan.pinyinStarts[(c - kPinyinFirst) / 64] |= uint64_t{1} << ((c - kPinyinFirst) % 64);
                    break;
                }
        }
    return plan;
}

FastLanguageTest::FastLanguageTest(const StoredPlan& plan, const LanguageQuery& query,
                                   const FolderPathWords* pathWords)
    : plan_(plan), pathWords_(pathWords), straight_(query, pathWords) {
    scans_.resize(static_cast<size_t>(plan.scans));
    const ScanLevel level = BestScanLevel();
    for (const auto& group : plan.groups)
        for (const StoredTerm& t : group) {
            if (t.kind != StoredTermKind::Scan) continue;
            // One word alone: the scan never reorders it. A plain word
            // passes one alone to the scan.
            PlainWord word = *t.word;
            word.next = nullptr;
            scans_[static_cast<size_t>(t.scan)].Build(&word, plan.caseSensitive, level);
        }
    if (!plan.lineTable.empty()) {
        useLineScan_ = lineScan_.Build(plan.lineWords, plan.caseSensitive, level);
        for (const auto& automaton : plan.automata) lineAutomata_.push_back(automaton.get());
    }
    if (pathWords_) {
        PlainWord backslash{};
        backslash.length = 1;
        backslash.text[0] = u'\\';
        backslashAutomaton_ = std::make_unique<CSearchAutomaton>();
        if (!backslashScan_.Build(&backslash, true, level) || !backslashAutomaton_->Build(&backslash, true))
            backslashAutomaton_.reset();
    }
    // The atoms are lowercased: a case-blind scan finds them as a search of
    // the lowered text would.
    useAtoms_ = plan.regexFiltered;
    if (useAtoms_) {
        const auto& atoms = plan.regexFilter.Atoms();
        atomScans_.resize(atoms.size());
        atomScannable_.assign(atoms.size(), 0);
        for (size_t a = 0; a < atoms.size(); ++a) {
            // An atom too long for the scan: RE2 sees every name.
            if (atoms[a].size() >= static_cast<size_t>(kWordUnits)) useAtoms_ = false;
            if (!useAtoms_) break;
            PlainWord word{};
            word.length = static_cast<int32_t>(atoms[a].size());
            bool ascii = true;
            for (size_t i = 0; i < atoms[a].size(); ++i) {
                const auto b = static_cast<uint8_t>(atoms[a][i]);
                ascii = ascii && b < 0x80;
                word.text[i] = b;
            }
            // A non-ASCII atom is in no ASCII name: its bit stays clear.
            atomScannable_[a] = ascii && atomScans_[a].Build(&word, false, level);
        }
    }
}

void FastLanguageTest::TestDirs(DirRecord* const* records, uint32_t n, uint8_t* passed) {
    TestRun(records, nullptr, n, passed);
}

void FastLanguageTest::TestFiles(FileRecord* const* records, uint32_t n, uint8_t* passed) {
    TestRun(records, nullptr, n, passed);
}

void FastLanguageTest::TestTaggedDirs(DirRecord* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) {
    TestRun(records, tags, n, passed);
}

void FastLanguageTest::TestTaggedFiles(FileRecord* const* records, const uint8_t* tags, uint32_t n,
                                       uint8_t* passed) {
    TestRun(records, tags, n, passed);
}

bool FastLanguageTest::HoldsPinyinStart(const uint8_t* bytes, int length) const {
    for (int i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 2 >= length) return true;
        const uint32_t c = bytes[i + 1] | uint32_t{bytes[i + 2]} << 8;
        if (c >= kPinyinFirst && c <= kPinyinLast &&
            ((plan_.pinyinStarts[(c - kPinyinFirst) / 64] >> ((c - kPinyinFirst) % 64)) & 1))
            return true;
        i += 3;
    }
    return false;
}

const FastLanguageTest::Extension& FastLanguageTest::LearnExtension(int32_t id) {
    if (static_cast<size_t>(id) >= extensions_.size()) extensions_.resize(static_cast<size_t>(id) + 1);
    Extension& e = extensions_[static_cast<size_t>(id)];
    if (e.known) return e;
    // Texts never move while the index lives: the table's lock is taken
    // once per extension and thread.
    const char16_t* text = ExtensionTable.TextOf(id);
    const std::u16string_view units = text ? std::u16string_view(text) : std::u16string_view();
    e.ascii = std::all_of(units.begin(), units.end(), [](char16_t c) { return c < 0x80; });
    e.backslash = units.find(u'\\') != std::u16string_view::npos;
    e.bytes = "." + Utf16ToUtf8(units);
    e.units = u".";
    e.units += units;
    e.known = true;
    return e;
}

bool FastLanguageTest::AppendWholeBytes(const DirRecord& record) {
    runBytes_.insert(runBytes_.end(), record.NameBytes(), record.NameBytes() + record.NameLength());
    return true;
}

bool FastLanguageTest::AppendWholeBytes(const FileRecord& record) {
    const int code = record.ExtensionWidthCode();
    const Extension* e = code != 0 ? &ExtensionOf(ReadExtensionId(record.NameEnd(), code)) : nullptr;
    if (e && !e->ascii) return false;
    runBytes_.insert(runBytes_.end(), record.NameBytes(), record.NameBytes() + record.NameLength());
    if (e) runBytes_.insert(runBytes_.end(), e->bytes.begin(), e->bytes.end());
    return true;
}

template <typename Record>
void FastLanguageTest::FindBackslashes(Record* const* records, const uint16_t* live, uint32_t liveCount,
                                       uint8_t* backslashes) {
    if (!backslashAutomaton_) {
        for (uint32_t j = 0; j < liveCount; ++j) {
            const Record& r = *records[live[j]];
            backslashes[live[j]] = HoldsBackslash(r.NameBytes(), static_cast<size_t>(r.NameLength()));
        }
        return;
    }
    void* slots[kRecordTestRun];
    uint8_t holds[kRecordTestRun];
    for (uint32_t j = 0; j < liveCount; ++j) slots[j] = records[live[j]];
    TestSlots<Record>(backslashScan_, *backslashAutomaton_, 1, slots, liveCount, holds);
    for (uint32_t j = 0; j < liveCount; ++j) backslashes[live[j]] = holds[j];
}

template <typename Record>
bool FastLanguageTest::PathHolds(const Record& record, int pathIndex, bool nameBackslash) {
    const int32_t* states = pathWords_->QuickStatesOfHandle(record.parent);
    const FolderPathWords::Mark mark = pathWords_->MarkOf(pathIndex, states);
    if (mark == FolderPathWords::kHolds) return true;
    const int length = record.NameLength();
    const uint8_t* bytes = record.NameBytes();
    const Extension* extension = nullptr;
    if constexpr (std::is_same_v<Record, FileRecord>) {
        const int code = record.ExtensionWidthCode();
        if (code != 0) extension = &ExtensionOf(ReadExtensionId(record.NameEnd(), code));
    }
    const bool backslash = nameBackslash || (extension && extension->backslash);
    // Most records: a folder outside the table and no backslash in the
    // whole name, which then cannot hold a word with a backslash.
    if (!states && !backslash) return false;
    const size_t wholeUnits = static_cast<size_t>(length) + (extension ? extension->units.size() : 0);
    // From state 0 only a whole name that holds all of the word passes.
    const bool fromZero = !states || states[pathIndex] == 0;
    if (fromZero && wholeUnits < static_cast<size_t>(pathWords_->WordLength(pathIndex))) return false;
    if (!backslash) {
        // The word ends in the whole name only after the folder path ends
        // with all of it up to its last backslash.
        if (mark == FolderPathWords::kNone) return false;
        const std::u16string& tail = pathWords_->Tail(pathIndex);
        const std::u16string_view rest = extension ? std::u16string_view(extension->units) : std::u16string_view();
        if (tail.size() > static_cast<size_t>(length) + rest.size()) return false;
        for (size_t i = 0; i < tail.size(); ++i) {
            char16_t c = i < static_cast<size_t>(length) ? bytes[i] : rest[i - static_cast<size_t>(length)];
            if (!plan_.caseSensitive && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            if (c != tail[i]) return false;
        }
        return true;
    }
    wholeUnits_.assign(bytes, bytes + length);
    if (extension) wholeUnits_ += extension->units;
    return pathWords_->Holds(pathIndex, states, wholeUnits_);
}

// The run's ASCII names (ascii[i] their places) against the expression:
// their whole names are laid back to back, each atom of the prefilter is
// looked for in all of them by the word scan, and RE2 runs only on the
// names whose atoms let them through.
template <typename Record>
void FastLanguageTest::TestRegexRun(Record* const* records, const uint16_t* ascii, uint32_t count,
                                    uint8_t* passed) {
    if (plan_.regexFilter.EndsDecide()) {
        // "^prefix.*suffix$": the whole name's two ends decide, without RE2.
        for (uint32_t i = 0; i < count; ++i) {
            const Record& r = *records[ascii[i]];
            runBytes_.clear();
            if (!AppendWholeBytes(r)) {  // a non-ASCII extension
                passed[ascii[i]] = straight_.Passes(r);
                continue;
            }
            const std::string_view whole(reinterpret_cast<const char*>(runBytes_.data()), runBytes_.size());
            passed[ascii[i]] = whole.find('\n') == std::string_view::npos ? plan_.regexFilter.EndsMatch(whole)
                                                                          : straight_.RegexMatchesUtf8(whole);
        }
        return;
    }
    uint32_t starts[kRecordTestRun + 1];
    uint16_t places[kRecordTestRun];
    uint32_t names = 0;
    runBytes_.clear();
    runBytes_.reserve(kRecordTestRun * 64);
    for (uint32_t i = 0; i < count; ++i) {
        const Record& r = *records[ascii[i]];

        const auto start = static_cast<uint32_t>(runBytes_.size());
        if (!AppendWholeBytes(r)) {  // a non-ASCII extension
            passed[ascii[i]] = straight_.Passes(r);
            continue;
        }
        starts[names] = start;
        places[names++] = ascii[i];
    }
    starts[names] = static_cast<uint32_t>(runBytes_.size());
    // The scan may read this far past the last name.
    runBytes_.resize(runBytes_.size() + kScanOverread, 0);
    const uint8_t* texts[kRecordTestRun];
    int32_t lengths[kRecordTestRun];
    for (uint32_t j = 0; j < names; ++j) {
        texts[j] = runBytes_.data() + starts[j];
        lengths[j] = static_cast<int32_t>(starts[j + 1] - starts[j]);
    }
    uint16_t masks[kRecordTestRun] = {};
    uint8_t holds[kRecordTestRun];
    if (useAtoms_ && !plan_.regexFilter.Atoms().empty()) {
        for (size_t a = 0; a < atomScans_.size(); ++a) {
            if (!atomScannable_[a]) continue;
            atomScans_[a].MatchMany(texts, lengths, static_cast<int>(names), holds);
            for (uint32_t j = 0; j < names; ++j)
                if (holds[j]) masks[j] = static_cast<uint16_t>(masks[j] | (1u << a));
        }
    }
    for (uint32_t j = 0; j < names; ++j) {
        if (useAtoms_ && !plan_.regexFilter.PassesAtoms(masks[j])) continue;
        const std::string_view whole(reinterpret_cast<const char*>(texts[j]), static_cast<size_t>(lengths[j]));
        passed[places[j]] = straight_.RegexMatchesUtf8(whole);
    }
}

template <typename Record>
void FastLanguageTest::TestRun(Record* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) {
    // The ASCII names still in the running, by their place in the run.
    uint16_t live[kRecordTestRun];
    uint32_t liveCount = 0;
    const bool prefixed = plan_.isRegex && plan_.regexFiltered && !plan_.regexFilter.Prefix().empty();
    if (plan_.wordsOnly && useLineScan_) {
        // Every word in one pass; the table turns what a name holds into
        // the line's answer.
        void* slots[kRecordTestRun];
        uint8_t masks[kRecordTestRun];
        static_assert(sizeof(Record*) == sizeof(void*));
        std::memcpy(slots, records, n * sizeof(void*));
        LineWordMasks<Record>(lineScan_, lineAutomata_.data(), slots, n, masks, lineHits_);
        for (uint32_t k = 0; k < n; ++k) passed[k] = plan_.lineTable[masks[k]];
        JudgePinyinNames(records, tags, n, passed);
        return;
    }
    if (plan_.wordsOnly && plan_.groups.size() == 1 && plan_.groups[0].size() == 1 &&
        plan_.groups[0][0].kind == StoredTermKind::Scan) {
        // One word: the scan's answers are the line's, but for pinyin.
        const StoredTerm& t = plan_.groups[0][0];
        void* slots[kRecordTestRun];
        static_assert(sizeof(Record*) == sizeof(void*));
        std::memcpy(slots, records, n * sizeof(void*));
        TestSlots<Record>(scans_[static_cast<size_t>(t.scan)], *plan_.automata[static_cast<size_t>(t.scan)],
                          t.word->length, slots, n, passed);
        if (t.negated)
            for (uint32_t k = 0; k < n; ++k) passed[k] = passed[k] == 0;
        JudgePinyinNames(records, tags, n, passed);
        return;
    }
    if (plan_.wordsOnly) {
        std::fill(passed, passed + n, uint8_t{0});
        for (uint32_t k = 0; k < n; ++k) live[k] = static_cast<uint16_t>(k);
        liveCount = n;
    }
    for (uint32_t k = 0; k < n && !plan_.wordsOnly; ++k) {
        passed[k] = 0;
        const Record& r = *records[k];
        if (prefixed && StoredNameDiffers(r.NameBytes(), r.NameLength(), plan_.regexFilter)) continue;
        // The flag is that of the stored bytes: the index check and the
        // encoder set it exactly when a marker byte is there. The tag holds
        // it too, without a read of the record.
        if (tags ? (tags[k] & kTagNonAscii) != 0 : r.IsNonAscii()) {
            passed[k] = straight_.Passes(r);
            continue;
        }
        live[liveCount++] = static_cast<uint16_t>(k);
    }
    if (plan_.isRegex) {
        TestRegexRun(records, live, liveCount, passed);
        return;
    }
    const uint8_t* names[kRecordTestRun];
    int32_t lengths[kRecordTestRun];
    void* slots[kRecordTestRun];
    uint16_t asked[kRecordTestRun];
    uint8_t holds[kRecordTestRun];
    uint8_t inGroup[kRecordTestRun];
    // By place in the run, for the records live at the first path word.
    uint8_t backslashes[kRecordTestRun];
    bool backslashesFound = false;
    for (const auto& group : plan_.groups) {
        if (liveCount == 0) break;
        std::fill(inGroup, inGroup + liveCount, uint8_t{0});
        for (const StoredTerm& t : group) {
            switch (t.kind) {
                case StoredTermKind::All:
                case StoredTermKind::Absent: {
                    // Stars alone hold in every name, the absent word in none.
                    const bool passes = (t.kind == StoredTermKind::All) != t.negated;
                    if (passes) std::fill(inGroup, inGroup + liveCount, uint8_t{1});
                    break;
                }
                case StoredTermKind::Scan: {
                    int count = 0;
                    const CSearchAutomaton* automaton = plan_.automata[static_cast<size_t>(t.scan)].get();
                    // Every record of the run still asked (the first term of
                    // the first group): the run's own slots, in place.
                    const bool wholeRun = liveCount == n && &t == &group.front();
                    if (wholeRun) {
                        static_assert(sizeof(Record*) == sizeof(void*));
                        std::memcpy(slots, records, n * sizeof(void*));
                        count = static_cast<int>(n);
                        for (uint32_t j = 0; j < n; ++j) asked[j] = static_cast<uint16_t>(j);
                    } else {
                        // Without branches: most names are in or out at random.
                        for (uint32_t j = 0; j < liveCount; ++j) {
                            slots[count] = records[live[j]];
                            asked[count] = static_cast<uint16_t>(j);
                            count += inGroup[j] == 0;
                        }
                    }
                    if (count == 0) break;
                    CAsciiWordScan& scan = scans_[static_cast<size_t>(t.scan)];
                    // Records back to back in memory are scanned as one range
                    // of bytes (search/word_scan_slots.h).
                    if (automaton) {
                        TestSlots<Record>(scan, *automaton, t.word->length, slots, static_cast<uint32_t>(count), holds);
                    } else {
                        for (int q = 0; q < count; ++q) {
                            names[q] = records[live[asked[q]]]->NameBytes();
                            lengths[q] = records[live[asked[q]]]->NameLength();
                        }
                        scan.MatchMany(names, lengths, count, holds);
                    }
                    const uint8_t flip = t.negated ? 1 : 0;
                    if (wholeRun)
                        for (int q = 0; q < count; ++q) inGroup[q] = static_cast<uint8_t>((holds[q] != 0) ^ flip);
                    else
                        for (int q = 0; q < count; ++q) inGroup[asked[q]] = static_cast<uint8_t>((holds[q] != 0) ^ flip);
                    break;
                }
                case StoredTermKind::Path:
                    if (!backslashesFound) {
                        FindBackslashes(records, live, liveCount, backslashes);
                        backslashesFound = true;
                    }
                    for (uint32_t j = 0; j < liveCount; ++j)
                        if (!inGroup[j])
                            inGroup[j] = PathHolds(*records[live[j]], t.pathIndex, backslashes[live[j]] != 0) != t.negated;
                    break;
            }
        }
        uint32_t kept = 0;
        for (uint32_t j = 0; j < liveCount; ++j) {
            live[kept] = live[j];
            kept += inGroup[j] != 0;
        }
        liveCount = kept;
    }
    for (uint32_t j = 0; j < liveCount; ++j) {
        const Record& r = *records[live[j]];
        passed[live[j]] = plan_.othersRemain ? straight_.Passes(r) : 1;
    }
    if (plan_.wordsOnly) JudgePinyinNames(records, tags, n, passed);
}

template <typename Record>
void FastLanguageTest::JudgePinyinNames(Record* const* records, const uint8_t* tags, uint32_t n, uint8_t* passed) {
    if (plan_.pinyinStarts.empty()) return;
    auto judge = [&](uint32_t k) {
        const Record& r = *records[k];
        if (HoldsPinyinStart(r.NameBytes(), r.NameLength())) passed[k] = straight_.Passes(r);
    };
    if (!tags) {
        for (uint32_t k = 0; k < n; ++k)
            if (records[k]->IsNonAscii()) judge(k);
        return;
    }
    // Sixteen tags at a time: few names are non-ASCII.
    uint32_t k = 0;
    for (; k + 16 <= n; k += 16)
        for (uint32_t bits = NonAsciiMask16(tags + k); bits; bits &= bits - 1) judge(k + static_cast<uint32_t>(__builtin_ctz(bits)));
    for (; k < n; ++k)
        if (tags[k] & kTagNonAscii) judge(k);
}
