/*
 * Turns the command line's details, size, date, attribute and scope options into calls on the
 * filter control and scope list. Parsing collects filter passes and scope paths, while the
 * attribute switches wait in a file-level variable until FinishDetailsOptions makes one pass of
 * them. The order of calls matters: parse, finish, PrepareScopeList before discovery, ApplyScope
 * once the index is built, ApplyFilters after the search, DetailsOf per row, EndSearchDetails
 * last. An int result of 2 means the reason is already on stderr. The list, its view and the
 * filters keep their state between these calls.
 */
#include "app/cli/search_details.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/volume_index.h"
#include "app/common/cell_text.h"
#include "app/common/result_rows.h"
#include "filters/dir_filter_list.h"
#include "filters/file_details.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/volume_discovery.h"
#include "platform/local_time.h"
#include "platform/text_encoding.h"
#include "search/result_vector.h"
#include "search/run_search.h"

namespace {

// The scope list with its list view, and the filters: the command line's
// own, as it has no window to own them. One search per run uses them.
MemoryScopeView scopeView;
// Declared after the view so that it is destroyed first: PrepareScopeList gives it a pointer to
// that view.
CDirFilterList scopeList;
CFilterCtrl filters;

// Returns the usage status itself, so a caller can print the reason and leave in one statement.
int Bad(const char* option, const std::string& why) {
    std::fprintf(stderr, "lumidex search: %s: %s\n", option, why.c_str());
    return 2;
}

// "N", "NKB", "N MB"...: the panel's number (32 bits) and its unit.
bool ParseSize(const std::string& text, FilterPanel& panel, std::string& why) {
    // Only the leading digits are the number: "1.5MB" leaves ".5MB" as its unit and is refused
    // below.
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::string unit = text.substr(digits);
    while (!unit.empty() && unit.front() == ' ') unit.erase(unit.begin());
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
    // behaviour is undefined.
    for (char& c : unit) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The position here becomes the panel's unit, so the order has to agree with the kUnit
    // constants. "10 mb" gives the digits "10", the unit "MB" and u = 2.
    const char* units[] = {"B", "KB", "MB", "GB"};
    // A missing unit means bytes; -1 outlasts the loop when the unit is unknown.
    int u = unit.empty() ? kUnitBytes : -1;
    for (int i = 0; i < 4; ++i)
        if (unit == units[i]) u = i;
    uint32_t number;
    if (digits == 0 || u < 0 || !ParseSizeNumber(text.substr(0, digits), number)) {
        why = "expected a number of at most 4294967295 with B, KB, MB or GB";
        return false;
    }
    // The panel takes the number as text, so the parsed value serves only as a range check. The
    // panel is not touched until every check has passed.
    panel.sizeText = text.substr(0, digits);
    panel.sizeUnit = u;
    return true;
}

// YYYY-MM-DD[THH:MM[:SS]] (a blank may stand for the T).
bool ParseDate(const std::string& text, LocalTime& out, bool& hasTime) {
    int y, mo, d, h = 0, mi = 0, s = 0, used = 0;
    hasTime = false;
    // %n stores how many characters were read, 10 for "2024-03-05"; anything beyond that has to be
    // a time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used) != 3) return false;
    if (size_t(used) < text.size()) {
        const char sep = text[size_t(used)];
        if (sep != 'T' && sep != ' ') return false;
        int more = 0;
        const char* rest = text.c_str() + used + 1;
        // The second %n overwrites the first only if seconds were read. "14:30" gives n = 2 and
        // more = 5, "14:30:15" gives n = 3 and more = 8; in both rest[more] is the ending zero.
        // "14:30:" stops at 5, on the colon, and is refused.
        const int n = std::sscanf(rest, "%2d:%2d%n:%2d%n", &h, &mi, &more, &s, &more);
        if (n < 2 || rest[more] != 0) return false;
        hasTime = true;
    }
    out = LocalTime{};
    out.year = y;
    out.month = mo;
    out.day = d;
    out.hour = h;
    out.minute = mi;
    out.second = s;
    uint64_t check;
    return LocalToFileTime(out, check);  // a real day, and one the system converts
}

// Fills in the date relation and the dates that go with it. The caller has already set the pass's
// date flag and kind.
bool ParseRange(const std::string& text, FilterPass& pass, std::string& why) {
    const size_t dots = text.find("..");
    if (dots == std::string::npos) {
        why = "expected FROM..TO, FROM.. or ..TO";
        return false;
    }
    const std::string from = text.substr(0, dots), to = text.substr(dots + 2);
    LocalTime fromTime, toTime;
    bool fromHasTime, toHasTime;
    if (from.empty() && to.empty()) {
        why = "give FROM, TO or both";
        return false;
    }
    // An empty side is not parsed, so its time and its hasTime flag stay unset; the code below
    // reads them only for a side that was given.
    if ((!from.empty() && !ParseDate(from, fromTime, fromHasTime)) || (!to.empty() && !ParseDate(to, toTime, toHasTime))) {
        why = "dates are YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS], local time";
        return false;
    }
    // With "2024-01-01..2024-01-31" the upper bound becomes the start of 2024-02-01.
    if (!to.empty() && !toHasTime) toTime = StartOfNextDay(toTime);  // a TO without a time takes in its whole day
    FilterPanel& p = pass.panel;
    if (to.empty()) {
        p.dateRelation = kDateAfter;
        p.afterDate = fromTime;
    } else if (from.empty()) {
        p.dateRelation = kDateBefore;
        p.beforeDate = toTime;
    } else {
        p.dateRelation = kDateBetween;
        p.betweenFrom = fromTime;
        p.betweenTo = toTime;
    }
    return true;
}

// Where the index keeps a directory given by path: the command line has no
// CreateFileW, so the path is looked up among the indexed directories
// (letter case of ASCII letters aside, as NTFS compares names).
bool FindIndexedDirectory(const std::u16string& path, uint64_t& fileIndex) {
    // Takes its argument by value and returns the lowered copy, so the caller's path keeps its
    // letter case for messages.
    auto fold = [](std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'A' && c <= u'Z') c = char16_t(c + 0x20);
        return s;
    };
    const std::u16string wanted = fold(path) + u"\\";
    // Held for the whole walk, as records are read straight from the list's blocks.
    CNameListLock hold(DirList);
    std::vector<char16_t> buffer(kMaxPathUnits);
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b) {
        const NameBlock* block = DirList.BlockAt(b);
        for (uint32_t s = block->begin; s < block->end; ++s) {
            const DirRecord* dir = DirAt(block, s);
            const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, dir);
            // Comparing lengths first spares folding a copy of every path that cannot match.
            if (units == int(wanted.size()) && fold(std::u16string(buffer.data(), size_t(units))) == wanted) {
                fileIndex = dir->RecordNumber();
                return true;
            }
        }
    }
    return false;
}

// The options gathered for the attribute pass.
struct AttributeChoice {
    bool any = false, hidden = false, system = false, normal = false;
};
// Filled by ParseDetailsOption one switch at a time and emptied by FinishDetailsOptions.
AttributeChoice attributeChoice;

}  // namespace

// Tries each option in turn. The pointer a stays on the option's own text even after value() moves
// i, so messages name the option and not its value.
int ParseDetailsOption(int argc, char** argv, int& i, SearchDetailsOptions& out) {
    const char* a = argv[i];
    // Accepts "--name=value" and "--name value". Only the second form advances i, and it fails if
    // the name is the last argument.
    auto value = [&](const char* name, std::string& v) {
        const size_t n = std::strlen(name);
        if (std::strncmp(a, name, n) == 0 && a[n] == '=') {
            v = a + n + 1;
            return true;
        }
        if (std::strcmp(a, name) == 0 && i + 1 < argc) {
            v = argv[++i];
            return true;
        }
        return false;
    };
    // Recognizes the option without consuming anything, so a missing value can be reported as such
    // instead of as an unknown option.
    auto named = [&](const char* name) {
        const size_t n = std::strlen(name);
        return std::strcmp(a, name) == 0 || (std::strncmp(a, name, n) == 0 && a[n] == '=');
    };
    std::string v;
    if (std::strcmp(a, "--details") == 0) {
        out.details = true;
        return 1;
    }
    if (named("--min-size") || named("--max-size")) {
        const bool min = named("--min-size");
        if (!value(min ? "--min-size" : "--max-size", v)) return Bad(a, "needs a size");
        FilterPass pass;
        pass.size = true;
        std::string why;
        if (!ParseSize(v, pass.panel, why)) return Bad(a, why);
        pass.panel.sizeCompare = min ? kSizeGreaterOrEqual : kSizeLessOrEqual;
        // Passes are kept in command-line order, and giving an option twice makes two passes.
        out.passes.push_back(pass);
        return 1;
    }
    // Indexed by date kind, so the order has to follow the constants from kDateCreated to
    // kDateAccessed.
    const char* dateOptions[] = {"--created", "--modified", "--accessed"};
    for (int kind = kDateCreated; kind <= kDateAccessed; ++kind) {
        if (!named(dateOptions[kind])) continue;
        if (!value(dateOptions[kind], v)) return Bad(a, "needs FROM..TO");
        FilterPass pass;
        pass.date = true;
        pass.panel.dateKind = kind;
        std::string why;
        if (!ParseRange(v, pass, why)) return Bad(a, why);
        out.passes.push_back(pass);
        return 1;
    }
    if (std::strcmp(a, "--hidden") == 0 || std::strcmp(a, "--system") == 0 || std::strcmp(a, "--normal") == 0) {
        attributeChoice.any = true;
        // The character after the two dashes tells the three switches apart; |= keeps what earlier
        // switches set.
        attributeChoice.hidden |= a[2] == 'h';
        attributeChoice.system |= a[2] == 's';
        attributeChoice.normal |= a[2] == 'n';
        return 1;
    }
    if (named("--scope")) {
        if (!value("--scope", v)) return Bad(a, "needs a directory");
        ScopeArgument scope;
        const std::string suffix = ":nosub";
        // The strict comparison leaves a bare ":nosub" whole, and the drive check below then
        // refuses it.
        if (v.size() > suffix.size() && v.compare(v.size() - suffix.size(), suffix.size(), suffix) == 0) {
            scope.withSubdirs = false;
            v.resize(v.size() - suffix.size());
        }
        std::u16string path = Utf8ToUtf16(v);
        for (char16_t& c : path)
            if (c == u'/') c = u'\\';
        // Setting bit 0x20 lowers an ASCII letter, so "D" (0x44) is tested as "d" (0x64).
        if (path.size() < 2 || path[1] != u':' || !((path[0] | 0x20) >= u'a' && (path[0] | 0x20) <= u'z'))
            return Bad(a, "expected a path such as D:\\Users or D:\\");
        // ApplyScope computes the volume number as the letter minus 'A', which needs a capital.
        if (path[0] >= u'a') path[0] = char16_t(path[0] - 0x20);
        // Roots keep exactly three units, "D:\", and other paths lose their trailing backslashes:
        // "d:/Users/" ends as "D:\Users". ApplyScope tells a root by that length.
        if (path.size() == 2) path += u'\\';
        while (path.size() > 3 && path.back() == u'\\') path.pop_back();
        scope.path = path;
        out.scope.push_back(scope);
        return 1;
    }
    return 0;
}

// The switches share one pass, which goes after the size and date passes wherever they stood on
// the command line.
void FinishDetailsOptions(SearchDetailsOptions& out) {
    if (!attributeChoice.any) return;
    FilterPass pass;
    pass.attributes = true;
    pass.panel.hidden = attributeChoice.hidden;
    pass.panel.system = attributeChoice.system;
    pass.panel.normal = attributeChoice.normal;
    out.passes.push_back(pass);
    // Emptied so that a second call adds no second pass.
    attributeChoice = AttributeChoice{};
}

// Without --scope neither the view nor the row sink is set, and the list stays unused.
void PrepareScopeList(const SearchDetailsOptions& options) {
    if (options.scope.empty()) return;
    scopeList.SetView(&scopeView);
    // What the window does with LVN_ITEMCHANGED; one search runs later.
    scopeView.itemChanged = [](int row) { scopeList.OnItemChanged(row); };
    // Set after the view, since rows arrive through this sink as soon as discovery runs.
    SetScopeRowSink([](int index, const std::u16string& text) { scopeList.AddVolumeRow(index, text); });
}

// Adds the directory rows first, then sets the ticks of the volume rows, and finally reads the
// scope back from the list. Without --scope the default scope is returned.
int ApplyScope(const SearchDetailsOptions& options, SearchScope& scope) {
    scope = SearchScope{};
    if (options.scope.empty()) return 0;
    scopeList.SetDirectoryIndexReader(FindIndexedDirectory);
    // Points into options.scope, which does not change during this call.
    std::vector<const ScopeArgument*> roots;
    for (const ScopeArgument& s : options.scope) {
        if (s.path.size() == 3) {
            roots.push_back(&s);
            continue;
        }
        PanelNotice notice;
        // Zero means no row was added; the notice, if it has text, says why.
        const int added = scopeList.AddBrowsedDirectory(s.path, notice);
        const std::string& refusal = notice.text;
        if (!added) {
            uint64_t index;
            // A repeated directory is skipped before its :nosub is looked at, so the row made the
            // first time keeps its setting.
            if (refusal.empty() && FindIndexedDirectory(s.path, index)) continue;  // listed twice: nothing to add
            return Bad("--scope", Utf16ToUtf8(s.path) + ": " +
                                      (refusal.empty() ? "not a directory of the given volumes" : refusal));
        }
        // The new row is the last one. Column 1 holds the subdirectory choice as text, here "no".
        if (!s.withSubdirs) scopeList.SetSubdirText(scopeList.RowCount() - 1, 1, u"否");
    }
    // Volume rows: a root named keeps (or gets back) its tick; the others go.
    for (int row = 0; row < scopeList.VolumeRowCount(); ++row) {
        // The bits of the key above kVolumeShift are the volume number, 3 for D:.
        const int volume = int(scopeList.Row(row)->key >> kVolumeShift);
        const ScopeArgument* root = nullptr;
        // There is no early exit, so if a root is named twice the last one decides about
        // subdirectories.
        for (const ScopeArgument* r : roots)
            if (r->path[0] - u'A' == volume) root = r;
        if (root) {
            scopeView.SetTick(row, true);
            scopeList.SetSubdirText(row, 1, root->withSubdirs ? u"是" : u"否");
        } else {
            scopeView.SetTick(row, false);
        }
    }
    // A root without a volume row would otherwise drop out silently, as the loop above visits only
    // rows that exist.
    for (const ScopeArgument* r : roots) {
        bool listed = false;
        for (int row = 0; row < scopeList.VolumeRowCount(); ++row)
            if (int(scopeList.Row(row)->key >> kVolumeShift) == r->path[0] - u'A') listed = true;
        if (!listed) return Bad("--scope", Utf16ToUtf8(r->path) + " is not one of the given volumes");
    }
    std::vector<RecordKey> keys;
    std::vector<int> withSubdirs;
    const int count = scopeList.GetScope(keys, withSubdirs);
    scope = ScopeFromKeys(count, keys, withSubdirs);
    return 0;
}

int ApplyFilters(const SearchDetailsOptions& options) {
    if (options.passes.empty()) return 0;
    int status = 0;
    // The three switches are set anew for each pass because the control keeps them between calls.
    for (const FilterPass& pass : options.passes) {
        filters.SetSizeFilter(pass.size);
        filters.SetDateFilter(pass.date);
        filters.SetAttributeFilter(pass.attributes);
        PanelNotice notice;
        if (filters.Apply(pass.panel, notice) < 0) {
            // The notice is told by its text, so if the panel's wording changes, this case ends as
            // an error with status 2.
            const std::string& refusal = notice.text;
            // "No files to filter by size" is the panel's notice, not an
            // error: nothing is left to show.
            if (refusal == "当前结果中没有文件(非文件夹)数为0") {
                DirResults.RemoveAll();
                continue;
            }
            std::fprintf(stderr, "lumidex search: the filter panel refuses: %s\n", refusal.c_str());
            status = 2;
            // The first real refusal ends the run of passes; later ones are not applied.
            break;
        }
    }
    return status;
}

// Loads the row through the reader that fetches details from the volume, then formats its cells.
// The result holds its own copies, so the next call may reuse the cache.
DetailsText DetailsOf(uint32_t row) {
    static RowCache cache;  // ~70 KB of path and name buffers
    SetRowDetailsReader(ReadVolumeDetailsAndName);
    LoadRow(cache, row, 0);
    DetailsText details;
    details.details = cache.details;
    details.hasDetails = cache.hasDetails;
    // Folders and rows without details keep an empty stored path.
    if (cache.kind == RowKind::File && cache.hasDetails && cache.pathLength > 0)
        details.storedFilePath = Utf16ToUtf8(std::u16string(cache.path, size_t(cache.pathLength)) +
                                             std::u16string(cache.name, size_t(cache.nameLength)));
    std::string& out = details.columns;
    const int columns[] = {kColumnSize, kColumnCreated, kColumnModified, kColumnAccessed, kColumnAttributes};
    for (int column : columns) {
        char16_t text[kCellTextUnits];
        // Leaves an empty string if the cell gets no text.
        text[0] = 0;
        RowCellText(cache, column, text, kCellTextUnits);
        // The tab is written even before an empty cell, so each row has the same five columns.
        out += '\t';
        out += Utf16ToUtf8(std::u16string(text));
    }
    return details;
}

void EndSearchDetails() {
    SetScopeRowSink(nullptr);
    SetRowDetailsReader(nullptr);
    filters.EndFilteredView();
}
