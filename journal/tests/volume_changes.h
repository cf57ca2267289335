// Random changes to an in-memory volume as programs make them: creations,
// deletions, renames within and across directories, directory moves with
// what lies under them, hard links, case-only renames, objects renamed or
// deleted before their first close, and changes the journal readers must
// pass over (data, attributes). Names come from a small alphabet so that
// equal names, equal names in other cases, and names matching a test query
// are common.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/memory_volume/memory_volume.h"

namespace journal_test {

class VolumeChanges {
public:
    VolumeChanges(std::shared_ptr<MemoryVolume> volume, uint32_t seed) : volume_(std::move(volume)), rng_(seed) {
        dirs_.push_back(MemoryVolume::RootReference());
    }

    // The hard-link changes whose effect the journal cannot show (the reason
    // HARD_LINK_CHANGE is not read): removing the link the enumeration
    // reports while others remain. Left out unless asked for.
    bool removeFirstLinks = false;

    std::u16string Name() {
        static const char16_t* const kParts[] = {u"a",   u"B",    u"report", u"Report", u"中文", u"x",
                                                 u"_1",  u"数据", u"docs",   u"Z z",    u"ア",   u"rep"};
        static const char16_t* const kExtensions[] = {u"",     u".txt", u".TXT", u".doc", u".tar.gz",
                                                      u".",    u".exe", u".lnk", u".新",  u" end"};
        std::u16string name;
        for (int i = 1 + int(rng_() % 3); i > 0; --i) name += kParts[rng_() % std::size(kParts)];
        name += kExtensions[rng_() % std::size(kExtensions)];
        return name;
    }

    // One random change; returns what it did (for messages).
    std::string Step() {
        const uint32_t pick = rng_() % 100;
        if (pick < 22) return CreateFile();
        if (pick < 30) return CreateDirectory();
        if (pick < 40) return DeleteFile();
        if (pick < 44) return DeleteDirectory();
        if (pick < 56) return RenameFile(false);
        if (pick < 60) return RenameFile(true);  // case only
        if (pick < 66) return MoveDirectory();
        if (pick < 70) return HardLink();
        if (pick < 74) return RenamedBeforeClose();
        if (pick < 78) return CreatedAndDeletedBeforeClose();
        if (pick < 82) return DirectoryRenamedWhileOpen();
        if (pick < 90) return Noise();
        return CreateFile();
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) Step();
    }

    std::string CreateFile() {
        uint64_t ref = 0;
        if (volume_->Create(RandomDir(), Name(), kFileAttributeArchive, &ref) == 0) files_.push_back(ref);
        return "create file";
    }
    std::string CreateDirectory() {
        uint64_t ref = 0;
        if (volume_->Create(RandomDir(), Name(), kFileAttributeDirectory, &ref) == 0) dirs_.push_back(ref);
        return "create dir";
    }
    std::string DeleteFile() {
        if (files_.empty()) return "-";
        const size_t i = rng_() % files_.size();
        if (volume_->Delete(files_[i]) == 0) files_.erase(files_.begin() + long(i));
        return "delete file";
    }
    std::string DeleteDirectory() {
        if (dirs_.size() < 2) return "-";
        const size_t i = 1 + rng_() % (dirs_.size() - 1);
        if (volume_->Delete(dirs_[i]) == 0) dirs_.erase(dirs_.begin() + long(i));  // only when empty
        return "delete dir";
    }
    std::string RenameFile(bool caseOnly) {
        if (files_.empty()) return "-";
        const uint64_t f = files_[rng_() % files_.size()];
        MemoryObjectInfo info;
        if (!volume_->Describe(f & 0xFFFFFFFFFFFF, info) || info.links.empty()) return "-";
        if (caseOnly) {
            std::u16string name = info.links[0].name;
            for (char16_t& c : name)
                if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
                else if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            volume_->Rename(f, info.links[0].parentReference, name);
            return "case rename";
        }
        volume_->Rename(f, rng_() % 2 ? info.links[0].parentReference : RandomDir(), Name());
        return "rename file";
    }
    std::string MoveDirectory() {
        if (dirs_.size() < 2) return "-";
        const uint64_t d = dirs_[1 + rng_() % (dirs_.size() - 1)];
        volume_->Rename(d, RandomDir(), rng_() % 2 ? Name() : std::u16string(u"moved"));  // refused below itself
        return "move dir";
    }
    std::string HardLink() {
        if (files_.empty()) return "-";
        const uint64_t f = files_[rng_() % files_.size()];
        MemoryObjectInfo info;
        if (!volume_->Describe(f & 0xFFFFFFFFFFFF, info)) return "-";
        if (info.links.size() > 1 && rng_() % 2) {
            const size_t which = removeFirstLinks ? rng_() % info.links.size() : 1 + rng_() % (info.links.size() - 1);
            volume_->RemoveHardLink(f, info.links[which].parentReference, info.links[which].name);
            return "remove link";
        }
        volume_->AddHardLink(f, RandomDir(), Name());
        return "add link";
    }
    std::string RenamedBeforeClose() {
        uint64_t ref = 0;
        if (volume_->Create(RandomDir(), Name(), kFileAttributeArchive, &ref, true) != 0) return "-";
        volume_->Rename(ref, RandomDir(), Name());
        volume_->Rename(ref, RandomDir(), Name());
        volume_->Close(ref);
        files_.push_back(ref);
        return "renamed before close";
    }
    std::string CreatedAndDeletedBeforeClose() {
        uint64_t ref = 0;
        const uint32_t attributes = rng_() % 2 ? kFileAttributeDirectory : kFileAttributeArchive;
        if (volume_->Create(RandomDir(), Name(), attributes, &ref, true) != 0) return "-";
        if (rng_() % 2) volume_->Rename(ref, RandomDir(), Name());
        volume_->Delete(ref);
        return "created and deleted";
    }
    // A directory renamed by a program that keeps it open, a file created
    // in it meanwhile, then the close.
    std::string DirectoryRenamedWhileOpen() {
        if (dirs_.size() < 2) return "-";
        const uint64_t d = dirs_[1 + rng_() % (dirs_.size() - 1)];
        if (volume_->Open(d) != 0) return "-";
        volume_->Rename(d, RandomDir(), Name());
        uint64_t ref = 0;
        if (volume_->Create(d, Name(), kFileAttributeArchive, &ref) == 0) files_.push_back(ref);
        volume_->Close(d);
        return "dir renamed while open";
    }
    std::string Noise() {
        if (files_.empty()) return "-";
        const uint64_t f = files_[rng_() % files_.size()];
        if (rng_() % 2)
            volume_->SetDataSize(f, rng_() % 100000);
        else
            volume_->SetAttributes(f, kFileAttributeArchive | (rng_() % 2 ? kFileAttributeHidden : 0));
        return "noise";
    }

    uint64_t RandomDir() { return dirs_[rng_() % dirs_.size()]; }
    std::mt19937& Random() { return rng_; }
    size_t FileCount() const { return files_.size(); }

private:
    std::shared_ptr<MemoryVolume> volume_;
    std::mt19937 rng_;
    std::vector<uint64_t> dirs_;   // live directories (the root first)
    std::vector<uint64_t> files_;  // live files
};

}  // namespace journal_test
