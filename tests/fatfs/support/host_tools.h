// Running the Debian file-system tools (dosfstools, exfatprogs, mtools,
// sfdisk) on image files as child processes, and the small file helpers the
// interoperability tests need around them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fatfs_test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct ToolRun {
  int status = -1;     // exit status; -1 when the tool could not be started
  std::string out;     // standard output
  std::string err;     // standard error
  std::string text() const { return out + err; }
};

// Full path of an installed tool ("" when missing); looks in $PATH and the
// sbin folders, where the file-system tools live.
std::string find_tool(const std::string& name);

// Names of the tools from `names` that are not installed, for skip messages.
std::string missing_tools(const std::vector<std::string>& names);

// Runs a tool with a UTF-8 locale and mtools' geometry check off; standard
// input comes from the file `input` (/dev/null by default).
ToolRun run_tool(const std::vector<std::string>& argv, const std::string& input = "/dev/null");

// Creates (or resizes) a sparse file of `bytes` bytes.
bool make_sparse_file(const std::string& path, uint64_t bytes);

// Copies `length` bytes at `offset` of `src` into a new sparse file `dst`.
bool copy_range(const std::string& src, uint64_t offset, uint64_t length, const std::string& dst);
// Writes the whole of `src` into the existing file `dst` at byte `offset`.
bool place_file(const std::string& src, const std::string& dst, uint64_t offset);

bool write_file(const std::string& path, const std::vector<uint8_t>& data);
bool read_file(const std::string& path, std::vector<uint8_t>* data);

// mtools' image argument for a volume at byte `offset` of `image`.
std::string mtools_image(const std::string& image, uint64_t offset);

// fsck.fat -n / fsck.exfat -n of an image holding one volume at its start.
// Clean means exit status 0 and nothing in the output but the tool's banner
// and its one-line summary.
struct FsckResult {
  bool clean = false;
  std::string output;
};
FsckResult fsck_volume(const std::string& image, bool exfat);

// One entry of an MBR partition table as `sfdisk --dump` lists it.
struct HostPartition {
  uint64_t start = 0;  // sectors
  uint64_t size = 0;   // sectors
  unsigned type = 0;   // system id
};
// false when sfdisk fails or lists no table.
bool sfdisk_list(const std::string& image, std::vector<HostPartition>* parts, std::string* out);

// Deterministic file contents: byte i of the file with salt s.
uint8_t pattern_byte(uint32_t salt, uint64_t i);
std::vector<uint8_t> pattern(uint32_t salt, size_t len);
uint32_t name_seed(const std::string& name);

}  // namespace fatfs_test
