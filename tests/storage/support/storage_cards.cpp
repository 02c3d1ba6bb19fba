/*
 * Builds and inspects SD card image files for the storage tests by running shell tools through
 * popen and reading the MBR directly. TempDir gives each test a folder under /tmp that is deleted
 * with the object. The card_* builders lay down a sparse file first and then format it. The
 * readers get the partition table, cut a partition out with dd, or read a file through mtools at a
 * partition's byte offset. pattern_bytes gives repeatable content to write and compare.
 */
#include "storage_cards.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace storage_test {

TempDir::TempDir() {
    char name[] = "/tmp/tarvelo-storage-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so the buffer must be writable and path_ takes the
    // created name.
    if(!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
    path_ = name;
}

TempDir::~TempDir() {
    // The exit status is ignored so that a failed removal does not throw from the destructor.
    run_command("rm -rf '" + path_ + "'");
}

// Only stdout passes through the pipe. The result is the exit status, or -1 when popen fails or
// the shell did not exit normally (for example, killed by a signal).
int run_command(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if(!pipe) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    if(output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static void must(const std::string& command) {
    std::string output;
    // Sending stderr into the pipe puts the tool's error text into the exception message.
    if(run_command(command + " 2>&1", &output) != 0) {
        throw std::runtime_error("command failed: " + command + "\n" + output);
    }
}

void card_blank(const std::string& image, uint64_t size) {
    // truncate on a fresh file gives a sparse file of zeros. Removing the old image first makes
    // sure no earlier contents survive inside the new size.
    must("rm -f '" + image + "' && truncate -s " + std::to_string(size) + " '" + image + "'");
}

void card_fat32_partitions(const std::string& image, uint64_t size, uint32_t first_mib) {
    card_blank(image, size);
    // MiB to 512-byte sectors: 16 MiB gives 32768 sectors. With a 64 MiB card, the second
    // partition starts at sector 34816 and takes the remaining 131072 - 34816 = 96256 sectors.
    uint64_t first_sectors = (uint64_t)first_mib * 2048;
    uint64_t second_start = 2048 + first_sectors;
    uint64_t second_sectors = size / 512 - second_start;
    // The second line of the sfdisk script gives no size, so that partition runs to the end of the
    // image.
    must("printf 'label: dos\\nstart=2048, size=" + std::to_string(first_sectors) +
         ", type=c\\nstart=" + std::to_string(second_start) + ", type=c\\n' | sfdisk -q '" + image + "'");
    // one sector per cluster: enough clusters for FAT32 on small partitions
    must("mkfs.fat -F 32 -s 1 --offset=2048 -n BKP '" + image + "' " + std::to_string(first_sectors / 2));
    must("mkfs.fat -F 32 -s 1 --offset=" + std::to_string(second_start) + " -n EXT '" + image + "' " +
         std::to_string(second_sectors / 2));
}

void card_superfloppy(const std::string& image, uint64_t size) {
    card_blank(image, size);
    must("mkfs.fat -F 32 -n FLOPPY '" + image + "'");
}

static uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

std::vector<MbrPartition> card_read_mbr(const std::string& image) {
    std::ifstream in(image, std::ios::binary);
    std::string sector(512, '\0');
    in.read(sector.data(), 512);
    if(in.gcount() != 512) sector.clear();
    std::vector<MbrPartition> partitions;
    // A short file or a missing 0x55 0xAA signature at bytes 510 and 511 yields an empty list
    // rather than an error.
    if(sector.size() < 512 || (uint8_t)sector[510] != 0x55 || (uint8_t)sector[511] != 0xAA) return partitions;
    for(int i = 0; i < 4; i++) {
        // Four 16-byte entries start at byte 446. In each, byte 4 is the type, bytes 8 to 11 the
        // first sector and bytes 12 to 15 the sector count, all little-endian. A type of 0 marks
        // an unused slot.
        const uint8_t* entry = (const uint8_t*)sector.data() + 446 + i * 16;
        if(entry[4] == 0) continue;
        partitions.push_back({entry[4], le32(entry + 8), le32(entry + 12)});
    }
    return partitions;
}

void card_cut_partition(const std::string& image, const MbrPartition& partition, const std::string& out) {
    // skip and count are in 512-byte blocks because bs=512. conv=sparse leaves zero runs as holes
    // in the output.
    must("dd if='" + image + "' of='" + out + "' bs=512 skip=" + std::to_string(partition.first_sector) +
         " count=" + std::to_string(partition.sectors) + " conv=sparse status=none");
}

std::string card_mtype(const std::string& image, const MbrPartition& partition, const std::string& path) {
    std::string output;
    // The @@ suffix gives mtools a byte offset into the image, here the partition's first sector
    // times 512.
    std::string command = "MTOOLS_SKIP_CHECK=1 mtype -i '" + image + "@@" +
                          std::to_string(partition.first_sector * 512) + "' '::" + path + "'";
    if(run_command(command + " 2>/dev/null", &output) != 0) throw std::runtime_error("mtype failed: " + command);
    return output;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
}

std::string pattern_bytes(size_t size, uint32_t salt) {
    std::string data(size, '\0');
    // Adding one keeps salt 0 from starting at state 0. The same size and salt always give the
    // same bytes.
    uint32_t state = salt * 2654435761u + 1;
    for(size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        // Each byte is bits 16 to 23 of the state after one step.
        data[i] = (char)(state >> 16);
    }
    return data;
}

} // namespace storage_test
