#include "listing.h"

#include <algorithm>
#include <fstream>

#include "index/name_list.h"
#include "index/split_extension.h"
#include "mft_volume.h"
#include "platform/text_encoding.h"
#include "tests/support/record_names.h"

namespace {

std::string Number(uint64_t n) { return std::to_string(n); }

// The index keeps an extension as the extension table's (folded) text.
std::u16string FoldedExtension(std::u16string name) {
    const NameSplit split = SplitExtension(name.data(), int(name.size()));
    if (split.hasExtension)
        for (size_t i = size_t(split.baseUnits) + 1; i < name.size(); ++i)
            if (name[i] >= u'A' && name[i] <= u'Z') name[i] = char16_t(name[i] + 0x20);
    return name;
}

}  // namespace

std::vector<std::string> IndexListing() {
    std::vector<std::string> out;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* d = DirAt(DirList.BlockAt(b), s);
            const bool root = d->RecordNumber() == kRootRecordNumber && !d->Parent();
            const std::string parent = root ? "5" : d->Parent() ? Number(d->Parent()->RecordNumber()) : "-";
            out.push_back(Number(d->RecordNumber()) + "\t" + parent + "\tD\t" +
                          Utf16ToUtf8(test_support::DirPath(d)));
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* f = FileAt(FileList.BlockAt(b), s);
            const std::string parent = f->Parent() ? Number(f->Parent()->RecordNumber()) : "-";
            out.push_back(Number(f->RecordNumber()) + "\t" + parent + "\tF\t" +
                          Utf16ToUtf8(test_support::DirPath(f->Parent()) + test_support::FileName(f)));
        }
    return out;
}

std::vector<std::string> StandinListing(const StandinVolume& volume, char letter) {
    std::vector<std::string> out;
    out.push_back("5\t5\tD\t" + std::string(1, letter) + ":\\");
    for (const auto& [number, o] : volume.objects) {
        if (number == kStandinRootNumber) continue;
        const std::u16string path = StandinPath(volume, number, letter);
        if (path.empty()) continue;  // its parent is gone: not in the index either
        const bool directory = (o.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const uint64_t parent = o.parentReference & 0x0000FFFFFFFFFFFFull;
        std::u16string shown = path;
        if (directory) shown += u"\\";
        else shown = path.substr(0, path.size() - o.name.size()) + FoldedExtension(o.name);
        out.push_back(Number(number) + "\t" + Number(parent) + (directory ? "\tD\t" : "\tF\t") + Utf16ToUtf8(shown));
    }
    return out;
}

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

std::string ListingDifference(std::vector<std::string> expected, std::vector<std::string> actual) {
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(missing));
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty()) return "";
    std::string text;
    for (size_t i = 0; i < missing.size() && i < 8; ++i) text += "\n    missing: " + missing[i];
    for (size_t i = 0; i < extra.size() && i < 8; ++i) text += "\n    extra:   " + extra[i];
    if (missing.size() + extra.size() > 16)
        text += "\n    (" + std::to_string(missing.size()) + " missing, " + std::to_string(extra.size()) + " extra)";
    return text;
}
