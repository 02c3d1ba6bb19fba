// Tar extraction onto a card image: archives made by GNU tar (ustar and gnu
// formats) and Python's tarfile, also gzipped by gzip -9 and packed as
// heatshrink streams (checked by heatshrink-ts), unpack to exactly what GNU
// tar itself extracts, compared byte for byte with the host's FAT reader.
// Then the edge cases: format detection, entries skipped or refused, retries
// on a target that cannot be created, cut and corrupt compressed input.

#include <toolbox/tar/tar_archive.h>

#include "storage_cards.h"
#include "storage_sim.h"
#include "toolbox_archives.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace storage_test;
using namespace toolbox_test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

namespace {

// A tree as extracted: relative path -> contents; folders in their own set.
struct Tree {
    // Relative path to contents. card_tree stores an empty string for each file, because the byte
    // comparison is done later through the host's FAT reader.
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
};

// What GNU tar extracts from `archive` (symbolic links left out: the image
// skips them).
Tree reference_tree(const std::string& archive, const std::string& scratch) {
    // Wipes and recreates the scratch folder first, so an earlier extraction cannot leak into this
    // tree. Every path is single-quoted for the shell.
    shell("rm -rf '" + scratch + "' && mkdir -p '" + scratch + "' && tar -xf '" + archive + "' -C '" + scratch + "'");
    Tree tree;
    // Keys are relative to the scratch folder, so for example "<scratch>/bin/random.bin" becomes
    // "bin/random.bin", the same form that card_tree builds.
    for(auto it = fs::recursive_directory_iterator(scratch); it != fs::recursive_directory_iterator(); ++it) {
        std::string relative = fs::relative(it->path(), scratch).string();
        // Symbolic links are tested before is_directory(), which follows links. Without this, the
        // link to small.txt would be read as a second regular file.
        if(it->is_symlink()) continue;
        if(it->is_directory()) {
            tree.folders.insert(relative);
        } else {
            tree.files[relative] = read_file(it->path().string());
        }
    }
    return tree;
}

// Walks a folder of the card through the storage API (inside a run).
void card_tree(Storage* storage, const std::string& root, const std::string& relative, Tree* tree) {
    // One handle lists a single folder. Its entries are gathered first and the handle is freed
    // before any recursion, so no directory stays open while its subfolders are walked.
    File* dir = storage_file_alloc(storage);
    // An empty relative path means the root itself. Children are joined with '/', as in
    // "folder/sub".
    std::string path = relative.empty() ? root : root + "/" + relative;
    EXPECT_TRUE(storage_dir_open(dir, path.c_str())) << path;
    char name[256];
    FileInfo info;
    std::vector<std::pair<std::string, bool>> entries;
    // Names longer than the 256-byte buffer are cut by storage_dir_read. The loop ends when it
    // returns false.
    while(storage_dir_read(dir, &info, name, sizeof(name))) {
        entries.push_back({name, (info.flags & FSF_DIRECTORY) != 0});
    }
    storage_file_free(dir);
    for(const auto& [entry, is_dir] : entries) {
        std::string child = relative.empty() ? entry : relative + "/" + entry;
        if(is_dir) {
            tree->folders.insert(child);
            card_tree(storage, root, child, tree);
        } else {
            // Only the name is recorded here. unpack_and_compare compares file names from this
            // tree, and contents are checked after the run.
            tree->files[child] = "";
        }
    }
}

// Deterministic, moderately compressible contents.
std::string generated(size_t size, uint32_t salt) {
    // Seeding with the salt makes the same size and salt give the same bytes on every run, so the
    // reference and the card copy match.
    std::mt19937 rng(salt);
    std::string block(4096, '\0');
    // A 4096-byte block of the 16 letters 'a' through 'p'. Slices of it repeat, which keeps the
    // output compressible.
    for(auto& c : block) c = (char)('a' + rng() % 16);
    std::string out;
    out.reserve(size);
    // Each round adds a numbered "block n" line, then a slice that starts at offset 0..2047 and
    // asks for 1000..2999 bytes. std::string::append clamps the count at the block's end, so a
    // slice from offset 2047 gives at most 2049 bytes.
    for(uint32_t n = 0; out.size() < size; n++) {
        out += "block " + std::to_string(n) + "\n";
        out.append(block, rng() % 2048, 1000 + rng() % 2000);
    }
    // Trims the overshoot of the last round. For example, generated(5000, 2) returns exactly 5000
    // bytes.
    out.resize(size);
    return out;
}

// Shares one temporary folder, a template card image and the prepared archives across every test.
// Each case copies the template into a fresh card.img, boots it with run_image, and checks both
// the storage API view and the host's FAT reader.
class TarTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so the archives built here are reused by every test instead
    // of being rebuilt per test.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        // template.img is the blank card that card_with copies for each case.
        card_from_image(dir_->file("template.img"));

        // the source tree: empty and small files, random bytes, nested and
        // empty folders, a name of 100 characters, a symbolic link
        std::string tree = dir_->file("tree");
        // bin, the nested sub/deeper path and long hold files. empty_dir stays empty, so
        // folder-only entries must be recreated too.
        shell("mkdir -p '" + tree + "/bin' '" + tree + "/folder/empty_dir' '" + tree + "/folder/sub/deeper' '" + tree +
              "/long'");
        write_file(tree + "/empty.txt", "");
        write_file(tree + "/small.txt", "hello, card\n");
        // 300000 bytes, the figure the "Extracting 300000 bytes" log check expects.
        write_file(tree + "/bin/random.bin", pattern_bytes(300000, 1));
        write_file(tree + "/folder/sub/deeper/file.dat", generated(5000, 2));
        // "long/" (5) + 91 + ".txt" (4) = 100 characters, which fills the 100-byte name field of a
        // ustar header exactly.
        long_name_ = "long/" + std::string(91, 'n') + ".txt";
        EXPECT_EQ(long_name_.size(), 100u);
        write_file(tree + "/" + long_name_, "a name of one hundred characters");
        // A relative link to small.txt. GNU tar keeps it, reference_tree drops it, and the card
        // must skip it.
        shell("ln -s small.txt '" + tree + "/link'");
        // The same entry list, in this order, is given to all three archivers, so bin/random.bin
        // always comes before empty.txt.
        const std::string entries = "bin empty.txt folder link long small.txt";

        shell("tar --format=ustar -cf '" + file("ustar.tar") + "' -C '" + tree + "' " + entries);
        shell("tar --format=gnu -cf '" + file("gnu.tar") + "' -C '" + tree + "' " + entries);
        // sys.argv[1] is the output path and the remaining arguments are the entry names. The
        // script runs inside the tree so that the names stay relative.
        shell("cd '" + tree + "' && python3 -c \"import tarfile, sys\n"
              "with tarfile.open(sys.argv[1], 'w') as t:\n"
              "    [t.add(n) for n in sys.argv[2:]]\" '" + file("python.tar") + "' " + entries);
        // Reading names from /dev/null makes an archive with no entries at all.
        shell("tar -cf '" + file("empty.tar") + "' -T /dev/null");
        // Holds only folders: a/b/c and d, with no files.
        shell("mkdir -p '" + dir_->file("dirs") + "/a/b/c' '" + dir_->file("dirs") + "/d' && tar --format=ustar -cf '" +
              file("dirs.tar") + "' -C '" + dir_->file("dirs") + "' a d");
        // Gzipped copies sit next to each plain archive, so tests can use the same base name with
        // ".gz" added.
        for(const char* name : {"ustar", "gnu", "python"}) {
            gzip_file(file(std::string(name) + ".tar"), file(std::string(name) + ".tar.gz"));
        }
    }
    // Deleting the TempDir removes every file the suite made.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static std::string file(const std::string& name) { return dir_->file(name); }

    // A fresh card with `archive` at /ext/archive.bin.
    std::string card_with(const std::string& data) {
        // The same card.img path is overwritten on every call, so each case starts from the
        // template's contents.
        std::string image = dir_->file("card.img");
        // --sparse=always keeps the copy from writing out the template's zero regions on the host.
        shell("cp --sparse=always '" + dir_->file("template.img") + "' '" + image + "'");
        // A setup boot writes the archive and creates the destination folder, so the body under
        // test finds both in place.
        ImageRun run = run_image({image}, [&](Storage* storage) {
            EXPECT_TRUE(put_file(storage, "/ext/archive.bin", data));
            EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/out"));
        });
        EXPECT_TRUE(run.finished()) << run.message;
        return image;
    }

    ImageRun run_on(const std::string& image, const std::function<void(Storage*)>& body) {
        ImageRun run = run_image({image}, [&](Storage* storage) {
            // Debug level is set so that the log lines the tests look for reach run.log.
            kivo_log_set_level(KivoLogLevelDebug);
            body(storage);
        });
        // The log is printed with the message so that a run that did not finish shows what
        // happened last.
        EXPECT_TRUE(run.finished()) << run.message << "\n" << run.log;
        return run;
    }

    // Unpacks `data` in `mode` to /ext/out and checks the card against GNU
    // tar's own extraction of `reference`, byte for byte.
    std::string unpack_and_compare(
        const std::string& what,
        const std::string& data,
        TarOpenMode mode,
        const std::string& reference) {
        // The reference tree is built before the card run, in its own scratch folder "ref".
        Tree expected = reference_tree(reference, dir_->file("ref"));
        std::string image = card_with(data);
        ImageRun run = run_on(image, [&](Storage* storage) {
            TarArchive* archive = tar_archive_alloc(storage);
            // The reference archive is always an uncompressed .tar, while data may be compressed.
            // The mode decides how the card decodes it.
            EXPECT_TRUE(tar_archive_open(archive, "/ext/archive.bin", mode)) << what;
            EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", nullptr)) << what;
            tar_archive_free(archive);

            Tree got;
            // The listing starts at "/ext/out" with an empty relative path, after the archive has
            // been freed.
            card_tree(storage, "/ext/out", "", &got);
            EXPECT_EQ(got.folders, expected.folders) << what;
            // Only names are compared inside the run. Contents are read afterwards from the image
            // file on the host.
            std::set<std::string> got_files, expected_files;
            for(const auto& f : got.files) got_files.insert(f.first);
            for(const auto& f : expected.files) expected_files.insert(f.first);
            EXPECT_EQ(got_files, expected_files) << what;
        });
        // contents through the host's FAT reader, not the image's
        for(const auto& [path, contents] : expected.files) {
            std::string on_card;
            // The card's "/ext/out" is read here as "/out" on the FAT volume, so "/ext"
            // corresponds to that volume's root.
            EXPECT_TRUE(card_read_file(image, 1, ("/out/" + path).c_str(), &on_card)) << what << ": " << path;
            // Comparing with == inside EXPECT_TRUE keeps large contents, up to 64 MiB, out of the
            // failure message. Only the two sizes are printed.
            EXPECT_TRUE(on_card == contents) << what << ": " << path << " differs (" << on_card.size() << " bytes, expected "
                                             << contents.size() << ")";
        }
        // Returns the run's log so callers can check for specific lines.
        return run.log;
    }

    static TempDir* dir_;
    static std::string long_name_;
};
TempDir* TarTest::dir_ = nullptr;
std::string TarTest::long_name_;

// Archives of other tools ---------------------------------------------------------------------

TEST_F(TarTest, PlainArchivesOfGnuTarAndPythonUnpackIdentically) {
    // Each archiver's output is checked against GNU tar's extraction of that same archive.
    for(const char* name : {"ustar", "gnu", "python"}) {
        std::string archive = file(std::string(name) + ".tar");
        std::string log = unpack_and_compare(name, read_file(archive), TarOpenModeRead, archive);
        EXPECT_THAT(log, HasSubstr("Restoring '/ext/out'")) << name;
        // The tree's symbolic link is named "link", so this line shows that it was skipped rather
        // than refused.
        EXPECT_THAT(log, HasSubstr("not extracting unsupported type \"link\"")) << name << ": symbolic link skipped";
        EXPECT_THAT(log, HasSubstr("Extracting 300000 bytes to 'bin/random.bin'")) << name;
    }
}

TEST_F(TarTest, GzippedArchivesUnpackIdentically) {
    for(const char* name : {"ustar", "gnu", "python"}) {
        std::string archive = file(std::string(name) + ".tar");
        // The .gz file is unpacked on the card, while GNU tar extracts the plain .tar as the
        // reference.
        unpack_and_compare(std::string(name) + " gzip", read_file(archive + ".gz"), TarOpenModeReadGzip, archive);
    }
}

TEST_F(TarTest, HeatshrinkArchivesUnpackIdentically) {
    const std::string tar = read_file(file("ustar.tar"));
    // Three window and look-ahead pairs, each packed and unpacked separately.
    for(auto [window, lookahead] : {std::pair<int, int>{8, 4}, {10, 5}, {13, 4}}) {
        // hsds_pack puts a 7-byte container header in front of the stream.
        std::string packed = hsds_pack(tar, (uint8_t)window, (uint8_t)lookahead);
        // an independent decoder agrees that this is the archive
        std::string decoded, error;
        // The 7-byte header is cut off, so heatshrink_ts sees only the raw stream with the same
        // window and look-ahead.
        if(heatshrink_ts_decode(packed.substr(7), (uint8_t)window, (uint8_t)lookahead, &decoded, &error)) {
            EXPECT_TRUE(decoded == tar) << window << "," << lookahead;
        } else {
            ADD_FAILURE() << error;
        }
        std::string what = "heatshrink " + std::to_string(window) + "," + std::to_string(lookahead);
        unpack_and_compare(what, packed, TarOpenModeReadHeatshrink, file("ustar.tar"));
    }
}

TEST_F(TarTest, EmptyArchiveAndFoldersOnly) {
    // Both explicit plain mode and auto detection must cope with an archive that has no entries
    // and one that has only folders.
    for(TarOpenMode mode : {TarOpenModeRead, TarOpenModeReadAuto}) {
        unpack_and_compare("empty", read_file(file("empty.tar")), mode, file("empty.tar"));
        unpack_and_compare("folders only", read_file(file("dirs.tar")), mode, file("dirs.tar"));
    }
    unpack_and_compare("empty, gzip", read_file(file("empty.tar")), TarOpenModeRead, file("empty.tar"));
}

// 64u << 20 is 67108864 bytes.
TEST_F(TarTest, AFileOf64MiBPlainAndCompressed) {
    std::string big_dir = dir_->file("big");
    shell("mkdir -p '" + big_dir + "'");
    write_file(big_dir + "/big.bin", generated(64u << 20, 64));
    write_file(big_dir + "/after.txt", "the entry after the big one\n");
    // after.txt follows the big entry, so a walk that loses its place after 64 MiB of data would
    // miss it or misread it.
    shell("tar --format=gnu -cf '" + file("big.tar") + "' -C '" + big_dir + "' big.bin after.txt");
    std::string tar = read_file(file("big.tar"));
    unpack_and_compare("64 MiB", tar, TarOpenModeRead, file("big.tar"));
    // Auto mode has to detect both the heatshrink and the gzip forms of the same big archive.
    unpack_and_compare("64 MiB heatshrink 10,5", hsds_pack(tar, 10, 5), TarOpenModeReadAuto, file("big.tar"));
    gzip_file(file("big.tar"), file("big.tar.gz"));
    unpack_and_compare("64 MiB gzip", read_file(file("big.tar.gz")), TarOpenModeReadAuto, file("big.tar"));
    // The large host files are removed here instead of being kept for the suite's teardown.
    shell("rm -rf '" + big_dir + "' '" + file("big.tar") + "' '" + file("big.tar.gz") + "'");
}

// Format detection ------------------------------------------------------------------------------------

TEST_F(TarTest, AutoModeDetectsTheFormatFromTheFirstBytes) {
    // The plain ustar bytes are reused both as a case and as input to hsds_pack.
    std::string ustar = read_file(file("ustar.tar"));
    // an archive whose first entry's name starts with 0x1F 0x8B 0x07: not gzip
    shell("cd '" + dir_->file("tree") + "' && python3 -c \"import tarfile, io, sys\n"
          "with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT, encoding='latin-1') as t:\n"
          "    i = tarfile.TarInfo('\\x1f\\x8b\\x07skip'); i.size = 1; t.addfile(i, io.BytesIO(b'x'))\n"
          "    t.add('small.txt')\" '" + file("magic.tar") + "'");
    std::string magic = read_file(file("magic.tar"));
    // Confirms that the archive starts with those three bytes, since the first header begins with
    // the entry's name.
    ASSERT_EQ(magic.substr(0, 3), std::string("\x1f\x8b\x07"));
    struct {
        const char* name;
        std::string data;
        const char* line;
        const char* reference;
    } cases[] = {
        {"ustar", ustar, "Tarball detected", "ustar.tar"},
        {"gnu", read_file(file("gnu.tar")), "File format cannot be recognized, assuming TAR", "gnu.tar"},
        {"gzip", read_file(file("ustar.tar.gz")), "Gzip detected", "ustar.tar"},
        {"heatshrink", hsds_pack(ustar, 8, 4), "Heatshrink detected", "ustar.tar"},
        {"gzip magic, other method", magic, "Tarball detected", nullptr},
    };
    // Cases with a reference are fully compared. The magic case is checked only by its log and one
    // file.
    for(const auto& c : cases) {
        if(c.reference) {
            std::string log = unpack_and_compare(c.name, c.data, TarOpenModeReadAuto, file(c.reference));
            EXPECT_THAT(log, HasSubstr(c.line)) << c.name;
            continue;
        }
        // The callback refuses names that start with 0x1F, so the crafted first entry is not
        // written and only small.txt is checked.
        ImageRun run = run_on(card_with(c.data), [](Storage* storage) {
            TarArchive* archive = tar_archive_alloc(storage);
            EXPECT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeReadAuto));
            tar_archive_set_file_callback(
                archive, [](const char* name, bool, void*) { return name[0] != '\x1f'; }, nullptr);
            EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
            tar_archive_free(archive);
            EXPECT_EQ(get_file(storage, "/ext/out/small.txt"), "hello, card\n");
        });
        EXPECT_THAT(run.log, HasSubstr(c.line)) << c.name;
        // Auto mode must not take these first bytes for gzip.
        EXPECT_THAT(run.log, Not(HasSubstr("Gzip detected"))) << c.name;
    }
}

// Each case must make tar_archive_open return false. A few cases also check the reason in the log.
TEST_F(TarTest, OpenFailsOnMissingFilesAndBadHeatshrinkContainers) {
    struct {
        const char* name;
        std::string data; // empty: no file
        TarOpenMode mode;
        const char* line;
    } cases[] = {
        {"missing, auto", "", TarOpenModeReadAuto, "Cannot open file: /ext/archive.bin"},
        {"missing, plain", "", TarOpenModeRead, nullptr},
        {"short heatshrink header", "HSDS\x01\x0a", TarOpenModeReadHeatshrink, nullptr},
        {"other magic", std::string("HSDX\x01\x0a\x05", 7) + "abc", TarOpenModeReadHeatshrink, nullptr},
        {"window out of range", std::string("HSDS\x01\x14\x05", 7) + "abc", TarOpenModeReadHeatshrink, "not supported"},
        {"look-ahead out of range", std::string("HSDS\x01\x08\x08", 7) + "abc", TarOpenModeReadAuto, "not supported"},
        {"unknown mode", "x", (TarOpenMode)'q', nullptr},
    };
    for(const auto& c : cases) {
        // The setup always writes a file, "x" when data is empty. For the missing cases it is
        // removed inside the run, before opening.
        std::string image = card_with(c.data.empty() ? "x" : c.data);
        ImageRun run = run_on(image, [&](Storage* storage) {
            // Removing the file inside the run makes the open meet a path that does not exist.
            if(c.data.empty()) storage_common_remove(storage, "/ext/archive.bin");
            TarArchive* archive = tar_archive_alloc(storage);
            EXPECT_FALSE(tar_archive_open(archive, "/ext/archive.bin", c.mode)) << c.name;
            // a failed open leaves an archive that can be freed or opened again
            tar_archive_free(archive);
        });
        // Cases with a null line check only the return value.
        if(c.line) {
            EXPECT_THAT(run.log, HasSubstr(c.line)) << c.name;
        }
    }
}

TEST_F(TarTest, WriteModeMakesAnEmptyArchiveAndReportsNoReadProgress) {
    std::string image = card_with("old contents");
    run_on(image, [](Storage* storage) {
        TarArchive* archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeWrite));
        // The sentinel 7 shows that a false return leaves the output untouched.
        int32_t processed = 7;
        EXPECT_FALSE(tar_archive_get_read_progress(archive, &processed, nullptr));
        EXPECT_EQ(processed, 7);
        tar_archive_free(archive);
    });
    std::string written;
    // "/ext/archive.bin" on the card is "/archive.bin" on the FAT volume.
    ASSERT_TRUE(card_read_file(image, 1, "/archive.bin", &written));
    write_file(file("written.tar"), written);
    // GNU tar reads it as a valid archive with no entries
    EXPECT_EQ(shell("tar -tf '" + file("written.tar") + "'"), "");
    // 1024 zero bytes are two 512-byte zero blocks, the tar end marker with no entries before it.
    EXPECT_EQ(written, std::string(1024, '\0'));
}

// Entries skipped, refused, retried -------------------------------------------------------------------------

// An archive of crafted entries, written by Python's tarfile.
std::string crafted(const std::string& dir, const std::string& entries_python) {
    // Helpers in the script: f adds a file with data, d adds a folder entry, and l adds a symbolic
    // link to a target. entries_python calls them, indented under the with block.
    std::string path = dir + "/crafted.tar";
    shell("python3 -c \"import tarfile, io, sys\n"
          "def f(t, name, data=b''):\n"
          "    i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
          "def d(t, name):\n"
          "    i = tarfile.TarInfo(name); i.type = tarfile.DIRTYPE; t.addfile(i)\n"
          "def l(t, name, target):\n"
          "    i = tarfile.TarInfo(name); i.type = tarfile.SYMTYPE; i.linkname = target; t.addfile(i)\n"
          "with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:\n" +
          entries_python + "\" '" + path + "'");
    return read_file(path);
}

TEST_F(TarTest, RootFolderEntryAndLinksAreSkippedAndTheFilterSkipsAFolder) {
    // dir_->file("") is the suite's temporary folder itself, where crafted.tar is written.
    std::string data = crafted(
        dir_->file(""),
        "    d(t, '/')\n"
        "    d(t, 'keep/')\n"
        "    f(t, 'keep/a.txt', b'aaa')\n"
        "    l(t, 'keep/link', 'a.txt')\n"
        "    d(t, 'skipdir/')\n"
        "    f(t, 'skipdir/b.txt', b'bbb')\n"
        "    f(t, 'top.txt', b'top')\n");
    ImageRun run = run_on(card_with(data), [](Storage* storage) {
        // The callback must convert to a plain function pointer, so it cannot capture. A static
        // can be named without capture, and clear() resets it because static storage outlives this
        // run.
        static std::vector<std::string> offered;
        offered.clear();
        TarArchive* archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeRead));
        tar_archive_set_file_callback(
            archive,
            [](const char* name, bool is_directory, void* context) {
                EXPECT_EQ(context, &offered);
                offered.push_back(std::string(name) + (is_directory ? " (dir)" : ""));
                // Returning false for any name that starts with "skipdir" skips the folder entry
                // and everything under it.
                return strncmp(name, "skipdir", 7) != 0;
            },
            &offered);
        EXPECT_TRUE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
        // The sentinels -1 must be overwritten. After a finished unpack, processed is positive and
        // at most total.
        int32_t processed = -1, total = -1;
        EXPECT_TRUE(tar_archive_get_read_progress(archive, &processed, &total));
        EXPECT_GT(processed, 0);
        EXPECT_LE(processed, total);
        // Both output pointers may be null.
        EXPECT_TRUE(tar_archive_get_read_progress(archive, nullptr, nullptr));
        tar_archive_free(archive);

        // The callback is offered every entry in archive order, including the root "/" and the
        // link, which are skipped anyway.
        EXPECT_EQ(offered, (std::vector<std::string>{"/ (dir)", "keep/ (dir)", "keep/a.txt", "keep/link",
                                                     "skipdir/ (dir)", "skipdir/b.txt", "top.txt"}));
        EXPECT_EQ(get_file(storage, "/ext/out/keep/a.txt"), "aaa");
        EXPECT_EQ(get_file(storage, "/ext/out/top.txt"), "top");
        EXPECT_FALSE(storage_file_exists(storage, "/ext/out/skipdir"));
        EXPECT_FALSE(storage_file_exists(storage, "/ext/out/keep/link"));
    });
    EXPECT_THAT(run.log, HasSubstr("filter: skipping entry \"skipdir/\""));
    EXPECT_THAT(run.log, HasSubstr("filter: skipping entry \"skipdir/b.txt\""));
    EXPECT_THAT(run.log, HasSubstr("not extracting unsupported type \"keep/link\""));
}

TEST_F(TarTest, NamesThatLeaveTheDestinationFailTheUnpack) {
    struct {
        const char* entries;
        const char* name;
    } cases[] = {
        {"    f(t, 'ok.txt', b'ok')\n    f(t, '/abs/x', b'evil')\n", "/abs/x"},
        {"    f(t, 'ok.txt', b'ok')\n    f(t, 'a/../../x', b'evil')\n", "a/../../x"},
        {"    f(t, 'ok.txt', b'ok')\n    d(t, '../up/')\n", "../up/"},
        {"    f(t, 'ok.txt', b'ok')\n    f(t, 'a\\\\\\\\..\\\\\\\\..\\\\\\\\x', b'evil')\n", "a\\..\\..\\x"},
    };
    for(const auto& c : cases) {
        ImageRun run = run_on(card_with(crafted(dir_->file(""), c.entries)), [](Storage* storage) {
            // The destination is one level below /ext/out, so an escape by one or two levels would
            // land in /ext/out or /ext, which are checked below.
            storage_simply_mkdir(storage, "/ext/out/in");
            TarArchive* archive = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeRead));
            // The unpack reports failure, yet ok.txt, which comes before the refused entry, has
            // already been written.
            EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext/out/in", nullptr));
            tar_archive_free(archive);
            EXPECT_EQ(get_file(storage, "/ext/out/in/ok.txt"), "ok");
            EXPECT_FALSE(storage_file_exists(storage, "/ext/x"));
            EXPECT_FALSE(storage_file_exists(storage, "/ext/out/x"));
            EXPECT_FALSE(storage_file_exists(storage, "/ext/abs"));
            EXPECT_FALSE(storage_file_exists(storage, "/ext/out/up"));
        });
        // Each refused name is quoted in the log exactly as stored in the archive.
        EXPECT_THAT(run.log, HasSubstr("Refusing entry outside the destination: \"" + std::string(c.name) + "\""))
            << c.name;
    }
}

// reference_tree strips the scratch prefix, so GNU tar's result has no "." entry to compare
// against.
TEST_F(TarTest, LeadingDotFoldersStayInsideTheDestination) {
    // "tar -C dir ." names entries "./", "./x": they land in the destination
    shell("rm -rf '" + dir_->file("dot") + "' && mkdir -p '" + dir_->file("dot") + "/sub' && echo hi > '" +
          dir_->file("dot") + "/sub/x.txt' && tar --format=ustar -cf '" + file("dot.tar") + "' -C '" +
          dir_->file("dot") + "' .");
    unpack_and_compare("dot", read_file(file("dot.tar")), TarOpenModeRead, file("dot.tar"));
}

// A target that cannot be created, or that is open elsewhere (a file of
// the package being installed), is tried ten times 25 ms apart; then the
// unpack fails instead of waiting for a close that never comes.
TEST_F(TarTest, ATargetThatCannotBeCreatedIsTriedTenTimes25msApart) {
    enum Obstacle { FolderInTheWay, OpenForReading, OpenForWriting };
    for(Obstacle obstacle : {FolderInTheWay, OpenForReading, OpenForWriting}) {
        // Labels any failure with the obstacle's number.
        SCOPED_TRACE(obstacle);
        ImageRun run = run_on(card_with(read_file(file("ustar.tar"))), [obstacle](Storage* storage) {
            // Allocated for every obstacle but opened only for the two "open" cases. It is freed
            // only after the unpack, so the file stays open through every retry.
            File* holder = storage_file_alloc(storage);
            if(obstacle == FolderInTheWay) {
                EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/out/bin"));
                // A folder at the file's own path blocks its creation.
                EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/out/bin/random.bin"));
            } else {
                EXPECT_TRUE(storage_simply_mkdir(storage, "/ext/out/bin"));
                EXPECT_TRUE(put_file(storage, "/ext/out/bin/random.bin", "held"));
                bool reading = obstacle == OpenForReading;
                // Append mode opens for writing without clearing, so the "held" contents can be
                // checked afterwards.
                EXPECT_TRUE(storage_file_open(
                    holder,
                    "/ext/out/bin/random.bin",
                    reading ? FSAM_READ : FSAM_WRITE,
                    reading ? FSOM_OPEN_EXISTING : FSOM_OPEN_APPEND));
            }
            TarArchive* archive = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeRead));
            EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
            tar_archive_free(archive);
            storage_file_free(holder);
            if(obstacle != FolderInTheWay) {
                // The held file keeps its four bytes, so the failed attempts did not overwrite it.
                EXPECT_EQ(get_file(storage, "/ext/out/bin/random.bin"), "held");
            }
        });
        // Captures the tick at the start of each warning line and the number of attempts left.
        std::regex line("(\\d+) \\S*\\[W\\]\\[TarArch\\] \\S*Failed to open '/ext/out/bin/random.bin', reties: (\\d+)");
        std::vector<long> ticks;
        std::vector<int> left;
        for(auto it = std::sregex_iterator(run.log.begin(), run.log.end(), line); it != std::sregex_iterator(); ++it) {
            ticks.push_back(std::stol((*it)[1]));
            left.push_back(std::stoi((*it)[2]));
        }
        // Ten attempts, counting down from 9 to 0.
        EXPECT_EQ(left, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0})) << run.log;
        // a delay of 25 ms lasts at least 25 ticks of 1 ms (the runtime adds the
        // tick it started in)
        for(size_t i = 1; i < ticks.size(); i++) {
            // Consecutive warnings are 25 or 26 ticks apart.
            EXPECT_GE(ticks[i] - ticks[i - 1], 25) << i;
            EXPECT_LE(ticks[i] - ticks[i - 1], 26) << i;
        }
        // the unpack stopped there: nothing after it
        EXPECT_THAT(run.log, Not(HasSubstr("Extracting 0 bytes to 'empty.txt'")));
        EXPECT_THAT(run.log, HasSubstr("Cannot create '/ext/out/bin/random.bin'"));
        EXPECT_THAT(run.log, HasSubstr("Unpack stopped at an entry that failed"));
    }
}

// A file at /ext/out/a blocks the folder a.
TEST_F(TarTest, AFolderThatCannotBeCreatedFailsTheUnpack) {
    ImageRun run = run_on(card_with(read_file(file("dirs.tar"))), [](Storage* storage) {
        EXPECT_TRUE(put_file(storage, "/ext/out/a", "a file where a folder goes"));
        TarArchive* archive = tar_archive_alloc(storage);
        ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", TarOpenModeRead));
        EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext/out", nullptr));
        tar_archive_free(archive);
        // d comes after a in dirs.tar, so the failure stopped the walk before d.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/out/d"));
    });
    EXPECT_THAT(run.log, HasSubstr("/ext/out/a"));
}

// Archives assembled block by block (Python's tarfile makes the headers).
struct Blocks {
    std::string lone_zero_then_entry; // a, one zero block, b, two zero blocks
    std::string lone_zero_at_end; // a, one zero block, end of file
    std::string bad_checksum; // a, then a header whose checksum is wrong
    std::string bad_size_field; // a, then a header whose size is not a number
};

Blocks blocks(const std::string& dir) {
    // entry() builds a ustar header. When a size is given, it overwrites the size field (bytes
    // 124..136), refills the checksum field (148..156) with spaces, sums the header, and stores
    // six octal digits and a NUL. Data is padded to a multiple of 512.
    shell("python3 -c \"import tarfile, sys\n"
          "def entry(name, data, size=None):\n"
          "    i = tarfile.TarInfo(name); i.size = len(data)\n"
          "    h = bytearray(i.tobuf(tarfile.USTAR_FORMAT))\n"
          "    if size is not None:\n"
          "        h[124:136] = size; h[148:156] = b' ' * 8\n"
          "        h[148:155] = ('%06o' % sum(h)).encode() + b'\\\\0'\n"
          "    return bytes(h) + data + bytes((512 - len(data) % 512) % 512)\n"
          "z = bytes(512)\n"
          "a = entry('a.txt', b'aaa')\n"
          "b = entry('b.txt', b'bbb')\n"
          "open(sys.argv[1] + '/lone', 'wb').write(a + z + b + z + z)\n"
          "open(sys.argv[1] + '/lone_end', 'wb').write(a + z)\n"
          "bad = bytearray(b); bad[0] ^= 1\n"
          "open(sys.argv[1] + '/checksum', 'wb').write(a + bytes(bad) + z + z)\n"
          "open(sys.argv[1] + '/size', 'wb').write(a + entry('b.txt', b'bbb', b'0000000x003 ') + z + z)\" '" +
          dir + "'");
    // Each buffer is read back from the host files the script wrote.
    return {read_file(dir + "/lone"), read_file(dir + "/lone_end"), read_file(dir + "/checksum"), read_file(dir + "/size")};
}

// A lone zero block is the end only when another follows or the file ends
// there; otherwise the entries after it would be dropped without a word.
// Every failed walk says why.
TEST_F(TarTest, ALoneZeroBlockEndsTheArchiveOnlyAtItsEnd) {
    // Each a.txt entry is 512 bytes of header plus 512 of padded data, so the lone zero block
    // begins at byte 1024.
    Blocks b = blocks(dir_->file(""));
    // Reuses one host file pair for every gzipped case.
    auto gz = [](const std::string& data) {
        write_file(file("blocks.tar"), data);
        gzip_file(file("blocks.tar"), file("blocks.tar.gz"));
        return read_file(file("blocks.tar.gz"));
    };
    struct {
        const char* name;
        std::string data;
        TarOpenMode mode;
        bool ok;
        const char* line; // the reason a failed walk gives
    } const cases[] = {
        {"plain, entry after a lone zero block", b.lone_zero_then_entry, TarOpenModeRead, false,
         "Archive walk failed: the zero block at 1024 is not its end (an entry follows)"},
        {"gzip, entry after a lone zero block", gz(b.lone_zero_then_entry), TarOpenModeReadGzip, false,
         "is not its end (an entry follows)"},
        {"heatshrink, entry after a lone zero block", hsds_pack(b.lone_zero_then_entry, 8, 4), TarOpenModeReadAuto,
         false, "is not its end (an entry follows)"},
        {"plain, lone zero block at the end of the file", b.lone_zero_at_end, TarOpenModeRead, true, nullptr},
        {"gzip, lone zero block at the end", gz(b.lone_zero_at_end), TarOpenModeReadGzip, true, nullptr},
        {"heatshrink, lone zero block at the end", hsds_pack(b.lone_zero_at_end, 8, 4), TarOpenModeReadHeatshrink,
         true, nullptr},
        {"bad header checksum", b.bad_checksum, TarOpenModeRead, false, "Archive walk failed: bad checksum"},
        {"size field not a number", b.bad_size_field, TarOpenModeRead, false, "Archive walk failed: failure"},
    };
    // Every case opens successfully. Whether the unpack succeeds depends on the case.
    for(const auto& c : cases) {
        ImageRun run = run_on(card_with(c.data), [&c](Storage* storage) {
            TarArchive* archive = tar_archive_alloc(storage);
            ASSERT_TRUE(tar_archive_open(archive, "/ext/archive.bin", c.mode)) << c.name;
            EXPECT_EQ(tar_archive_unpack_to(archive, "/ext/out", nullptr), c.ok) << c.name;
            tar_archive_free(archive);
            // a.txt comes first in every layout, so it is written even when the walk fails later.
            EXPECT_EQ(get_file(storage, "/ext/out/a.txt"), "aaa") << c.name;
        });
        if(c.line) {
            EXPECT_THAT(run.log, HasSubstr(c.line)) << c.name;
        } else {
            EXPECT_THAT(run.log, Not(HasSubstr("Archive walk failed"))) << c.name;
        }
    }
}

TEST_F(TarTest, CutOrCorruptCompressedArchivesFailCleanly) {
    std::string tar = read_file(file("ustar.tar"));
    std::string gz = read_file(file("ustar.tar.gz"));
    std::string hs = hsds_pack(tar, 10, 5);
    std::string gz_corrupt = gz;
    // XORs 40 bytes starting a third of the way into the gzip data with 0x5A, which leaves the
    // header at the start intact.
    for(size_t i = gz.size() / 3; i < gz.size() / 3 + 40; i++) gz_corrupt[i] ^= 0x5A;
    std::string hs_corrupt = hs;
    // Inverts every 97th byte from offset 40 onward, past the 7-byte container header.
    for(size_t i = 40; i < hs.size(); i += 97) hs_corrupt[i] ^= 0xFF;
    struct {
        const char* name;
        std::string data;
        TarOpenMode mode;
    } cases[] = {
        {"gzip cut in the middle", gz.substr(0, gz.size() / 2), TarOpenModeReadGzip},
        {"gzip cut before its trailer", gz.substr(0, gz.size() - 20), TarOpenModeReadAuto},
        {"gzip header only", gz.substr(0, 12), TarOpenModeReadGzip},
        {"gzip corrupt", gz_corrupt, TarOpenModeReadGzip},
        {"heatshrink cut in the middle", hs.substr(0, hs.size() / 2), TarOpenModeReadHeatshrink},
        {"heatshrink header only", hs.substr(0, 7), TarOpenModeReadHeatshrink},
        {"heatshrink corrupt", hs_corrupt, TarOpenModeReadAuto},
        {"plain cut in the middle", tar.substr(0, 150000), TarOpenModeRead},
    };
    // Some inputs may already fail at open. The others must then fail while unpacking.
    for(const auto& c : cases) {
        // Calls run_image directly, so debug logging is not raised and the check below can name
        // the case.
        ImageRun run = run_image({card_with(c.data)}, [&](Storage* storage) {
            TarArchive* archive = tar_archive_alloc(storage);
            // A header-only or cut input may be refused at open, which is also accepted.
            if(tar_archive_open(archive, "/ext/archive.bin", c.mode)) {
                EXPECT_FALSE(tar_archive_unpack_to(archive, "/ext/out", nullptr)) << c.name;
            }
            tar_archive_free(archive);
        });
        // The run must finish rather than hang or stop partway.
        EXPECT_TRUE(run.finished()) << c.name << ": " << run.message << "\n" << run.log;
        // Only the gzip cases check the log, for any of the listed failure lines.
        if(strncmp(c.name, "gzip", 4) == 0) {
            EXPECT_THAT(run.log, ::testing::ContainsRegex("Failed to read|gz_read|Archive (walk failed|data is damaged)")) << c.name;
        }
    }
}

} // namespace
