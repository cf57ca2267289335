// The extension rule shared by the scan and the change applier: scan the
// name backwards from its last unit for the first space or full stop. If
// there is none, or it is at position 0, or it is a space, the file has no
// extension and its base name is the whole name. Otherwise the extension is
// the units after that full stop (possibly none: "name." has the empty
// extension) and the base name the units before it. Directories always keep
// their whole name, so only files are split.
#pragma once

struct NameSplit {
    int baseUnits;       // the base name is name[0, baseUnits)
    bool hasExtension;   // then the extension is name[baseUnits + 1, baseUnits + 1 + extensionUnits)
    int extensionUnits;
};

NameSplit SplitExtension(const char16_t* name, int units);
