// Resources stages: clean-up of what the old resource manifest lists, the
// unpack of a resources archive made by GNU tar or Python's tarfile, and
// archive entries that try to leave "/ext".

#include <gtest/gtest.h>

#include <map>

#include <update_executor/worker/update_task_i.h>

#include "storage_cards.h"
#include "storage_sim.h"
#include "update_fixtures.h"

using namespace storage_test;
using namespace update_test;

namespace {

// Fixture for the resources stages. Each test gets its own temp folder and card image. run()
// executes a body against that image and keeps the run's log, so checks on logged text happen
// after the body returns.
class UpdateResources : public testing::Test {
protected:
    // The image path lives inside the temp folder, and card_from_image prepares it before any run
    // uses it.
    void SetUp() override {
        card.image = dir.file("card.img");
        card_from_image(card.image);
    }

    // A run that does not finish fails the test and prints both the message and the log. The log
    // is saved either way, for the checks that follow.
    void run(const std::function<void(Storage*)>& body) {
        ImageRun result = run_image(card, body);
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
        log = result.log;
    }

    // make_archive receives the host tree folder, the space-separated top-level names and the
    // archive path, and returns the shell command that builds the archive.
    void whole_run(
        const std::function<std::string(const std::string&, const std::string&, const std::string&)>& make_archive);

    TempDir dir;
    Card card;
    std::string log;
};

// The same hash goes on every file line. Nothing in these tests compares hashes, only names and
// sizes.
const std::string kHash = "00112233445566778899aabbccddeeff";

// Builds "F:<hash>:<size>:<name>\n". The size defaults to 1 because the hand-made test files hold
// a single "x".
std::string file_line(const std::string& name, size_t size = 1) {
    return "F:" + kHash + ":" + std::to_string(size) + ":" + name + "\n";
}

// A file or a folder.
bool exists(Storage* storage, const std::string& path) {
    // Anything other than FSE_OK from stat counts as absent, so a failing stat and a missing path
    // look the same.
    FileInfo info;
    return storage_common_stat(storage, path.c_str(), &info) == FSE_OK;
}

// Where a log line ending in exactly `text` starts.
size_t line_at(const std::string& log, const std::string& text) {
    // A match only counts when a \r, a \n or the end of the log follows it. So "Removing folder
    // /ext/a" is not found inside "Removing folder /ext/a/b", and the order check below compares
    // the right lines.
    for(size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        // The end of the log counts as a line end, so a last line with no newline still matches.
        char next = at + text.size() < log.size() ? log[at + text.size()] : '\n';
        if(next == '\r' || next == '\n') return at;
    }
    return std::string::npos;
}

// The search resumes one character after each hit, so overlapping hits are counted: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for(size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
    return n;
}

// A tree of files in nested folders on the host, with its resource manifest.
struct Tree {
    std::map<std::string, std::string> files; // relative path -> contents
    // Parents come before their children, so creating folders in this order never needs a missing
    // parent.
    std::vector<std::string> folders; // parents first
    std::string manifest;
};

// The tree has folders prefix0..prefix(top-1), each with sub0..sub(sub-1) holding per_folder
// files. Every D line precedes the F lines beneath it, and each F line records the data's real
// size. For example, make_tree("old", 3, 3, 4, 7) yields 3 + 9 = 12 folders and 36 files.
Tree make_tree(const std::string& prefix, int top, int sub, int per_folder, uint32_t salt) {
    Tree tree;
    tree.manifest = "V:1\nT:1700000000\n";
    for(int a = 0; a < top; a++) {
        std::string folder = prefix + std::to_string(a);
        tree.folders.push_back(folder);
        tree.manifest += "D:" + folder + "\n";
        for(int b = 0; b < sub; b++) {
            std::string inner = folder + "/sub" + std::to_string(b);
            tree.folders.push_back(inner);
            tree.manifest += "D:" + inner + "\n";
            for(int c = 0; c < per_folder; c++) {
                std::string name = inner + "/file" + std::to_string(c) + ".bin";
                // The first argument varies with a, b and c and stays below 3000 through the
                // modulo. The manifest uses data.size(), so it matches whatever pattern returns.
                std::string data = pattern((salt + a * 131 + b * 17 + c * 7) % 3000, salt + a * 100 + b * 10 + c);
                tree.files[name] = data;
                tree.manifest += file_line(name, data.size());
            }
        }
    }
    return tree;
}

// Writes the tree and its Manifest into a host folder.
void write_tree(const std::string& root, const Tree& tree) {
    // Each path is wrapped in single quotes for the shell. Folders follow the parents-first order
    // of tree.folders.
    run_command("mkdir -p '" + root + "'");
    for(const std::string& folder : tree.folders) run_command("mkdir -p '" + root + "/" + folder + "'");
    for(const auto& [name, data] : tree.files) write_file(root + "/" + name, data);
    write_file(root + "/Manifest", tree.manifest);
}

// Puts the tree and its Manifest on the card through the image.
void put_tree(Storage* storage, const Tree& tree) {
    // Folders are made first and parents first, so every file's folder exists before put_file
    // writes into it.
    for(const std::string& folder : tree.folders) storage_simply_mkdir(storage, ("/ext/" + folder).c_str());
    for(const auto& [name, data] : tree.files) put_file(storage, ("/ext/" + name).c_str(), data);
    put_file(storage, "/ext/Manifest", tree.manifest);
}

// A task whose package holds only a resources archive.
UpdateExecutorTask* resources_task(Storage* storage, const std::string& archive) {
    // Only the resources archive is given. The other three paths are marked absent, so parsing the
    // manifest leaves their stages out.
    Package package;
    package.resources = archive;
    package.absent = {"updater_dfu", "updater_sil_fw", "updater_sil_radio_fw"};
    write_package(storage, package);
    UpdateExecutorTask* task = update_executor_task_alloc();
    // The task must parse for the test to mean anything. The caller owns the returned task and
    // frees it.
    EXPECT_TRUE(update_executor_task_parse_manifest(task));
    return task;
}

} // namespace

// The old manifest mixes a CRLF line, a padded "  D:c ", a file that does not exist ("gone"), a
// path leaving /ext, and a non-numeric size "abc". The listing stops at "abc", so the entries
// after it are never acted on.
TEST_F(UpdateResources, CleanupRemovesWhatTheOldManifestLists) {
    run([](Storage* storage) {
        // Debug level is set before the cleanup so its per-entry lines can be checked in the log
        // afterwards.
        kivo_log_set_level(KivoLogLevelDebug);
        for(const char* folder : {"/ext/a", "/ext/a/b", "/ext/c", "/ext/keep", "/ext/late"}) {
            storage_simply_mkdir(storage, folder);
        }
        for(const char* file : {"/ext/a/1", "/ext/a/b/2", "/ext/c/3", "/ext/c/mine", "/ext/keep/4", "/ext/late/5"}) {
            put_file(storage, file, "x");
        }
        put_file(
            storage,
            "/ext/Manifest",
            "V:1\r\nD:a\nD:a/b\n  D:c \n" + file_line("a/1") + file_line("a/b/2") + file_line("c/3") +
                file_line("gone") + file_line("../bkp/escape") + "F:" + kHash + ":abc:keep/4\n" +
                file_line("late/5") + "D:late\n");
        UpdateExecutorTask* task = update_executor_task_alloc();
        // Cleanup runs on a fresh task with no parsed package. It works only from /ext/Manifest on
        // the card.
        update_task_cleanup_resources(task);

        // Listed files go first, then the listed folders, which are empty by that point.
        for(const char* path : {"/ext/a/1", "/ext/a/b/2", "/ext/c/3", "/ext/a/b", "/ext/a"}) {
            EXPECT_FALSE(exists(storage, path)) << path;
        }
        // not listed, or listed after the listing ended: still there
        for(const char* path : {"/ext/c/mine", "/ext/c", "/ext/keep/4", "/ext/late/5", "/ext/late", "/ext/Manifest"}) {
            EXPECT_TRUE(exists(storage, path)) << path;
        }
        // Cleanup leaves the task in the folder-cleanup stage, its last step.
        EXPECT_EQ(update_executor_task_get_state(task)->stage, UpdateExecutorTaskStageResourcesDirCleanup);
        update_executor_task_free(task);
    });
    // "gone" was listed but never created. /ext/c still holds the unlisted "mine", so removing it
    // fails.
    EXPECT_NE(log.find("/ext/gone remove failed, cause "), std::string::npos) << log;
    EXPECT_NE(log.find("/ext/c remove failed, cause "), std::string::npos) << log;
    EXPECT_NE(log.find("../bkp/escape is outside the resources, not removed"), std::string::npos) << log;
    // inner folder first
    ASSERT_NE(line_at(log, "Removing folder /ext/a"), std::string::npos) << log;
    // /ext/a/b is removed before /ext/a, because a folder can only go once it is empty.
    EXPECT_LT(line_at(log, "Removing folder /ext/a/b"), line_at(log, "Removing folder /ext/a"));
    // the listing ended at "abc": nothing after it was touched
    EXPECT_EQ(log.find("Removing /ext/late/5"), std::string::npos);
    EXPECT_EQ(log.find("Removing folder /ext/late"), std::string::npos);
}

// A fresh card has no /ext/Manifest. The run logs a warning, skips the cleanup and still unpacks.
TEST_F(UpdateResources, MissingOldManifestIsOnlyAWarning) {
    std::string tar_dir = dir.file("t");
    run_command("mkdir -p '" + tar_dir + "/new' && echo hello > '" + tar_dir + "/new/f.txt'");
    // The archive holds folder "new" with f.txt, whose content is "hello\n" because echo adds a
    // newline.
    ASSERT_EQ(run_command("tar -cf '" + dir.file("r.tar") + "' -C '" + tar_dir + "' new"), 0);
    std::string archive = read_file(dir.file("r.tar"));
    run([&archive](Storage* storage) {
        UpdateExecutorTask* task = resources_task(storage, archive);
        EXPECT_TRUE(update_task_handle_resources(task));
        EXPECT_EQ(get_file(storage, "/ext/new/f.txt"), "hello\n");
        update_executor_task_free(task);
    });
    EXPECT_NE(log.find("No existing manifest"), std::string::npos) << log;
}

TEST_F(UpdateResources, EmptyArchiveLeavesExtCleaned) {
    // a tar of nothing: two zero blocks
    std::string archive(10240, '\0');
    run([&archive](Storage* storage) {
        storage_simply_mkdir(storage, "/ext/old");
        put_file(storage, "/ext/old/f", "x");
        put_file(storage, "/ext/Manifest", "D:old\n" + file_line("old/f"));
        UpdateExecutorTask* task = resources_task(storage, archive);
        EXPECT_TRUE(update_task_handle_resources(task));
        // The old tree is removed even though the archive adds nothing.
        EXPECT_FALSE(exists(storage, "/ext/old"));
        update_executor_task_free(task);
    });
}

// Names that would leave "/ext", once cleaned as the path join cleans them,
// fail the unpack; nothing lands outside.
TEST_F(UpdateResources, EntriesLeavingExtFailTheUnpack) {
    // The literal is split after \x01 because "\x01b" would otherwise be read as a single hex
    // escape.
    const char* names[] = {"../bkp/x", "/bkp/x", "a/../../x", " ../x", "a/ ../../x", "a\x01" "b", "a/... /x"};
    for(const char* name : names) {
        std::string tar = dir.file("evil.tar");
        // good.txt comes before the refused name and after.txt comes after it. This shows that the
        // unpack stops at the refused entry and keeps what it had already written.
        std::string script =
            "import io, tarfile, sys\n"
            "with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:\n"
            "    for n, d in (('good.txt', b'good'), (sys.argv[2], b'evil'), ('after.txt', b'after')):\n"
            "        i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n";
        write_file(dir.file("evil.py"), script);
        // The name goes to the shell in single quotes. None of these names contains one.
        ASSERT_EQ(run_command("python3 '" + dir.file("evil.py") + "' '" + tar + "' '" + name + "'"), 0);
        std::string archive = read_file(tar);
        run([&archive](Storage* storage) {
            UpdateExecutorTask* task = resources_task(storage, archive);
            EXPECT_FALSE(update_task_handle_resources(task));
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            std::string status = kivo_string_get_cstr(update_executor_task_get_state(task)->status);
            // The status must start with the unpack error text and stage 11. The percent after the
            // dash depends on how far the unpack had got.
            EXPECT_EQ(status.rfind("SD unpack error\n#[11-", 0), 0u) << status;
            for(const char* path : {"/bkp/x", "/ext/bkp/x", "/ext/bkp", "/ext/x", "/ext/a/x", "/ext/after.txt"}) {
                EXPECT_FALSE(exists(storage, path)) << path;
            }
            // entries before the refused one were unpacked
            EXPECT_EQ(get_file(storage, "/ext/good.txt"), "good");
            update_executor_task_free(task);
        });
        // The refusal log quotes the entry name exactly as stored in the archive.
        EXPECT_NE(log.find("Refusing entry outside the destination: \"" + std::string(name) + "\""), std::string::npos)
            << name << "\n" << log;
        std::string data;
        // The host-side read of "x" at index 0 must fail as well, independently of the storage
        // checks above.
        EXPECT_FALSE(card_read_file(card.image, 0, "x", &data)) << name;
    }
}

// An archive whose tree starts with a "/" folder entry (tar -C dir /-style
// listings) installs: the root entry is skipped, the old tree is gone.
TEST_F(UpdateResources, ARootFolderEntryIsSkipped) {
    // The archive holds a "/" directory entry followed by one regular file.
    std::string tar = dir.file("root.tar");
    write_file(dir.file("root.py"),
               "import io, tarfile, sys\n"
               "with tarfile.open(sys.argv[1], 'w', format=tarfile.USTAR_FORMAT) as t:\n"
               "    i = tarfile.TarInfo('/'); i.type = tarfile.DIRTYPE; t.addfile(i)\n"
               "    i = tarfile.TarInfo('new.txt'); i.size = 3; t.addfile(i, io.BytesIO(b'new'))\n");
    ASSERT_EQ(run_command("python3 '" + dir.file("root.py") + "' '" + tar + "'"), 0);
    std::string archive = read_file(tar);
    run([&archive](Storage* storage) {
        storage_simply_mkdir(storage, "/ext/old");
        put_file(storage, "/ext/old/f", "x");
        put_file(storage, "/ext/Manifest", "D:old\n" + file_line("old/f"));
        UpdateExecutorTask* task = resources_task(storage, archive);
        EXPECT_TRUE(update_task_handle_resources(task));
        EXPECT_FALSE(exists(storage, "/ext/old"));
        EXPECT_EQ(get_file(storage, "/ext/new.txt"), "new");
        update_executor_task_free(task);
    });
    // "/" is skipped quietly, unlike "/bkp/x" in the previous test, which is refused.
    EXPECT_EQ(log.find("Refusing entry"), std::string::npos) << log;
}

// A whole resources run: old tree listed in the old Manifest, new archive made
// by `make_archive(tree folder, top-level names, archive path)`.
void UpdateResources::whole_run(const std::function<std::string(const std::string&, const std::string&, const std::string&)>& make_archive) {
    // The old tree is 12 folders and 36 files. The new one is 6 + 30 = 36 folders and 6 × 5 × 10 =
    // 300 files.
    Tree old_tree = make_tree("old", 3, 3, 4, 7);
    Tree new_tree = make_tree("res", 6, 5, 10, 11); // 300 files in 36 folders
    std::string root = dir.file("tree");
    write_tree(root, new_tree);
    std::string list = "Manifest";
    // The list reads "Manifest res0 res1 ... res5", the top-level names the archiver adds.
    for(int a = 0; a < 6; a++) list += " res" + std::to_string(a);
    std::string command = make_archive(root, list, dir.file("res.tar"));
    ASSERT_EQ(run_command(command), 0) << command;
    std::string archive = read_file(dir.file("res.tar"));
    // The count covers file and folder entries only, not any pax headers: 1 + 36 + 300 = 337.
    size_t entries = 1 + new_tree.folders.size() + new_tree.files.size();

    run([&](Storage* storage) {
        put_tree(storage, old_tree);
        UpdateExecutorTask* task = resources_task(storage, archive);

        // Seen collects stage_progress at each unpack report and the last stage seen, so the
        // callback can check that stages never go back.
        struct Seen {
            UpdateExecutorTask* task;
            std::vector<int> unpack; // stage progress during the unpack
            int last_stage = 0;
        } seen = {task};
        update_executor_task_set_progress_callback(
            task,
            [](const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void* context) {
                (void)status;
                (void)percent;
                Seen* seen = (Seen*)context;
                EXPECT_GE((int)stage, seen->last_stage);
                seen->last_stage = stage;
                if(stage == UpdateExecutorTaskStageResourcesFileUnpack) {
                    // This reads stage_progress from the task state, not the percent argument,
                    // which is ignored.
                    seen->unpack.push_back(update_executor_task_get_state(seen->task)->stage_progress);
                }
            },
            &seen);

        ASSERT_TRUE(update_task_handle_resources(task));
        // Setting Completed sends one more report through the callback, so the order check covers
        // the last stage too.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);

        // one report entering the stage, one per entry, one at the end of the archive
        EXPECT_EQ(seen.unpack.size(), entries + 2);
        for(size_t i = 1; i < seen.unpack.size(); i++) EXPECT_GE(seen.unpack[i], seen.unpack[i - 1]) << i;
        // The last report is size × 100 / (size + 1), computed in 64 bits. It never reaches 100:
        // for a 10240-byte archive it is 1024000 / 10241 = 99.
        EXPECT_EQ(seen.unpack.back(), (int)((uint64_t)archive.size() * 100 / (archive.size() + 1)));
        // The report for the first entry must be below 5%, so progress starts near zero rather
        // than after the cleanup.
        EXPECT_LT(seen.unpack[1], 5);

        for(const auto& [name, data] : old_tree.files) EXPECT_FALSE(exists(storage, "/ext/" + name)) << name;
        for(const std::string& folder : new_tree.folders) EXPECT_TRUE(exists(storage, "/ext/" + folder)) << folder;
        for(const std::string& folder : old_tree.folders) {
            EXPECT_FALSE(exists(storage, "/ext/" + folder)) << folder;
        }
        update_executor_task_free(task);
    });
    // the new tree, read back on the host
    for(const auto& [name, data] : new_tree.files) {
        std::string got;
        // Each new file is read back from the host side through the image at index 1, by its path
        // relative to /ext, and compared byte for byte.
        ASSERT_TRUE(card_read_file(card.image, 1, name.c_str(), &got)) << name;
        EXPECT_EQ(got, data) << name;
    }
    std::string manifest;
    ASSERT_TRUE(card_read_file(card.image, 1, "Manifest", &manifest));
    // The Manifest on the card equals the new tree's manifest exactly, so the next run's cleanup
    // lists the new tree.
    EXPECT_EQ(manifest, new_tree.manifest);
    // The old Manifest lists exactly what put_tree made, so no removal should fail.
    EXPECT_EQ(count_of(log, "remove failed"), 0u) << log;
}

TEST_F(UpdateResources, WholeRunWithGnuTar) {
    whole_run([](const std::string& root, const std::string& list, const std::string& tar) {
        // --sort=name fixes the order of entries in GNU tar's output.
        return "tar --sort=name -cf '" + tar + "' -C '" + root + "' " + list;
    });
}

// Python's default format carries pax headers, which are not files
TEST_F(UpdateResources, WholeRunWithPythonTarfile) {
    // The cd makes the stored names relative. tarfile's add recurses into folders, and mode "w"
    // uses the module's default format.
    whole_run([](const std::string& root, const std::string& list, const std::string& tar) {
        return "cd '" + root + "' && python3 -c 'import sys, tarfile\n"
               "with tarfile.open(sys.argv[1], \"w\") as t:\n"
               "    [t.add(n) for n in sys.argv[2:]]' '" + tar + "' " + list;
    });
}
