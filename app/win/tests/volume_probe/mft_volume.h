// A stand-in volume's content from an independent source: the boot sector
// and the raw $MFT of an NTFS image as sleuthkit's icat copies them out, read
// here with a small parser of its own (never the project's NTFS reader), and
// checked against sleuthkit's fls listing of the same image.
#pragma once

#include <string>

#include "standin_volume.h"

// boot: the volume's first 512 bytes; mft: the $MFT's data; fls: the output
// of `fls -r -p`. False with a reason when the files do not agree.
bool LoadMftVolume(const std::string& boot, const std::string& mft, const std::string& fls, StandinVolume& volume,
                   std::string& error);

// A volume of its own making: the root and `files` files of long names in it,
// with sequence numbers above 1 so their top 16 bits matter.
void MakeGeneratedVolume(StandinVolume& volume, uint32_t files);

// "C:\dir\name" of an object, following parents up to the root (5); empty
// when the chain breaks or loops.
std::u16string StandinPath(const StandinVolume& volume, uint64_t number, char letter);
