// The whole update on the simulated board, as a user runs it: the demo's
// package on a card, `tarvelo-sim update`, and what the device shows outside
// the image afterwards (exit status, last log lines, flash file, the
// co-processor's images, the card's tree).

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

const std::string build_dir = TARVELO_BUILD_DIR;
const std::string sim = build_dir + "/sim/program/tarvelo-sim";
// each test (its own process under CTest) has its own folder
std::string work;

int run(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Update {
    int status;
    std::string log; // debug UART
    std::string err; // standard error
};

// One update of a fresh copy of the demo card, in its own folder.
Update update(const std::string& name, const std::string& options, const std::string& prepare = "") {
    std::string dir = work + "/" + name;
    EXPECT_EQ(run("rm -rf '" + dir + "' && mkdir -p '" + dir + "' && cp '" + work + "/card.img' '" + dir + "/'"), 0);
    if(!prepare.empty()) {
        EXPECT_EQ(run("cd '" + dir + "' && " + prepare), 0) << prepare;
    }
    Update u;
    u.status = run("cd '" + dir + "' && '" + sim + "' update --card card.img --flash flash.bin --coproc coproc " +
                   "--frames frames " + options + " >update.log 2>update.err");
    u.log = read_file(dir + "/update.log");
    u.err = read_file(dir + "/update.err");
    return u;
}

// The last lines of the log without colour codes and line ends.
std::string tail(const std::string& log, int lines) {
    std::string text;
    for(size_t i = 0; i < log.size(); i++) {
        if(log[i] == '\x1b') {
            while(i < log.size() && log[i] != 'm') i++;
        } else if(log[i] != '\r') {
            text += log[i];
        }
    }
    size_t at = text.size();
    for(int n = 0; n <= lines && at != std::string::npos && at > 0; n++) at = text.rfind('\n', at - 1);
    return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// The path that standard error gives for the last picture of a panel.
std::string last_frame(const Update& u, const std::string& dir, const char* panel) {
    std::string key = std::string("last ") + panel + " frame: ";
    size_t at = u.err.find(key);
    if(at == std::string::npos) return "";
    size_t end = u.err.find('\n', at);
    return dir + "/" + u.err.substr(at + key.size(), end - at - key.size());
}

// Compares a picture with tests/whole/ref/<name>.png, pixel by pixel;
// WHOLE_UPDATE_REFS=1 rewrites the reference (look at it before committing).
std::string compare_frame(const std::string& path, const std::string& name) {
    std::string ref = std::string(getenv("TARVELO_SOURCE_DIR")) + "/tests/whole/ref/" + name + ".png";
    const char* update_refs = getenv("WHOLE_UPDATE_REFS");
    if(update_refs && strcmp(update_refs, "1") == 0) run("cp '" + path + "' '" + ref + "'");
    std::vector<uint8_t> pixels[2];
    std::string files[2] = {path, ref};
    for(int i = 0; i < 2; i++) {
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        if(!png_image_begin_read_from_file(&image, files[i].c_str())) return "cannot read " + files[i];
        image.format = PNG_FORMAT_RGB;
        pixels[i].resize(PNG_IMAGE_SIZE(image));
        if(!png_image_finish_read(&image, nullptr, pixels[i].data(), 0, nullptr)) return "cannot decode " + files[i];
    }
    if(pixels[0] != pixels[1]) return path + " differs from " + ref;
    return "";
}

uint32_t crc_of(const std::string& data) {
    return (uint32_t)crc32(0L, (const Bytef*)data.data(), (uInt)data.size());
}

class UpdateRun : public testing::Test {
protected:
    void SetUp() override {
        work = build_dir + "/tests/whole/" + testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_EQ(run("rm -rf '" + work + "' && mkdir -p '" + work + "'"), 0);
        ASSERT_EQ(run("'" + std::string(getenv("TARVELO_SOURCE_DIR")) + "/tools/demo_card.sh' '" + build_dir + "' '" +
                      work + "'"),
                  0);
    }
};

TEST_F(UpdateRun, TheDemoPackageIsInstalledAndTheDeviceRestarts) {
    Update u = update("ok", "--count-writes");
    ASSERT_EQ(u.status, 0) << u.err << tail(u.log, 20);
    EXPECT_NE(u.err.find("update ended: updated and restarted"), std::string::npos) << u.err;
    // the displays end on the restart scene: "Restarting device..." with its spinner
    EXPECT_EQ(compare_frame(last_frame(u, work + "/ok", "back"), "ok_last_back"), "");
    EXPECT_EQ(compare_frame(last_frame(u, work + "/ok", "front"), "ok_last_front"), "");

    // the flash holds both elements at their addresses and 0xFF elsewhere
    std::string flash = read_file(work + "/ok/flash.bin");
    ASSERT_EQ(flash.size(), 4u << 20);
    std::string expected(4u << 20, '\xff');
    std::string a = read_file(work + "/inputs/fw_a.bin"), b = read_file(work + "/inputs/fw_b.bin");
    expected.replace(0, a.size(), a);
    expected.replace(0x100000, b.size(), b);
    EXPECT_TRUE(flash == expected);

    // both co-processor images byte for byte
    EXPECT_EQ(read_file(work + "/ok/coproc/nwp.rps"), read_file(work + "/inputs/nwp.rps"));
    EXPECT_EQ(read_file(work + "/ok/coproc/m4.rps"), read_file(work + "/inputs/m4.rps"));

    // "/ext": every resource with its contents, the Manifest; the old
    // resources and the session file gone
    ASSERT_EQ(run("cd '" + work + "/ok' && '" + sim + "' sd ls -r --crc card.img /ext >tree.txt"), 0);
    std::string tree = read_file(work + "/ok/tree.txt");
    ASSERT_EQ(run("cd '" + work + "/inputs/resources' && find . -type f | sed 's|^./||' | sort >../files.txt"), 0);
    std::istringstream files(read_file(work + "/inputs/files.txt"));
    int count = 0;
    for(std::string rel; std::getline(files, rel); count++) {
        std::string data = read_file(work + "/inputs/resources/" + rel);
        char line[512];
        snprintf(line, sizeof line, "%12zu  %08x  %s\n", data.size(), crc_of(data), rel.c_str());
        EXPECT_NE(tree.find(line), std::string::npos) << line;
    }
    EXPECT_GE(count, 40);
    EXPECT_NE(tree.find("  Manifest\n"), std::string::npos);
    EXPECT_EQ(tree.find("old_app"), std::string::npos);
    EXPECT_EQ(tree.find(".update_session.json"), std::string::npos);

    // every kind of write operation was counted
    for(const char* kind : {"flash erase", "flash program", "sd write", "co-processor packet"}) {
        size_t at = u.err.find(std::string("write operations: ") + kind + " ");
        ASSERT_NE(at, std::string::npos) << kind;
        EXPECT_GT(atoi(u.err.c_str() + at + strlen("write operations: ") + strlen(kind) + 1), 0) << kind;
    }
}

// Damage that no mount check can prove to be a power cut (a clean card, one
// entry set whose checksum is wrong): the old font's set in the fonts folder
// that the new resources fill. Its folder stays usable, so the update ends
// as on an undamaged card with the same "/ext" tree.
TEST_F(UpdateRun, AnUnreadableEntrySetDoesNotStopTheResources) {
    const char* damage =
        "python3 -c \"import sys; d = bytearray(open('card.img', 'rb').read()); "
        "name = bytes([0xC1, 0]) + 'old_font_7.font'.encode('utf-16-le'); at = d.find(name); "
        "assert at > 64 and d[at - 64] == 0x85; d[at - 62] ^= 0x5A; open('card.img', 'wb').write(d)\"";
    Update damaged = update("damaged", "", damage);
    ASSERT_EQ(damaged.status, 0) << damaged.err << tail(damaged.log, 20);
    Update clean = update("clean", "");
    ASSERT_EQ(clean.status, 0) << clean.err << tail(clean.log, 20);
    std::string ls = "' sd ls -r --crc card.img /ext >tree.txt";
    ASSERT_EQ(run("cd '" + work + "/damaged' && '" + sim + ls), 0);
    ASSERT_EQ(run("cd '" + work + "/clean' && '" + sim + ls), 0);
    std::string tree = read_file(work + "/damaged/tree.txt");
    EXPECT_EQ(tree, read_file(work + "/clean/tree.txt"));
    EXPECT_NE(tree.find("dova_regular_0.font"), std::string::npos) << tree;
}

// Faults end in exit status 1 with the worker's error text and its
// "#[stage-percent]" as the last log lines, and on the failure scene naming
// them (tests/whole/ref/fault_<case>_back.png).
struct FaultCase {
    const char* name;
    const char* options;
    const char* prepare; // shell, in the run's folder
    const char* text;
    const char* suffix;
};

TEST_F(UpdateRun, FaultsEndInTheirErrorTextAndSuffix) {
    // where the unpack starts: the SD write commands of an uninterrupted run
    Update clean = update("clean", "--count-writes");
    ASSERT_EQ(clean.status, 0) << clean.err;
    size_t at = clean.err.find("write operations: sd write ");
    ASSERT_NE(at, std::string::npos);
    int sd_writes = atoi(clean.err.c_str() + at + strlen("write operations: sd write "));
    std::string late_sd_error = "--card-fault write-error-after=" + std::to_string(sd_writes - 30);

    const FaultCase cases[] = {
        {"no_pointer", "", "'" TARVELO_BUILD_DIR "/sim/program/tarvelo-sim' sd rm card.img /ext/.sys_update.txt",
         "Manifest pointer error", "#[1-15]"},
        {"target", "--hw-target 22", "", "HW version mismatch", "#[1-5]"},
        {"dfu_damaged", "",
         "S='" TARVELO_BUILD_DIR "/sim/program/tarvelo-sim' && $S sd get card.img /ext/update/demo/firmware.dfu f.dfu && "
         "printf '\\x5a' | dd of=f.dfu bs=1 seek=5000 conv=notrunc status=none && $S sd rm card.img "
         "/ext/update/demo/firmware.dfu && $S sd put card.img f.dfu /ext/update/demo/firmware.dfu",
         "DFU file CRC mismatch", "#[2-"},
        {"coproc_silent", "--coproc-fault silent", "", "NWP write error", "#[5-0]"},
        {"sd_write_error", late_sd_error.c_str(), "", "SD unpack error", "#[11-"},
        // a card read error inside the radio image: no attempt may send it cut short
        {"coproc_image_read_error", "--card-fault read-error=$(cat block.txt)",
         "python3 -c \"import mmap, sys\n"
         "card = open('card.img', 'rb')\n"
         "img = mmap.mmap(card.fileno(), 0, prot=mmap.PROT_READ)\n"
         "nwp = open('../inputs/nwp.rps', 'rb').read()\n"
         "piece = nwp[len(nwp) // 2 // 512 * 512:][:512]\n"
         "at = img.find(piece)\n"
         "while at % 512: at = img.find(piece, at + 1)\n"
         "print(at // 512)\" > block.txt",
         "NWP write error", "#[5-"},
        // a resource at the place of the archive being unpacked (open all the
        // while): ten attempts, then the unpack fails instead of waiting for ever
        {"resource_over_the_archive", "--time-limit 600",
         "S='" TARVELO_BUILD_DIR "/sim/program/tarvelo-sim' && $S sd get card.img /ext/update/demo/resources.tar r.tar && "
         "mkdir -p x/update/demo && echo over > x/update/demo/resources.tar && "
         "tar --format=ustar -rf r.tar -C x update/demo/resources.tar && $S sd rm card.img "
         "/ext/update/demo/resources.tar && $S sd put card.img r.tar /ext/update/demo/resources.tar",
         "SD unpack error", "#[11-"},
    };
    for(const FaultCase& c : cases) {
        Update u = update(c.name, c.options, c.prepare);
        std::string last = tail(u.log, 2);
        EXPECT_EQ(u.status, 1) << c.name << "\n" << u.err << last;
        EXPECT_NE(last.find(c.text), std::string::npos) << c.name << ": " << last;
        EXPECT_NE(last.find(c.suffix), std::string::npos) << c.name << ": " << last;
        EXPECT_NE(u.err.find("update ended: the update failed"), std::string::npos) << c.name << ": " << u.err;
        EXPECT_EQ(compare_frame(last_frame(u, work + "/" + c.name, "back"), std::string("fault_") + c.name + "_back"), "");
        if(strcmp(c.name, "resource_over_the_archive") == 0) {
            EXPECT_NE(u.log.find("Failed to open '/ext/update/demo/resources.tar', reties: 0"), std::string::npos);
            // the whole update takes about 25 virtual seconds; the limit is 600
            size_t at = u.err.find("virtual ");
            ASSERT_NE(at, std::string::npos) << u.err;
            EXPECT_LT(atof(u.err.c_str() + at + 8), 60.0) << u.err;
        }
        if(strcmp(c.name, "coproc_image_read_error") == 0) {
            EXPECT_NE(u.log.find("Firmware file read error"), std::string::npos) << c.name;
            EXPECT_EQ(u.log.find("917 NWP flashed"), std::string::npos) << c.name;
            EXPECT_FALSE(read_file(work + "/" + c.name + "/coproc/nwp.rps") == read_file(work + "/inputs/nwp.rps"));
        }
    }
}

// A resource at the place of the package's DfuSe file: the firmware stages
// have closed it by the time the resources are unpacked, so the update ends
// (it used to wait for ever on the open file) and the resource is written.
TEST_F(UpdateRun, AResourceAtTheFirmwareFilesPlaceDoesNotHang) {
    Update u = update("resource_over_the_firmware", "--time-limit 600",
                      "S='" TARVELO_BUILD_DIR "/sim/program/tarvelo-sim' && "
                      "$S sd get card.img /ext/update/demo/resources.tar r.tar && "
                      "mkdir -p x/update/demo && echo over > x/update/demo/firmware.dfu && "
                      "tar --format=ustar -rf r.tar -C x update/demo/firmware.dfu && $S sd rm card.img "
                      "/ext/update/demo/resources.tar && $S sd put card.img r.tar /ext/update/demo/resources.tar");
    EXPECT_EQ(u.status, 0) << u.err << tail(u.log, 20);
    std::string dir = work + "/resource_over_the_firmware";
    ASSERT_EQ(run("cd '" + dir + "' && '" + sim + "' sd get card.img /ext/update/demo/firmware.dfu got.dfu"), 0);
    EXPECT_EQ(read_file(dir + "/got.dfu"), "over\n");
}

// A power cut in the middle of a flash program leaves one quad word with a
// bad ECC, listed beside the flash file; the next update erases its page
// before it writes it again, so it never reads the quad word, and the mark
// and its file are gone once it is done.
TEST_F(UpdateRun, ATornFlashProgramLeavesABadEccThatTheNextUpdateErases) {
    Update cut = update("torn_flash", "--power-cut-at-write 500 --torn");
    ASSERT_EQ(cut.status, 3) << cut.err;
    ASSERT_NE(cut.err.find("power cut at write operation 500 (flash program, torn)"), std::string::npos) << cut.err;
    std::string dir = work + "/torn_flash";
    std::string marks = read_file(dir + "/flash.bin.ecc");
    std::istringstream lines(marks);
    std::vector<std::string> addresses;
    for(std::string line; std::getline(lines, line);) {
        if(!line.empty() && line[0] != '#') addresses.push_back(line);
    }
    ASSERT_EQ(addresses.size(), 1u) << marks;
    unsigned long address = strtoul(addresses[0].c_str(), nullptr, 16);
    EXPECT_GE(address, 0x08000000ul);
    EXPECT_LT(address, 0x08200000ul);
    EXPECT_EQ(address % 16, 0u);

    int status = run("cd '" + dir + "' && '" + sim +
                     "' update --card card.img --flash flash.bin --coproc coproc >again.log 2>again.err");
    ASSERT_EQ(status, 0) << read_file(dir + "/again.err");
    EXPECT_EQ(read_file(dir + "/flash.bin.ecc"), "");
    EXPECT_NE(run("test -e '" + dir + "/flash.bin.ecc'"), 0);
    std::string flash = read_file(dir + "/flash.bin");
    std::string expected(4u << 20, '\xff');
    std::string a = read_file(work + "/inputs/fw_a.bin"), b = read_file(work + "/inputs/fw_b.bin");
    expected.replace(0, a.size(), a);
    expected.replace(0x100000, b.size(), b);
    EXPECT_TRUE(flash == expected);
}

TEST_F(UpdateRun, ExitStatusesOfTheOtherOutcomes) {
    Update cut = update("cut_time", "--power-cut-at 500000");
    EXPECT_EQ(cut.status, 3) << cut.err;
    EXPECT_NE(cut.err.find("power cut at 500000 us"), std::string::npos) << cut.err;

    Update limit = update("limit", "--time-limit 0.2");
    EXPECT_EQ(limit.status, 4) << limit.err;

    EXPECT_EQ(update("usage", "--torn").status, 64);
    EXPECT_EQ(update("bad_fault", "--card-fault nonsense").status, 64);
}

} // namespace
