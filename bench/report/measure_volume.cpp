// `bench_measure volume`: an index of any size without an NTFS image. The
// synthetic corpus is made on the in-memory volume (platform/memory_volume),
// which is then scanned as a real volume would be and the index saved into
// --db for the load, memory and search steps. The corpus is copied object
// by object from its own index straight into the volume, and that index is
// dropped before the scan: no tree file and no path strings are held, so
// 100M objects fit in memory (the volume ~60 B/object, the index ~40).
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/common/index_volumes.h"
#include "bench/report/measure.h"
#include "bench/support/synthetic_corpus.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/name_list.h"
#include "index/records.h"
#include "index/volume_discovery.h"
#include "index/volume_scan.h"
#include "index/volume_slots.h"
#include "platform/memory_volume/memory_drive_source.h"
#include "platform/memory_volume/memory_volume.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::u16string DirName(const DirRecord* dir) {
    std::u16string name(size_t(dir->NameLength()) + 1, u'\0');
    name.resize(size_t(DecodeCompactName(name.data(), dir->NameBytes(), dir->NameLength())));
    return name;
}

std::u16string FileName(const FileRecord* file) {
    std::u16string name(size_t(file->NameLength()) + 1, u'\0');
    name.resize(size_t(DecodeCompactName(name.data(), file->NameBytes(), file->NameLength())));
    if (file->ExtensionId() >= 0) name += u'.' + std::u16string(ExtensionTable.TextOf(file->ExtensionId()));
    return name;
}

struct Copied {
    uint64_t made = 0;
    uint64_t refused = 0;  // the volume refused the name (none expected)
};

// Every folder and file of the loaded lists made on `volume`, parents
// before their children.
Copied CopyIndexInto(MemoryVolume& volume) {
    Copied out;
    // The volume's tables sized once: doubling them as they fill would
    // hold the old and the new copy at once, gigabytes at 100M objects.
    uint64_t units = 0;
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s)
            units += DirName(DirAt(DirList.BlockAt(b), s)).size();
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s)
            units += FileName(FileAt(FileList.BlockAt(b), s)).size();
    volume.Reserve(IndexedObjects(), units);
    std::unordered_map<const DirRecord*, uint64_t> made;
    made.reserve(DirList.RecordCount());
    std::vector<const DirRecord*> chain;
    // The folder's reference, its unmade ancestors made first (the lists
    // are in name order, not parents first).
    auto referenceOf = [&](const DirRecord* dir) -> uint64_t {
        chain.clear();
        for (const DirRecord* d = dir; d; d = d->Parent()) {
            if (made.count(d)) break;
            chain.push_back(d);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const DirRecord* d = *it;
            uint64_t reference = MemoryVolume::RootReference();
            if (d->Parent()) {
                reference = volume.MakeDirectory(made.at(d->Parent()), DirName(d));
                if (reference) {
                    ++out.made;
                } else {
                    ++out.refused;
                    reference = made.at(d->Parent());  // its children go to the parent
                }
            }
            made.emplace(d, reference);
        }
        return made.at(dir);
    };
    for (uint32_t b = 0; b < DirList.BlockCount(); ++b)
        for (uint32_t s = DirList.BlockAt(b)->begin; s < DirList.BlockAt(b)->end; ++s)
            referenceOf(DirAt(DirList.BlockAt(b), s));
    for (uint32_t b = 0; b < FileList.BlockCount(); ++b)
        for (uint32_t s = FileList.BlockAt(b)->begin; s < FileList.BlockAt(b)->end; ++s) {
            const FileRecord* file = FileAt(FileList.BlockAt(b), s);
            if (volume.MakeFile(referenceOf(file->Parent()), FileName(file)))
                ++out.made;
            else
                ++out.refused;
        }
    return out;
}

uint64_t SizeOr0(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : uint64_t(size);
}

}  // namespace

int MeasureVolume(const MeasureOptions& options) {
    if (options.objects == 0 || options.db.empty()) {
        std::fprintf(stderr, "bench_measure volume: needs --objects N and --db DIR\n");
        return 2;
    }
    Facts facts;
    const uint64_t residentAtStart = ResidentBytes();
    auto start = Clock::now();
    const SyntheticCorpus corpus = BuildSyntheticCorpus(options.objects, options.seed);
    facts.Number("corpus seconds", SecondsSince(start));
    facts.Number("corpus objects", double(corpus.objects));
    facts.Number("peak after corpus", double(PeakResidentBytes()));
    malloc_trim(0);  // what building it freed, before the volume grows beside it
    facts.Number("resident with corpus", double(ResidentBytes() - residentAtStart));

    MemoryVolumeOptions volumeOptions;
    volumeOptions.withJournal = false;  // discovery creates it, as on a volume that never had one
    auto volume = std::make_shared<MemoryVolume>(volumeOptions);
    start = Clock::now();
    const Copied copied = CopyIndexInto(*volume);
    facts.Number("volume seconds", SecondsSince(start));
    facts.Number("volume objects", double(copied.made));
    facts.Number("volume refused", double(copied.refused));
    facts.Number("resident with corpus and volume", double(ResidentBytes() - residentAtStart));
    facts.Number("peak after volume", double(PeakResidentBytes()));
    ResetIndex();  // the corpus's own index: the scan makes the one measured
    // Its freed heap goes back to the system before the scan needs as much
    // again (about 30 B/object otherwise kept by the allocator).
    malloc_trim(0);

    CloseVolumes();
    auto drives = std::make_unique<MemoryDriveSource>();
    MemoryDrive drive;
    drive.letter = 'C';
    drive.label = u"bench";
    drive.volume = volume;
    drives->Add(drive);
    SetDriveSource(std::move(drives));
    DiscoverVolumes();
    if (!VolumeSlots[2].volumeHandle) {
        std::fprintf(stderr, "bench_measure volume: the in-memory volume could not be opened\n");
        return 1;
    }
    start = Clock::now();
    ScanVolumes();
    facts.Number("scan seconds", SecondsSince(start));
    facts.Number("objects", double(IndexedObjects()));
    facts.Number("index bytes held", double(IndexBytesHeld()));
    facts.Number("resident with volume and index", double(ResidentBytes() - residentAtStart));
    facts.Number("peak after scan", double(PeakResidentBytes()));

    std::error_code error;
    fs::create_directories(options.db, error);
    SetIndexFolder(options.db);
    start = Clock::now();
    if (!SaveIndexFromSlots()) {
        std::fprintf(stderr, "bench_measure volume: the index could not be saved into %s\n", options.db.c_str());
        return 1;
    }
    facts.Number("save seconds", SecondsSince(start));
    facts.Number("peak after save", double(PeakResidentBytes()));
    facts.Number("saved index bytes", double(SizeOr0(IndexFilePath())));
    facts.Number("saved extension bytes", double(SizeOr0(ExtensionFilePath())));
    facts.Number("saved pair bytes", double(SizeOr0(PairFilePath())));
    std::printf("%llu objects on the in-memory volume (%llu refused), scanned and saved into %s\n",
                (unsigned long long)IndexedObjects(), (unsigned long long)copied.refused, options.db.c_str());
    ResetIndex();
    return facts.WriteTo(options.facts) ? 0 : 1;
}
