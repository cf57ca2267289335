// Remakes fuzz/corpus/index_file/: index files written by the program's own
// save from synthetic volumes of a few sizes (kept small, so the fuzzer
// mutates them quickly).
//   make_index_file_seeds fuzz/corpus/index_file
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "index/index_file.h"
#include "index/index_paths.h"
#include "index/tests/index_fixture.h"
#include "platform/messages.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_index_file_seeds CORPUS_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path indexDir = argv[1];
    fs::create_directories(indexDir);
    // The process id keeps runs at the same time apart. The index is saved here first and then
    // copied to the corpus under its seed name.
    const fs::path work = fs::temp_directory_path() / ("lumidex-seeds-" + std::to_string(::getpid()));
    fs::create_directories(work);
    SetIndexFolder(work.string());
    BuildFoldTable();
    LoadZisortRanks();
    struct Shape {
        uint32_t dirs, files;
    };
    const Shape shapes[] = {{1, 0}, {2, 3}, {12, 40}, {40, 300}};
    int made = 0;
    for (const Shape& shape : shapes) {
        // The index and the extension table are shared by all passes, so both are reset to keep
        // one seed's contents out of the next.
        DropLoadedRecords();
        ExtensionTable.ResetToBuiltIns();
        IndexFixture fixture;
        BuildSyntheticVolume(fixture, 2, shape.dirs, shape.files, 100 + made);
        // The two smallest shapes stay on one volume. The others add a second at a third of the
        // size: 40 directories and 300 files give 13 and 100.
        if (shape.dirs > 2) BuildSyntheticVolume(fixture, 3, shape.dirs / 3, shape.files / 3, 200 + made);
        fixture.Publish();
        // These match the states index_file_fuzzer passes to the loader; change them together, or
        // the seeds no longer agree with its volumes.
        VolumeJournalState volumes[kIndexVolumeCount];
        volumes[2] = {true, 0xC0FFEE, 100, 5000};
        volumes[3] = {true, 0xD15C, 0, 777};
        // Success is 1 here, not 0.
        if (SaveIndexFiles(volumes, {2026, 12, 22, 5}) != 1) return 1;
        const std::string name = "seed" + std::to_string(made) + ".db";
        fs::copy_file(IndexFilePath(), indexDir / name, fs::copy_options::overwrite_existing);
        ++made;
    }
    fs::remove_all(work);
    std::printf("%d index seeds in %s\n", made, argv[1]);
    return 0;
}
