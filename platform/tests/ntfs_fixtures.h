// Fixture images and oracles for the NTFS image tests: images made by
// tools/fixtures/make_ntfs_image.sh (cached under the build folder), the
// enumeration through the volume controls, and sleuthkit's listing of the
// same image.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/ntfs_image/ntfs_image_volume.h"
#include "platform/ntfs_layout.h"
#include "platform/tests/ntfs_listing.h"
#include "platform/text_encoding.h"
#include "platform/usn_records.h"
#include "platform/volume_device.h"
#include "tests/support/shell.h"

namespace ntfs_fixtures {

inline std::string BuildDir() { return LUMIDEX_BINARY_DIR "/fixtures"; }

using test_support::Lines;
using test_support::Quote;
using test_support::RunShell;

// Makes (or finds cached) the image of `kind`; empty with a reason when it
// cannot be made here. Extra arguments follow the kind and the output path.
inline std::string MakeImage(const std::string& kind, const std::string& name, std::string& why,
                             const std::string& extra = "") {
    const std::string out = BuildDir() + "/" + name;
    int status = 0;
    RunShell("mkdir -p " + Quote(BuildDir()), status);
    const std::string log = RunShell("NTFS_POPULATE=" LUMIDEX_BINARY_DIR "/tools/ntfs_populate bash " LUMIDEX_SOURCE_DIR
                                "/tools/fixtures/make_ntfs_image.sh " +
                                    kind + " " + Quote(out) + " " + extra + " 2>&1",
                                status);
    if (status == 0) return out;
    why = status == 77 ? "fixture cannot be made here: " + log : "make_ntfs_image.sh failed: " + log;
    return "";
}

// The image opened as the program opens a mapped volume ("IMAGE",
// "IMAGE@OFFSET", "IMAGE#N"); null, with a failure, when it cannot be.
inline std::shared_ptr<ImageVolumeState> OpenState(const std::string& spec) {
    std::shared_ptr<ImageVolumeState> state;
    std::string message;
    EXPECT_EQ(ImageVolumeState::Open(spec, state, message), kErrorSuccess) << message;
    return state;
}

// Runs a shell script with the image mounted read-write through ntfs-3g
// (system files and named streams visible); the script sees it at $mnt.
// Returns the script's output; status 77 when it cannot be mounted here.
inline std::string WithImageMounted(const std::string& image, const std::string& script, int& status) {
    return RunShell(
        "mnt=$(mktemp -d); ntfs-3g -o no_detach,show_sys_files,streams_interface=windows " + Quote(image) +
            " \"$mnt\" >/dev/null 2>&1 & pid=$!; "
            "for i in $(seq 100); do mountpoint -q \"$mnt\" && break; sleep 0.05; done; "
            "mountpoint -q \"$mnt\" || { kill $pid 2>/dev/null; rmdir \"$mnt\"; exit 77; }; (" +
            script + "); rc=$?; fusermount3 -u \"$mnt\"; wait $pid; rmdir \"$mnt\"; exit $rc",
        status);
}

#define NTFS_FIXTURE_OR_SKIP(var, kind, name, ...)                    \
    std::string var;                                                  \
    {                                                                 \
        std::string why_;                                             \
        var = ntfs_fixtures::MakeImage(kind, name, why_, ##__VA_ARGS__); \
        if (var.empty()) {                                            \
            if (why_.rfind("fixture cannot", 0) == 0) GTEST_SKIP() << why_; \
            FAIL() << why_;                                           \
        }                                                             \
    }

// The real Windows 10 disk image, unpacked once into the build folder;
// empty when the shared fixtures are absent.
inline std::string WindowsImage() {
    const std::string packed = LUMIDEX_SOURCE_DIR "/../shared/fixtures/real/win10-ptrn-disk.raw.gz";
    const std::string out = BuildDir() + "/win10-ptrn-disk.raw";
    if (FILE* f = fopen(packed.c_str(), "rb")) fclose(f);
    else return "";
    int status = 0;
    RunShell("mkdir -p " + Quote(BuildDir()) + " && cd " + Quote(BuildDir()) +
            " && flock win10.lock sh -c 'test -f win10-ptrn-disk.raw || (gunzip -c " + Quote(packed) +
            " > win10.tmp && mv win10.tmp win10-ptrn-disk.raw)'",
        status);
    return status == 0 ? out : "";
}

// Full paths ("a/b/c", from the root, UTF-8) of enumerated entries, by
// record number; entries whose chain does not reach the root are left out.
inline std::map<uint64_t, std::string> Paths(const std::vector<Entry>& entries) {
    std::map<uint64_t, const Entry*> byRecord;
    for (const Entry& e : entries) byRecord[ntfs::ReferenceRecord(e.reference)] = &e;
    std::map<uint64_t, std::string> out;
    for (const Entry& e : entries) {
        std::string path = Utf16ToUtf8(e.name);
        uint64_t parent = ntfs::ReferenceRecord(e.parentReference);
        int depth = 0;
        while (parent != ntfs::kMftRecordRoot && depth++ < 4096) {
            auto it = byRecord.find(parent);
            if (it == byRecord.end()) break;
            path = Utf16ToUtf8(it->second->name) + "/" + path;
            parent = ntfs::ReferenceRecord(it->second->parentReference);
        }
        if (parent == ntfs::kMftRecordRoot) out[ntfs::ReferenceRecord(e.reference)] = path;
    }
    return out;
}

// What sleuthkit lists: for each record, every path it is reachable by
// (streams folded into their file), and whether it is a directory.
struct OracleListing {
    std::map<uint64_t, std::set<std::string>> paths;
    std::map<uint64_t, bool> directory;
};

inline OracleListing ListWithFls(const std::string& image, uint64_t sectorOffset = 0) {
    int status = 0;
    const std::string text = RunShell("fls -r -p -u" + (sectorOffset ? " -o " + std::to_string(sectorOffset) : "") +
                                     " " + Quote(image),
                                 status);
    OracleListing out;
    for (const std::string& line : Lines(text)) {
        // "r/r 64-128-2:\tpath" ; "V/V" is sleuthkit's own $OrphanFiles.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || line.size() < 5 || line[0] == 'V' || line.find('*') < tab) continue;
        const std::string type = line.substr(0, 3);
        const uint64_t record = std::strtoull(line.c_str() + 4, nullptr, 10);
        std::string path = line.substr(tab + 1);
        const size_t slash = path.rfind('/');
        const size_t colon = path.find(':', slash == std::string::npos ? 0 : slash);
        if (colon != std::string::npos) path.resize(colon);  // "file:stream" is the file
        out.paths[record].insert(path);
        out.directory[record] = type[2] == 'd';
    }
    return out;
}

// A second, independent reader (libfsntfs): for every allocated base
// record, the name our enumeration must report, i.e. the first $FILE_NAME
// in attribute order (attribute-list order when there is one) that is not a
// DOS name, else the first DOS name; and which in-use records are extension
// records (never enumerated). Empty when fsntfsinfo is missing.
struct SecondReader {
    std::map<uint64_t, std::string> firstNames;
    std::set<uint64_t> extensionRecords;
};

inline SecondReader ReadWithFsntfsinfo(const std::string& image, uint64_t byteOffset = 0) {
    int status = 0;
    const std::string text = RunShell("fsntfsinfo -E all" +
                                          (byteOffset ? " -o " + std::to_string(byteOffset) : "") + " " +
                                          Quote(image) + " 2>/dev/null",
                                      status);
    SecondReader reader;
    std::map<uint64_t, std::string>& out = reader.firstNames;
    if (status != 0) return reader;
    auto value = [](const std::string& line) {
        const size_t colon = line.find(": ");
        return colon == std::string::npos ? std::string() : line.substr(colon + 2);
    };
    uint64_t record = 0;
    bool base = false, allocated = false, inFileName = false, haveLong = false;
    std::string nameSpace, firstDos;
    auto finish = [&] {
        if (allocated && base && !haveLong && !firstDos.empty()) out[record] = firstDos;
        if (allocated && !base) reader.extensionRecords.insert(record);
    };
    for (const std::string& line : Lines(text)) {
        if (line.rfind("MFT entry: ", 0) == 0) {
            finish();
            record = std::strtoull(line.c_str() + 11, nullptr, 10);
            base = true;
            allocated = inFileName = haveLong = false;
            firstDos.clear();
        } else if (line.find("Is allocated") != std::string::npos) {
            allocated = value(line) == "true";
        } else if (line.find("Base record file reference") != std::string::npos) {
            base = value(line).rfind("Not set", 0) == 0;
        } else if (line.find("\tType") == 0) {
            inFileName = value(line).rfind("$FILE_NAME", 0) == 0;
        } else if (inFileName && line.find("\tName space") == 0) {
            nameSpace = value(line);
        } else if (inFileName && line.find("\tName\t") == 0 && !haveLong) {
            if (nameSpace.rfind("DOS", 0) == 0) {
                if (firstDos.empty()) firstDos = value(line);
            } else if (allocated && base) {
                out[record] = value(line);
                haveLong = true;
            }
        }
    }
    finish();
    return reader;
}

}  // namespace ntfs_fixtures
