#pragma once

// Card images for the storage tests, made with the Debian tools (sfdisk,
// mkfs.fat) or left blank, and read back with mtools and fsck.exfat.

#include <stdint.h>
#include <string>
#include <vector>

namespace storage_test {

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status and its output.
int run_command(const std::string& command, std::string* output = nullptr);

// A sparse image of zeros: a card without any partition table.
void card_blank(const std::string& image, uint64_t size);

// MBR with a FAT32 first partition of first_mib MiB and a FAT32 second
// partition over the rest (both made by mkfs.fat).
void card_fat32_partitions(const std::string& image, uint64_t size, uint32_t first_mib);

// FAT32 over the whole card, without a partition table.
void card_superfloppy(const std::string& image, uint64_t size);

struct MbrPartition {
    uint8_t type;
    uint64_t first_sector;
    uint64_t sectors;
};

// The primary partitions the card's MBR lists.
std::vector<MbrPartition> card_read_mbr(const std::string& image);

// Copies one partition out of a card image into its own file.
void card_cut_partition(const std::string& image, const MbrPartition& partition, const std::string& out);

// Contents of a file on a FAT partition of the card, read by mtools.
std::string card_mtype(const std::string& image, const MbrPartition& partition, const std::string& path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// Deterministic bytes for test files.
std::string pattern_bytes(size_t size, uint32_t salt);

} // namespace storage_test
