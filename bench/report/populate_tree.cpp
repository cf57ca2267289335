// Writes a benchmark tree into a mounted NTFS volume (ntfs-3g), fast: the
// tree file lists one object per line, "D<TAB>path" or "F<TAB>path", paths
// relative to the mount point in UTF-8. Folders are made level by level
// (every parent exists before its children), each level and then the files
// spread over several writers, since one writer through FUSE manages only
// ~6k objects per second.
//
//   bench_populate MOUNT_POINT TREE_FILE [FIRST COUNT]
//
// FIRST and COUNT make only that stretch of the objects, taken in the order
// they are made (folders level by level, then files): make_image.sh writes
// a large tree in stretches, mounting the volume afresh for each.
//
// Names that come twice in one folder are made once (the index of the
// volume, not the tree file, is what the benchmark measures). Prints the
// folders and files made; exit status 1 on any other failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Tally {
    std::atomic<uint64_t> made{0};
    std::atomic<uint64_t> repeated{0};  // the name was taken in its folder already
    std::atomic<uint64_t> failed{0};
};

std::mutex reportLock;

void ReportFailure(const std::string& path, int error) {
    std::lock_guard<std::mutex> hold(reportLock);
    std::fprintf(stderr, "bench_populate: %s: %s\n", path.c_str(), std::strerror(error));
}

void MakeFolder(const std::string& path, Tally& tally) {
    if (mkdir(path.c_str(), 0755) == 0) {
        ++tally.made;
    } else if (errno == EEXIST) {
        ++tally.repeated;
    } else {
        ++tally.failed;
        ReportFailure(path, errno);
    }
}

void MakeFile(const std::string& path, Tally& tally) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
        if (close(fd) == 0) {
            ++tally.made;
            return;
        }
    } else if (errno == EEXIST || errno == EISDIR) {
        ++tally.repeated;
        return;
    }
    ++tally.failed;
    ReportFailure(path, errno);
}

// Runs make(root + "/" + paths[i]) for every i, writers taking turns in
// contiguous stretches (so each writer mostly stays in its own folders).
void InParallel(const std::string& root, const std::vector<std::string>& paths, unsigned writers,
                void (*make)(const std::string&, Tally&), Tally& tally) {
    const size_t stretch = 256;
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < writers; ++w)
        threads.emplace_back([&] {
            for (size_t begin; (begin = next.fetch_add(stretch)) < paths.size();)
                for (size_t i = begin; i < std::min(paths.size(), begin + stretch); ++i) make(root + "/" + paths[i], tally);
        });
    for (std::thread& t : threads) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: bench_populate MOUNT_POINT TREE_FILE [FIRST COUNT]\n");
        return 2;
    }
    const std::string root = argv[1];
    const unsigned writers = 8;
    const uint64_t first = argc == 5 ? std::strtoull(argv[3], nullptr, 10) : 0;
    const uint64_t count = argc == 5 ? std::strtoull(argv[4], nullptr, 10) : UINT64_MAX;
    std::ifstream in(argv[2]);
    if (!in) {
        std::fprintf(stderr, "bench_populate: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<std::vector<std::string>> levels;  // folders by depth
    std::vector<std::string> files;
    std::string line;
    uint64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.size() < 3 || line[1] != '\t' || (line[0] != 'D' && line[0] != 'F')) {
            std::fprintf(stderr, "bench_populate: %s line %llu is not \"D|F<TAB>path\"\n", argv[2],
                         (unsigned long long)number);
            return 1;
        }
        std::string path = line.substr(2);
        if (line[0] == 'F') {
            files.push_back(std::move(path));
            continue;
        }
        const size_t depth = size_t(std::count(path.begin(), path.end(), '/'));
        if (levels.size() <= depth) levels.resize(depth + 1);
        levels[depth].push_back(std::move(path));
    }
    // Cuts each list down to its share of [first, last) of the whole order;
    // `start` is where the list begins in that order.
    const uint64_t last = count > UINT64_MAX - first ? UINT64_MAX : first + count;
    uint64_t start = 0;
    auto keep_stretch = [&](std::vector<std::string>& list) {
        const uint64_t end = start + list.size();
        list.erase(list.begin() + (std::clamp(last, start, end) - start), list.end());
        list.erase(list.begin(), list.begin() + (std::clamp(first, start, end) - start));
        start = end;
    };
    for (auto& level : levels) keep_stretch(level);
    keep_stretch(files);
    Tally folders, made;
    for (const auto& level : levels) InParallel(root, level, writers, MakeFolder, folders);
    InParallel(root, files, writers, MakeFile, made);
    std::printf("%llu folders and %llu files made (%llu and %llu names repeated in their folder)\n",
                (unsigned long long)folders.made, (unsigned long long)made.made,
                (unsigned long long)folders.repeated, (unsigned long long)made.repeated);
    return folders.failed || made.failed ? 1 : 0;
}
