// lumidex-probe: a console program that links the core into a Windows exe
// and checks, under the real Win32 runtime (or Wine), the pieces whose
// behaviour depends on the target: the Win32 private heap, the 16-bit
// wchar_t the names travel in, the name encoding and path building. Prints
// what it did in UTF-8 and "lumidex-probe: ok" when every check held; any
// failed check gives exit code 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "index/compact_name.h"
#include "index/index_globals.h"
#include "index/records.h"

namespace {

int failures = 0;

std::string Utf8(const char16_t* text, int units) {
    if (units <= 0) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, out.data(), bytes, nullptr, nullptr);
    return out;
}

void Check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "pass" : "FAIL", what);
    if (!ok) ++failures;
}

void CheckHeap() {
    auto* block = static_cast<unsigned char*>(PrivateHeap.Alloc(1 << 20));
    Check(block != nullptr, "PrivateHeap.Alloc 1 MiB");
    if (!block) return;
    std::memset(block, 0x5A, 1 << 20);
    auto* bigger = static_cast<unsigned char*>(PrivateHeap.Resize(block, 4 << 20));
    Check(bigger != nullptr && PrivateHeap.SizeOf(bigger) >= (4u << 20), "PrivateHeap.Resize to 4 MiB");
    if (bigger) {
        Check(bigger[0] == 0x5A && bigger[(1 << 20) - 1] == 0x5A, "Resize keeps the old bytes");
        PrivateHeap.Free(bigger);
    } else {
        PrivateHeap.Free(block);
    }
    auto* zeroed = static_cast<unsigned char*>(PrivateHeap.AllocZeroed(65536));
    bool allZero = zeroed != nullptr;
    for (int i = 0; allZero && i < 65536; ++i) allZero = zeroed[i] == 0;
    Check(allZero, "PrivateHeap.AllocZeroed gives zero bytes");
    PrivateHeap.Free(zeroed);
    Check(PrivateHeap.SizeOf(nullptr) == 0, "SizeOf(null) is 0");
}

void CheckNames() {
    struct Case {
        const char16_t* text;
        int encodedBytes;
    };
    const Case cases[] = {
        {u"report.doc", 10},
        {u"\u62a5\u544a", 6},           // 报告
        {u"Caf\u00e9 \u6587\u6863", 13},  // Café 文档
        {u"\U0001F600", 6},             // a surrogate pair is two units
    };
    for (const Case& c : cases) {
        const int units = static_cast<int>(std::char_traits<char16_t>::length(c.text));
        uint8_t encoded[3 * 16];
        const int bytes = EncodeCompactName(encoded, c.text, units);
        char16_t decoded[kDecodeBufferUnits];
        const int back = DecodeCompactName(decoded, encoded, bytes);
        std::printf("name %s: %d units, %d bytes\n", Utf8(c.text, units).c_str(), units, bytes);
        Check(bytes == c.encodedBytes && back == units &&
                  std::memcmp(decoded, c.text, sizeof(char16_t) * units) == 0,
              "CompactName round trip");
    }
}

DirRecord* AddDir(const char16_t* name, const DirRecord* parent, uint32_t number) {
    const int units = static_cast<int>(std::char_traits<char16_t>::length(name));
    uint8_t encoded[3 * 64];
    const int bytes = EncodeCompactName(encoded, name, units);
    auto* record = reinterpret_cast<DirRecord*>(DirPool.Alloc(DirRecordSize(bytes)));
    if (!record) return nullptr;
    InitDirWithParent(record, 2, number, parent, encoded, bytes, IsNonAsciiEncoding(bytes, units));
    return record;
}

void CheckPath() {
    DirRecord* root = AddDir(u"C:", nullptr, kRootRecordNumber);
    DirRecord* users = AddDir(u"Users", root, 40);
    DirRecord* docs = AddDir(u"\u6587\u6863", users, 41);  // 文档
    Check(root && users && docs, "DirPool carves three records");
    if (!docs) return;
    static char16_t path[kMaxPathUnits];
    const int units = BuildDirectoryPath(path, kMaxPathUnits, docs);
    std::printf("path %s (%d units)\n", Utf8(path, units).c_str(), units);
    // The same text as a Win32 wide string: char16_t and wchar_t agree here.
    Check(units == 12 && lstrcmpW(reinterpret_cast<const wchar_t*>(path), L"C:\\Users\\\u6587\u6863\\") == 0,
          "BuildDirectoryPath gives C:\\Users\\文档\\");
    Check(docs->VolumeIndex() == 2 && docs->Parent() == users, "record key and parent handle");
}

}  // namespace

int wmain() {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "names are UTF-16 on Windows");
    CheckHeap();
    CheckNames();
    CheckPath();
    if (failures) {
        std::printf("lumidex-probe: %d check(s) failed\n", failures);
        return 1;
    }
    std::printf("lumidex-probe: ok\n");
    return 0;
}
