// Archives written by tools nobody here wrote, GNU tar in its ustar, gnu,
// v7 and posix formats and Python's tarfile in its ustar, GNU and pax
// formats, read back entry by entry: names, types, sizes, link targets and
// data must match the tree they were made from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

#include "tar_walk.h"

namespace fs = std::filesystem;

namespace {

// One entry as the test wants it: `data` is filled only for regular files and `link` only for
// symlinks, so equal empty strings compare the other fields away.
struct Expected {
    unsigned type;
    std::string data;
    std::string link;
};

// Reads the whole file in binary; a file that cannot be opened yields an empty string, which
// `check` rejects up front.
std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the parent directories first, so one call can place a file several levels deep in the
// tree.
void write_all(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << data;
}

class TarPeers : public ::testing::Test {
protected:
    fs::path root;
    fs::path tree;

    void SetUp() override {
        // The process id keeps concurrent runs apart; the tree is rebuilt from nothing each time,
        // so leftovers of an earlier run are cleared first.
        root = fs::temp_directory_path() / ("mtar_peers_" + std::to_string(::getpid()));
        fs::remove_all(root);
        tree = root / "tree";
        // A fixed seed gives `bin` the same 70000 bytes every run; 70000 is not a multiple of 512,
        // so its last data block ends in padding, while `exact512` fills one block with none.
        std::mt19937 rng(5);
        std::string random(70000, '\0');
        for(char& c : random) c = static_cast<char>(rng());
        write_all(tree / "empty", "");
        write_all(tree / "small.txt", "small file\n");
        write_all(tree / "bin", random);
        write_all(tree / "exact512", std::string(512, 'e'));
        write_all(tree / "sub" / "deeper" / "f", "deep");
        fs::create_directories(tree / "sub" / "emptydir");
        // The target is relative, and `expected` compares it against `read_symlink` as stored, not
        // resolved.
        fs::create_symlink("small.txt", tree / "lnk");
        write_all(tree / std::string(100, 'n'), "hundred");
        // The full path is 60+1+60+1+70 = 193 bytes: a ustar writer can only fit it by putting the
        // 121-byte directory part in the 155-byte prefix and the 70-byte leaf in the 100-byte
        // name.
        write_all(tree / std::string(60, 'a') / std::string(60, 'b') / (std::string(70, 'c')), "long path");
        // The 130-byte leaf has no slash to split at and exceeds the 100-byte name field.
        write_all(tree / "w" / (std::string(130, 'x')), "long leaf");
    }
    void TearDown() override { fs::remove_all(root); }

    // what the archive must hold for these top-level names
    std::map<std::string, Expected> expected(const std::vector<std::string>& top) {
        std::map<std::string, Expected> out;
        auto add = [&](const fs::path& p) {
            std::string name = p.lexically_relative(tree).generic_string();
            // The symlink test must come first: `is_directory` follows links and would misfile a
            // link to a directory.
            if(fs::is_symlink(p)) {
                out[name] = {MTAR_TSYM, "", fs::read_symlink(p).string()};
            } else if(fs::is_directory(p)) {
                out[name] = {MTAR_TDIR, "", ""};
            } else {
                out[name] = {MTAR_TREG, read_all(p), ""};
            }
        };
        for(const std::string& t : top) {
            add(tree / t);
            // Only real directories are descended into, so a symlinked directory appears as the
            // link alone.
            if(fs::is_directory(tree / t) && !fs::is_symlink(tree / t)) {
                for(const auto& e : fs::recursive_directory_iterator(tree / t)) add(e.path());
            }
        }
        return out;
    }

    void check(const fs::path& archive, const std::vector<std::string>& top, const std::string& what) {
        MemStream m;
        std::string bytes = read_all(archive);
        ASSERT_FALSE(bytes.empty()) << what;
        m.data.assign(bytes.begin(), bytes.end());
        WalkResult r = walk_archive(m, 1000);
        // The walk must stop at the archive's end record; any other code means it stopped on an
        // error or hit its limit.
        EXPECT_EQ(r.end, MTAR_ENULLRECORD) << what << ": " << mtar_strerror(r.end);
        std::map<std::string, Expected> want = expected(top);
        std::map<std::string, Expected> got;
        for(const WalkedEntry& e : r.entries) {
            std::string name = e.name;
            // Archivers store directories as `sub/`; one trailing slash is stripped to meet the
            // tree's keys, and a name of just `/` is left alone.
            if(name.size() > 1 && name.back() == '/') name.pop_back();
            EXPECT_EQ(got.count(name), 0u) << what << ": twice " << name;
            // For regular files, the bytes read must equal the header size; for other types, both
            // sides are 0 and the check passes.
            EXPECT_EQ(e.type == MTAR_TREG ? e.data.size() : 0u, e.type == MTAR_TREG ? e.size : 0u) << name;
            got[name] = {e.type, std::string(e.data.begin(), e.data.end()), e.type == MTAR_TSYM ? e.linkname : ""};
        }
        // Checked in both directions: extra entries fail here, and absent ones fail below.
        for(const auto& [name, g] : got) EXPECT_EQ(want.count(name), 1u) << what << ": unexpected " << name;
        for(const auto& [name, w] : want) {
            auto it = got.find(name);
            // ASSERT because the comparisons after it dereference `it`.
            ASSERT_NE(it, got.end()) << what << ": missing " << name;
            EXPECT_EQ(it->second.type, w.type) << what << ": " << name;
            EXPECT_EQ(it->second.data, w.data) << what << ": " << name;
            EXPECT_EQ(it->second.link, w.link) << what << ": " << name;
        }
    }

    // Each name becomes ` 'name'` for the shell command line; the fixture's names hold only
    // letters, dots and digits.
    static std::string join(const std::vector<std::string>& names) {
        std::string s;
        for(const auto& n : names) s += " '" + n + "'";
        return s;
    }
};

// an old-style header holds names of at most 99 bytes
const std::vector<std::string> kShort = {"empty", "small.txt", "bin", "exact512", "sub", "lnk"};
// ustar: a name field filled to its 100 bytes, a path split over the prefix
const std::vector<std::string> kUstar = {"empty", "small.txt", "bin", "exact512", "sub", "lnk",
                                         std::string(100, 'n'), std::string(60, 'a')};
// and a last component of 130 bytes, which only extension entries can hold
const std::vector<std::string> kAll = {"empty", "small.txt", "bin", "exact512", "sub", "lnk",
                                       std::string(100, 'n'), std::string(60, 'a'), "w"};

} // namespace

TEST_F(TarPeers, GnuTarFormats) {
    ASSERT_EQ(std::system("tar --version >/dev/null 2>&1"), 0) << "GNU tar is missing";
    const struct {
        const char* format;
        const std::vector<std::string>* names;
    } formats[] = {{"ustar", &kUstar}, {"gnu", &kAll}, {"v7", &kShort}, {"posix", &kAll}, {"oldgnu", &kAll}};
    for(auto f : formats) {
        fs::path out = root / (std::string("gnutar_") + f.format + ".tar");
        // `-C` makes the stored names relative to the tree, and `--sort=name` makes the entry
        // order fixed.
        std::string cmd = "tar --format=" + std::string(f.format) + " --sort=name -C '" + tree.string() +
                          "' -cf '" + out.string() + "'" + join(*f.names) + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        check(out, *f.names, std::string("GNU tar ") + f.format);
    }
}

TEST_F(TarPeers, PythonTarfileFormats) {
    ASSERT_EQ(std::system("python3 -c 'import tarfile' 2>&1"), 0) << "python3 is missing";
    const struct {
        const char* format;
        const std::vector<std::string>* names;
    } formats[] = {{"USTAR_FORMAT", &kUstar}, {"GNU_FORMAT", &kAll}, {"PAX_FORMAT", &kAll}};
    for(auto [format, names] : formats) {
        fs::path out = root / (std::string("python_") + format + ".tar");
        // The script takes the format constant's name as argv[1] and resolves it with `getattr`,
        // the output path as argv[2], and the names after that; `cd` makes the stored names
        // relative.
        std::string cmd = "cd '" + tree.string() +
                          "' && python3 -c 'import sys, tarfile\n"
                          "t = tarfile.open(sys.argv[2], \"w\", format=getattr(tarfile, sys.argv[1]))\n"
                          "[t.add(n) for n in sys.argv[3:]]\n"
                          "t.close()' " +
                          format + " '" + out.string() + "'" + join(*names);
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        check(out, *names, std::string("Python ") + format);
    }
}

TEST_F(TarPeers, GnuTarReadsOurArchives) {
    // names, directories, a prefix-split long path and data as GNU tar sees them
    fs::path out = root / "ours.tar";
    // The reverse direction: microtar writes, and GNU tar must extract without error.
    mtar_t tar;
    ASSERT_EQ(mtar_open(&tar, out.c_str(), "w"), MTAR_ESUCCESS);
    // 120+1+90 = 211 bytes, over the 100-byte name field, so the writer needs the prefix split:
    // 120 bytes fit the 155-byte prefix and 90 fit the name.
    std::string long_path = std::string(120, 'p') + "/" + std::string(90, 'q');
    std::string data(70000, '\0');
    // The data is 70000 bytes, not a multiple of 512, so the block after it must be padded for the
    // next header to be found.
    for(size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7 + i / 300);
    ASSERT_EQ(mtar_write_dir_header(&tar, "dir/"), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_file_header(&tar, "dir/data.bin", static_cast<unsigned>(data.size())), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_data(&tar, data.data(), static_cast<unsigned>(data.size())), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_file_header(&tar, long_path.c_str(), 4), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_data(&tar, "long", 4), MTAR_ESUCCESS);
    // A zero-size file gets a header and no data call.
    ASSERT_EQ(mtar_write_file_header(&tar, "empty", 0), MTAR_ESUCCESS);
    // Finalize before close, so that the archive ends in the records tar expects.
    ASSERT_EQ(mtar_finalize(&tar), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_close(&tar), MTAR_ESUCCESS);

    fs::path dest = root / "extracted";
    fs::create_directories(dest);
    std::string cmd = "tar -C '" + dest.string() + "' -xf '" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_TRUE(fs::is_directory(dest / "dir"));
    EXPECT_EQ(read_all(dest / "dir" / "data.bin"), data);
    EXPECT_EQ(read_all(dest / long_path), "long");
    EXPECT_TRUE(fs::is_regular_file(dest / "empty"));
    EXPECT_EQ(fs::file_size(dest / "empty"), 0u);
}
