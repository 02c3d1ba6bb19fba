/*
 * Host-side helpers for the interoperability tests and the corpus maker. TempDir gives a scratch
 * folder that is removed with its contents, and find_tool searches PATH and then fixed system
 * folders. run_tool starts a found tool with standard input from a file, sends its output and
 * errors into files in its own TempDir, and reads them back after the child exits. fsck_volume and
 * sfdisk_list are built on run_tool and read its text with regexes. copy_range and place_file move
 * bytes between image files while keeping holes, and pattern and name_seed give repeatable file
 * contents keyed by path.
 */
#include "host_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

// The parent's environment, copied for the child in run_tool.
extern char** environ;

namespace fatfs_test {

namespace fs = std::filesystem;

// mkdtemp fills in the trailing XXXXXX of a writable copy of the template. On failure path_ stays
// empty: file() then gives "/name", and the destructor removes nothing.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvelo-fatfs-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) path_ = buf.data();
}

// The error_code overload keeps a failed removal from throwing out of a destructor.
TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The fixed folders come after PATH, so a PATH entry wins. Empty entries, from "::" or an unset
// PATH, are skipped, and the first executable match is returned.
std::string find_tool(const std::string& name) {
  std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream ss(dirs);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string p = dir + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// Missing names are joined with ", " in the given order. The result is empty when every tool is
// found.
std::string missing_tools(const std::vector<std::string>& names) {
  std::string missing;
  for (const auto& n : names) {
    if (find_tool(n).empty()) missing += (missing.empty() ? "" : ", ") + n;
  }
  return missing;
}

static std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// status stays -1 when argv is empty, the tool is not found or the spawn fails; err says why in
// the last two cases. The child runs the full path, while its argv[0] stays the name as given.
ToolRun run_tool(const std::vector<std::string>& argv, const std::string& input) {
  ToolRun run;
  if (argv.empty()) return run;
  std::string exe = find_tool(argv[0]);
  if (exe.empty()) {
    run.err = argv[0] + ": not installed";
    return run;
  }
  TempDir io;
  std::string out_path = io.file("out"), err_path = io.file("err");

  // The child's environment: ours, with a UTF-8 locale for the names and
  // mtools' geometry check off (test images have no disk geometry).
  std::vector<std::string> env_strings;
  // Any existing LC_ALL or MTOOLS_SKIP_CHECK is dropped, so the values added next are the only
  // ones.
  for (char** e = environ; *e; e++) {
    if (std::strncmp(*e, "LC_ALL=", 7) == 0 || std::strncmp(*e, "MTOOLS_SKIP_CHECK=", 18) == 0)
      continue;
    env_strings.emplace_back(*e);
  }
  env_strings.emplace_back("LC_ALL=C.UTF-8");
  env_strings.emplace_back("MTOOLS_SKIP_CHECK=1");
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  // Copies argv because posix_spawn takes non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // In the child, fd 0 reads the input file. fds 1 and 2 are truncated files only the owner can
  // read or write.
  posix_spawn_file_actions_addopen(&fa, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, cargv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    run.err = exe + ": " + std::strerror(rc);
    return run;
  }
  int wstatus = 0;
  // waitpid is retried when a signal interrupts it.
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child killed by signal n gets status 128 + n, so SIGKILL (9) gives 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  return run;
}

// There is no O_TRUNC, so an existing file keeps its bytes below the new length, and growing it
// leaves a hole.
bool make_sparse_file(const std::string& path, uint64_t bytes) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, off_t(bytes)) == 0;
  ::close(fd);
  return ok;
}

// dst is created empty and sized to length. Then only data extents of src inside [offset, offset +
// length) are copied, each to its position minus offset. Example: with offset 1 MiB, data at 1 MiB
// + 512 lands at 512. When SEEK_DATA finds no more data, the loop ends with ok still true.
bool copy_range(const std::string& src, uint64_t offset, uint64_t length, const std::string& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::ftruncate(out, off_t(length)) == 0;
  std::vector<uint8_t> buf(1 << 20);
  const uint64_t end = offset + length;
  uint64_t at = offset;
  while (ok && at < end) {
    // Only the data extents are copied; holes stay holes.
    off_t data = ::lseek(in, off_t(at), SEEK_DATA);
    if (data < 0 || uint64_t(data) >= end) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    // If SEEK_HOLE fails, the copy runs to the end of the range.
    uint64_t stop = std::min<uint64_t>(hole < 0 ? end : uint64_t(hole), end);
    for (at = uint64_t(data); ok && at < stop;) {
      size_t want = size_t(std::min<uint64_t>(buf.size(), stop - at));
      ssize_t n = ::pread(in, buf.data(), want, off_t(at));
      // A read of zero bytes or a short write makes ok false, which ends both loops.
      ok = n > 0 && ::pwrite(out, buf.data(), size_t(n), off_t(at - offset)) == n;
      at += n > 0 ? uint64_t(n) : 0;
    }
  }
  ::close(in);
  ::close(out);
  return ok;
}

// dst must already exist, since it is opened without O_CREAT. Each data extent of src is written
// at offset plus its own position. If dst cannot be opened, ok is false and nothing is read.
bool place_file(const std::string& src, const std::string& dst, uint64_t offset) {
  int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(dst.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = out >= 0;
  std::vector<uint8_t> buf(1 << 20);
  for (off_t at = 0; ok;) {
    off_t data = ::lseek(in, at, SEEK_DATA);  // holes stay holes
    if (data < 0) break;
    off_t hole = ::lseek(in, data, SEEK_HOLE);
    for (at = data; ok && at < hole;) {
      ssize_t n = ::pread(in, buf.data(), size_t(std::min<off_t>(off_t(buf.size()), hole - at)), at);
      ok = n > 0 && ::pwrite(out, buf.data(), size_t(n), off_t(offset) + at) == n;
      at += n > 0 ? n : 0;
    }
  }
  ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

// Replaces any existing file. Returns false if opening or writing failed.
bool write_file(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

// The file is opened at its end so tellg gives the size, and then the whole file is read.
bool read_file(const std::string& path, std::vector<uint8_t>* data) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  data->resize(size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data->data()), std::streamsize(data->size()));
  return bool(in);
}

// mtools addresses a volume at a byte offset with an "@@offset" suffix, so "card.img" with 1048576
// gives "card.img@@1048576". Offset 0 gives the plain path.
std::string mtools_image(const std::string& image, uint64_t offset) {
  return offset ? image + "@@" + std::to_string(offset) : image;
}

// -n checks without changing the image. The result is not clean on a non-zero exit or on any
// non-empty line outside the banner and summary patterns. output keeps standard output followed by
// standard error.
FsckResult fsck_volume(const std::string& image, bool exfat) {
  FsckResult r;
  ToolRun run = run_tool({exfat ? "fsck.exfat" : "fsck.fat", "-n", image});
  r.output = run.text();
  if (run.status != 0) return r;
  // Only the banner and the summary line may appear.
  static const std::regex kQuiet(
      R"(^(fsck\.fat \S+ \(.*\)|.*: \d+ files, \d+/\d+ clusters|exfatprogs version : .*|.*: clean\. directories \d+, files \d+)$)");
  std::stringstream ss(r.output);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty() || std::regex_match(line, kQuiet)) continue;
    return r;
  }
  r.clean = true;
  return r;
}

// out receives the tool's text even when it fails, and parts is cleared before parsing. Each line
// matching start, size and a hex type becomes one entry, so "start= 2048, size= 6144, type=c"
// gives {2048, 6144, 0x0c}. Other lines are skipped.
bool sfdisk_list(const std::string& image, std::vector<HostPartition>* parts, std::string* out) {
  ToolRun run = run_tool({"sfdisk", "--dump", image});
  if (out) *out = run.text();
  parts->clear();
  if (run.status != 0) return false;
  static const std::regex kLine(
      R"(start=\s*(\d+),\s*size=\s*(\d+),\s*type=([0-9a-fA-F]+))");
  std::stringstream ss(run.out);
  std::string line;
  while (std::getline(ss, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, kLine)) continue;
    parts->push_back({std::stoull(m[1]), std::stoull(m[2]), unsigned(std::stoul(m[3], nullptr, 16))});
  }
  return !parts->empty();
}

// Each aligned group of 8 bytes shares one 64-bit value mixed from i / 8 and salt, and i % 8 picks
// its bytes lowest first. A byte depends only on salt and i, so any offset of a file can be
// checked alone.
uint8_t pattern_byte(uint32_t salt, uint64_t i) {
  uint64_t x = (i / 8 + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t(salt) << 17);
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 32;
  return uint8_t(x >> (8 * (i % 8)));
}

std::vector<uint8_t> pattern(uint32_t salt, size_t len) {
  std::vector<uint8_t> v(len);
  for (size_t i = 0; i < len; i++) v[i] = pattern_byte(salt, i);
  return v;
}

// A 32-bit hash over the name's raw bytes, so non-ASCII names hash their UTF-8 bytes. Each byte is
// XORed in and the hash is then multiplied.
uint32_t name_seed(const std::string& name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace fatfs_test
