// `bench_measure tree`: the synthetic Windows-like corpus as a tree file
// for bench_populate, folders first (parents before children), then files.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/report/measure.h"
#include "bench/support/synthetic_corpus.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/name_list.h"
#include "index/records.h"
#include "platform/text_encoding.h"

namespace {

// "C:\Windows\System32\" as "Windows/System32" (the root is "").
std::string RelativeFolder(const DirRecord* dir) {
    std::vector<char16_t> buffer(kMaxPathUnits);
    const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, dir);
    std::u16string path(buffer.data(), size_t(units));
    // The first backslash ends the drive part. In "C:\Windows\System32\" it is at 2, so the path
    // starts at 3; for "C:\" nothing is left, which gives the root's empty string.
    const size_t root = path.find(u'\\');
    path = root == std::u16string::npos ? u"" : path.substr(root + 1);
    if (!path.empty() && path.back() == u'\\') path.pop_back();
    // bench_populate appends the path to its mount point and counts slashes to find a folder's
    // level: "Windows/System32" is at depth 1.
    for (char16_t& c : path)
        if (c == u'\\') c = u'/';
    return Utf16ToUtf8(path);
}

std::string FileName(const FileRecord* file) {
    // Sized from the encoded length with one unit to spare, then cut to the number of units the
    // decoder returns.
    std::u16string name(size_t(file->NameLength()) + 1, u'\0');
    name.resize(size_t(DecodeCompactName(name.data(), file->NameBytes(), file->NameLength())));
    // The extension is kept apart from the name bytes, as an id. A negative id means there is
    // none, and then no dot is added.
    if (file->ExtensionId() >= 0) name += u'.' + std::u16string(ExtensionTable.TextOf(file->ExtensionId()));
    return Utf16ToUtf8(name);
}

}  // namespace

int MeasureTree(const MeasureOptions& options) {
    if (options.objects == 0 || options.out.empty()) {
        std::fprintf(stderr, "bench_measure tree: needs --objects N and --out FILE\n");
        return 2;
    }
    // The loops below walk DirList and FileList, which the corpus fills; the returned value
    // supplies just the counts for the final message.
    const SyntheticCorpus corpus = BuildSyntheticCorpus(options.objects, options.seed);
    // Written aside and renamed over the old file: make_image.sh may be
    // reading the old one (it reads the tree once per stretch it writes).
    const std::string written = options.out + ".tmp";
    FILE* out = std::fopen(written.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "bench_measure tree: cannot write %s\n", options.out.c_str());
        return 1;
    }
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s) {
            const DirRecord* dir = DirAt(DirList.BlockAt(b), s);
            // Its path is empty, and bench_populate rejects a line with nothing after the tab.
            if (!dir->Parent()) continue;  // the root exists already
            std::fprintf(out, "D\t%s\n", RelativeFolder(dir).c_str());
        }
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* file = FileAt(FileList.BlockAt(b), s);
            const std::string folder = RelativeFolder(file->Parent());
            // A file in the root gets no separator, so its line holds the bare name and not
            // "/name".
            std::fprintf(out, "F\t%s%s%s\n", folder.c_str(), folder.empty() ? "" : "/", FileName(file).c_str());
        }
    // Closing flushes the last buffered lines, so a full disk may show only here. The rename runs
    // only after a successful close; on failure the temporary file is removed and the old tree
    // stays in place.
    if (std::fclose(out) != 0 || std::rename(written.c_str(), options.out.c_str()) != 0) {
        std::fprintf(stderr, "bench_measure tree: cannot write %s\n", options.out.c_str());
        std::remove(written.c_str());
        return 1;
    }
    std::printf("tree of %llu objects (%llu folders, %llu files) in %s\n", (unsigned long long)corpus.objects,
                (unsigned long long)corpus.folders, (unsigned long long)corpus.files, options.out.c_str());
    return 0;
}
