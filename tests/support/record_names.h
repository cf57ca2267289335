// What a record of the index reads as, for the tests that look into an
// index: its name decoded, a file's extension put back, a directory's path
// as the result list builds it. Header-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "index/compact_name.h"
#include "index/extension_table.h"
#include "index/records.h"

namespace test_support {

// The inverse of Encode (encoded_name.h): a name in the compact encoding
// as text. Every unit takes at least one byte, so length units are room.
inline std::u16string Decode(const uint8_t* bytes, int length) {
    std::u16string out(static_cast<size_t>(length) + 1, u'\0');
    out.resize(static_cast<size_t>(DecodeCompactName(out.data(), bytes, length)));
    return out;
}

inline std::u16string DirName(const DirRecord* d) { return Decode(d->NameBytes(), d->NameLength()); }

// A file's whole name, extension included.
inline std::u16string FileName(const FileRecord* f) {
    std::u16string name = Decode(f->NameBytes(), f->NameLength());
    if (f->ExtensionId() >= 0) {
        name += u'.';
        name += ExtensionTable.TextOf(f->ExtensionId());
    }
    return name;
}

// "C:\a\b\"; empty when the path does not fit or the parents form a cycle.
inline std::u16string DirPath(const DirRecord* d) {
    std::vector<char16_t> buffer(kMaxPathUnits);
    const int units = BuildDirectoryPath(buffer.data(), kMaxPathUnits, d);
    return std::u16string(buffer.data(), static_cast<size_t>(units));
}

}  // namespace test_support
