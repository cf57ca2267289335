// A small in-memory index for the search tests: volume roots, directories
// and files carved from the real pools and inserted into the real lists, as
// the change applier does.
#pragma once

#include <string>
#include <vector>

#include "index/collation.h"
#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/index_file.h"
#include "index/index_globals.h"
#include "index/records.h"
#include "index/split_extension.h"
#include "platform/text_encoding.h"
#include "search/result_vector.h"
#include "tests/support/index_state.h"
#include "tests/support/record_names.h"
#include "tests/support/test_window.h"

namespace search_test {

using std::u16string;

// A file name split by the scan's rule (index/split_extension.h); false
// when it has no extension.
inline bool SplitExtension(const u16string& name, u16string* base, u16string* extension) {
    // The leading :: is needed: inside search_test the plain name finds this three-argument
    // wrapper first, and the call would not compile.
    const NameSplit split = ::SplitExtension(name.data(), static_cast<int>(name.size()));
    *base = name.substr(0, static_cast<size_t>(split.baseUnits));
    // The one unit skipped is the dot. With baseUnits 7 for drivers.txt, unit 7 is the dot and the
    // extension is read from unit 8.
    if (split.hasExtension)
        *extension = name.substr(static_cast<size_t>(split.baseUnits) + 1, static_cast<size_t>(split.extensionUnits));
    else
        extension->clear();
    return split.hasExtension;
}

using test_support::Decode;
using test_support::DirName;
using test_support::FileName;
using test_support::TestWindow;

// Empties the whole index and the search state; every test starts here,
// with the index ready to be searched.
inline void ResetIndexAndSearch() {
    test_support::ResetIndexAndSearchState();
    // Set after the reset, so that nothing the reset does to the search state can undo it.
    IndexReady = 1;
}

// Holds no records itself, only the next record number; the records live in the global pools and
// lists. ResetIndexAndSearch therefore empties the index but leaves this counter running.
class TestIndex {
public:
    // Record numbers are handed out in order; roots get 5.
    DirRecord* AddRoot(int volume) {
        // Volume 2 gives "C:". The array has no terminator, hence the explicit length of 2 on the
        // next line.
        const char16_t name[] = {char16_t(u'A' + volume), u':'};
        return AddDirRecord(volume, kRootRecordNumber, nullptr, u16string(name, 2));
    }
    DirRecord* AddDir(DirRecord* parent, const u16string& name) {
        // A folder takes its volume from its parent, so a tree stays on the volume of its root.
        return AddDirRecord(parent->VolumeIndex(), nextNumber_++, parent, name);
    }
    FileRecord* AddFile(DirRecord* parent, const u16string& name) {
        u16string base;
        u16string extension;
        int width = 0;
        int32_t id = 0;
        // Without an extension both id and width stay 0, and the record is sized and filled with
        // those values.
        if (SplitExtension(name, &base, &extension)) {
            id = ExtensionTable.FindOrAdd(extension.data(), static_cast<int>(extension.size()));
            width = ExtensionIdWidthFor(static_cast<uint32_t>(id));
        }
        // Only the base is encoded, since the extension goes in as its id. The extra byte keeps
        // the buffer from being empty when the base is.
        std::vector<uint8_t> bytes(3 * base.size() + 1);
        const int n = EncodeCompactName(bytes.data(), base.data(), static_cast<int>(base.size()));
        const uint32_t size = FileRecordSize(n, width, id);
        auto* r = reinterpret_cast<FileRecord*>(FilePool.Alloc(size));
        InitFileWithParent(r, nextNumber_++, parent, bytes.data(), n, IsNonAsciiEncoding(n, int(base.size())), width,
                           id);
        // The record is filled in full before it enters the list, so the list never holds a
        // half-built one.
        FileList.Lock();
        FileList.Insert(r, 0);
        FileList.Unlock();
        return r;
    }
    void RemoveFile(FileRecord* r) {
        // Takes the record out of the list only; its bytes are not given back to FilePool here.
        FileList.Lock();
        FileList.Remove(r, 0);
        FileList.Unlock();
    }

private:
    DirRecord* AddDirRecord(int volume, uint32_t number, DirRecord* parent, const u16string& name) {
        std::vector<uint8_t> bytes(3 * name.size() + 1);
        const int n = EncodeCompactName(bytes.data(), name.data(), static_cast<int>(name.size()));
        auto* r = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(n)));
        InitDirWithParent(r, volume, number, parent, bytes.data(), n, IsNonAsciiEncoding(n, int(name.size())));
        // List and key map change under one hold of the lock, so whoever takes it sees the folder
        // in both or in neither.
        DirList.Lock();
        DirList.Insert(r, 1);
        DirKeyMap.InsertOrReplace(r->key, r);
        DirList.Unlock();
        return r;
    }

    // Starts above the 5 of the roots, so no folder or file gets a root's number.
    uint32_t nextNumber_ = 16;
};

inline std::vector<u16string> DirNames() {
    std::vector<u16string> out;
    for (uint32_t i = 0; i < DirResults.GetCount(); ++i) out.push_back(DirName(static_cast<DirRecord*>(DirResults.GetAt(i))));
    return out;
}
inline std::vector<u16string> FileNames() {
    std::vector<u16string> out;
    for (uint32_t i = 0; i < FileResults.GetCount(); ++i)
        out.push_back(FileName(static_cast<FileRecord*>(FileResults.GetAt(i))));
    return out;
}

}  // namespace search_test
