// What identifies the contents of an NTFS image, for the journal an image
// without one of its own is given: the same image, unchanged, gives the
// same value at every open, and any write through a file system gives
// another, so that an index saved over it is current exactly while the
// image is unchanged.
#pragma once

#include <cstdint>

#include "platform/ntfs_image/ntfs_image.h"

// Never 0 (the loader reads 0 as "no journal"). For an image file: the
// volume serial, the $MFT's size, the file's size and modification time
// (nanoseconds), which every write changes, at the cost of one stat. For a
// source without a modification time that follows its contents (a block
// device): the serial and a hash of every $MFT record, one sequential read
// of the $MFT.
uint64_t ImageContentId(const ntfs_image::NtfsImage& image);
