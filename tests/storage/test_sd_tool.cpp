// The simulator's `sd` commands, run as a user runs them.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "storage_cards.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

// What one sd command left behind: run_command's result, which tests compare with 0 and 1, and the
// text written to stdout and stderr.
struct ToolResult {
    int status;
    std::string out;
    std::string err;
};

class SdTool : public testing::Test {
protected:
    // Runs "tarvelo-sim sd ARGS" in the test's folder.
    ToolResult sd(const std::string& args) {
        // Output goes to files in the test folder and is read back afterwards. args go in
        // unquoted, so the shell splits them and callers quote paths with spaces themselves.
        std::string out = dir.file("stdout"), err = dir.file("stderr");
        std::string command = "cd '" + dir.path() + "' && '" TARVELO_SIM_PROGRAM "' sd " + args + " >'" + out +
                              "' 2>'" + err + "'";
        ToolResult result;
        result.status = run_command(command);
        result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    // Commands run in this same folder, so relative names in args and names passed to local()
    // agree.
    std::string local(const std::string& name) { return dir.file(name); }

    TempDir dir;
};

// A tree of files of awkward sizes and names.
struct LocalFile {
    const char* path;
    size_t size;
};

// Sizes sit at zero and one byte and around a 512-byte sector (511, 512, 513), plus one 5 MiB
// file. Paths include nested folders, spaces and non-ASCII bytes.
const LocalFile tree_files[] = {
    {"empty.bin", 0},
    {"one.bin", 1},
    {"sector-1.bin", 511},
    {"sector.bin", 512},
    {"sector+1.bin", 513},
    {"chunked.bin", 70000},
    {"big.bin", 5u << 20},
    {"sub/deeper/leaf.txt", 100},
    {"sub/Long name with spaces.txt", 20},
    {"sub/R\xc3\xa9sum\xc3\xa9 \xc3\x9cnic\xc3\xb6" "de.txt", 30},
};

// Parent folders are made first. Each file gets its own salt, starting at 1 and counting up, so
// files of equal size differ.
void make_tree(const std::string& root) {
    uint32_t salt = 1;
    for(const LocalFile& f : tree_files) {
        std::string path = root + "/" + f.path;
        run_command("mkdir -p \"$(dirname '" + path + "')\"");
        write_file(path, pattern_bytes(f.size, salt++));
    }
}

TEST_F(SdTool, CardMadeAndFilledMountsAtBootAndPassesFsck) {
    ToolResult r = sd("create card.img --size 512M");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    make_tree(local("pkg"));
    r = sd("put card.img pkg /ext/apps/pkg");
    ASSERT_EQ(r.status, 0) << r.err;
    // the 5 MiB file makes the copy long enough to show progress
    EXPECT_NE(r.err.find("\r5.1 / 5.1 MiB\n"), std::string::npos) << r.err;
    r = sd("put card.img pkg/one.bin /ext/single.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // every file comes back identical
    for(const LocalFile& f : tree_files) {
        // Single quotes, because some tree names contain spaces.
        r = sd(std::string("get card.img '/ext/apps/pkg/") + f.path + "' out.bin");
        ASSERT_EQ(r.status, 0) << f.path << ": " << r.err;
        EXPECT_TRUE(read_file(local("out.bin")) == read_file(local("pkg/") + f.path)) << f.path;
    }

    r = sd("ls card.img /ext/apps/pkg/sub");
    EXPECT_EQ(r.status, 0);
    // Sizes are right-aligned in a twelve-character column, and folders show DIR with a trailing
    // slash.
    EXPECT_EQ(
        r.out,
        "          20  Long name with spaces.txt\n"
        "          30  R\xc3\xa9sum\xc3\xa9 \xc3\x9cnic\xc3\xb6"
        "de.txt\n"
        "         DIR  deeper/\n");
    r = sd("ls card.img /ext/single.bin");
    EXPECT_EQ(r.out, "           1  single.bin\n");

    // each partition, cut out where the MBR says, is a clean exFAT volume
    std::vector<MbrPartition> partitions = card_read_mbr(local("card.img"));
    ASSERT_EQ(partitions.size(), 2u);
    // 524288 sectors of 512 bytes is 256 MiB for the first partition. The second starts right
    // after it and must end within the 1048576 sectors of a 512 MiB card.
    EXPECT_EQ(partitions[0].sectors, 524288u);
    EXPECT_EQ(partitions[0].first_sector + partitions[0].sectors, partitions[1].first_sector);
    EXPECT_LE(partitions[1].first_sector + partitions[1].sectors, (512u << 20) / 512);
    for(const MbrPartition& p : partitions) {
        // Each partition is cut to its own file first, and fsck.exfat -n only checks it.
        card_cut_partition(local("card.img"), p, local("part.img"));
        std::string output;
        EXPECT_EQ(run_command("fsck.exfat -n '" + local("part.img") + "' 2>&1", &output), 0) << output;
    }

    // the booted image mounts the card: "/bkp" read-only, "/ext" with the files
    std::string expected = read_file(local("pkg/big.bin"));
    ImageRun run = run_image({local("card.img")}, [&expected](Storage* storage) {
        bool read_only = false;
        uint64_t total = 0;
        EXPECT_EQ(storage_common_fs_info(storage, "/bkp", &total, nullptr, &read_only), FSE_OK);
        EXPECT_TRUE(read_only);
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", &total, nullptr, &read_only), FSE_OK);
        EXPECT_FALSE(read_only);
        EXPECT_TRUE(get_file(storage, "/ext/apps/pkg/big.bin") == expected);
    });
    EXPECT_TRUE(run.finished()) << run.message;
    // Any "[E][" line other than the two eMMC probe lines fails the test; the full log is printed.
    EXPECT_EQ(log_without_emmc_probe(run.log).find("[E]["), std::string::npos) << run.log;
}

// Writing and removing under /bkp fail without --allow-bkp and succeed with it; reading needs no
// flag.
TEST_F(SdTool, BackupChangesNeedAllowBkp) {
    ASSERT_EQ(sd("create card.img --size 300M").status, 0);
    write_file(local("cal.bin"), "calibration");

    ToolResult r = sd("put card.img cal.bin /bkp/recovery/cal.bin");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "sd put: /bkp/recovery: access denied (/bkp is read-only; use --allow-bkp)\n");

    r = sd("put --allow-bkp card.img cal.bin /bkp/recovery/cal.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    r = sd("get card.img /bkp/recovery/cal.bin back.bin");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(local("back.bin")), "calibration");

    EXPECT_NE(sd("rm card.img /bkp/recovery/cal.bin").status, 0);
    EXPECT_EQ(sd("rm --allow-bkp card.img /bkp/recovery/cal.bin").status, 0);
    // The file is gone, but the recovery folder remains and lists as empty.
    EXPECT_EQ(sd("ls card.img /bkp/recovery").out, "");
}

TEST_F(SdTool, RemovesFilesAndTrees) {
    ASSERT_EQ(sd("create card.img --size 300M").status, 0);
    make_tree(local("pkg"));
    ASSERT_EQ(sd("put card.img pkg /ext/pkg").status, 0);

    EXPECT_EQ(sd("rm card.img /ext/pkg/one.bin").status, 0);
    // Listing a removed path gives status 1, the same status as rm of a non-empty folder without
    // -r.
    EXPECT_EQ(sd("ls card.img /ext/pkg/one.bin").status, 1);
    ToolResult r = sd("rm card.img /ext/pkg");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "sd rm: /ext/pkg: folder not empty (use -r)\n");
    EXPECT_EQ(sd("rm -r card.img /ext/pkg").status, 0);
    EXPECT_EQ(sd("ls card.img /ext").out, "");
}

// Cards the image did not make: any FAT type the library mounts.
TEST_F(SdTool, WorksOnFat32Cards) {
    // This card comes from card_fat32_partitions instead of sd create; partitions[1] is the second
    // partition, which holds /ext.
    card_fat32_partitions(local("card.img"), 1024ULL << 20, 256);
    write_file(local("a.txt"), "fat32");
    ASSERT_EQ(sd("put card.img a.txt /ext/d/a.txt").status, 0);
    EXPECT_EQ(sd("ls card.img /ext/d").out, "           5  a.txt\n");
    // mtools reads what the image wrote
    std::vector<MbrPartition> partitions = card_read_mbr(local("card.img"));
    ASSERT_EQ(partitions.size(), 2u);
    EXPECT_EQ(card_mtype(local("card.img"), partitions[1], "/d/a.txt"), "fat32");
}

TEST_F(SdTool, ErrorsAreOneLineAndAFailureStatus) {
    struct Case {
        const char* args;
        const char* line;
    };
    // Each case must end with a non-zero status, print exactly its line on stderr and nothing on
    // stdout. The "/extra" case shows that the prefix must match a whole path component.
    const Case cases[] = {
        {"ls missing.img /ext", "sd: missing.img: No such file or directory\n"},
        {"ls card.img /foo", "sd ls: /foo: path must begin with /ext or /bkp\n"},
        {"ls card.img /extra", "sd ls: /extra: path must begin with /ext or /bkp\n"},
        {"get card.img /ext/nope out.bin", "sd get: /ext/nope: file/dir not exist\n"},
        {"get card.img /ext/d out.bin", "sd get: /ext/d: is a folder\n"},
        {"put card.img nothing /ext/x", "sd put: nothing: No such file or directory\n"},
        {"put card.img a.txt /ext", "sd put: /ext: is a folder\n"},
        {"put card.img a.txt /ext/d/a.txt/b", "sd put: /ext/d/a.txt: exists and is not a folder\n"},
        {"create small.img --size 100M",
         "sd create: card size must be at least 264M (256 MiB for /bkp and room for /ext)\n"},
        {"create odd.img --size 12Q", "sd create: invalid size '12Q' (use a number with K, M or G, such as 512M)\n"},
        {"ls blank.img /ext", "sd ls: /ext: volume not mounted (see the log with --verbose)\n"},
        {"ls card.img", "tarvelo-sim: PATH is required (run with --help)\n"},
        {"put card.img looped /ext/looped", "sd put: looped/back: link to a folder, not copied\n"},
    };

    // card.img holds /ext/d/a.txt, so /ext/d is a folder and a.txt is a file in the middle of a
    // longer path. blank.img is 64 MiB with no filesystem. looped/back links to its own parent, so
    // copying looped would never end. missing.img and nothing are never made.
    ASSERT_EQ(sd("create card.img --size 300M").status, 0);
    write_file(local("a.txt"), "a");
    ASSERT_EQ(sd("put card.img a.txt /ext/d/a.txt").status, 0);
    card_blank(local("blank.img"), 64ULL << 20);
    run_command("mkdir '" + local("looped") + "' && ln -s .. '" + local("looped/back") + "'");

    for(const Case& c : cases) {
        ToolResult r = sd(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(r.err, c.line) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

} // namespace
