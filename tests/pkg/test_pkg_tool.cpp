// tarvelo-pkg build and check: the package a build writes passes its own
// check, dfu-suffix and GNU tar; every problem the check knows is one line.

#include <pkg_format.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// Exit status and the combined stdout and stderr text of one shell command.
struct Result {
    int status;
    std::string output;
};

// Appends "2>&1" so problem lines the tool prints on stderr land in output, which the tests
// compare exactly. It reads in 4096-byte chunks until end of file, then takes the exit code from
// pclose. A process that did not exit normally, for example one killed by a signal, gets status
// -1.
Result run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    Result result{-1, ""};
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// TARVELO_PKG_PATH is the tool's path, fixed when the tests are compiled. The arguments are joined
// unquoted, so each caller quotes its own paths.
std::string pkg_tool(const std::string& args) {
    return std::string(TARVELO_PKG_PATH) + " " + args;
}

// Copies the characters only; no terminating zero is added to the bytes.
std::vector<uint8_t> bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> slurp(const std::string& path) {
    std::vector<uint8_t> data;
    pkg::read_file(path, data);
    return data;
}

// Writes v in host byte order. The DfuSe and ELF fields it patches are little-endian, so that
// order must match them. The caller keeps at + 4 within f.
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    memcpy(&f[at], &v, 4);
}

// Recomputes the DFU CRC of a DfuSe file after a change.
void fix_crc(std::vector<uint8_t>& f) {
    // The DfuSe suffix ends in a 4-byte CRC over every byte before it. This stores the complement
    // of pkg::crc32, seeded with 0, so that after an edit the check gets past the CRC and reaches
    // the field under test.
    put32(f, f.size() - 4, ~pkg::crc32(0, f.data(), f.size() - 4));
}

// Offset of the first element header in a one-target file.
constexpr size_t kElement0 = 11 + 274;

// Fixture for one package build and its check. Each test gets its own folder, named by process id
// and test name, so runs and tests never share files. SetUp writes the inputs, build() turns them
// into a package under out, and check() runs the checker on that package. The members are public
// so the free helpers and the CheckCase lambdas can reach dir, out and folder.
class PkgTool : public testing::Test {
public:
    std::string dir;
    std::string out; // the package folder, laid out as /ext
    std::string folder; // out + "/update/r2"

protected:
    // Removing the folder first keeps a leftover package from an earlier run from passing for this
    // one. The nested res/fonts/sub makes the archive hold more than one level of folders.
    void SetUp() override {
        dir = testing::TempDir() + "pkg_tool_" + std::to_string(getpid()) + "_" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
        run("rm -rf '" + dir + "'");
        ASSERT_EQ(run("mkdir -p '" + dir + "/res/fonts/sub'").status, 0);
        // 20000 bytes of a varying pattern, so a moved or flipped byte shows. ElementPastTheFile
        // uses 20001, one byte past this size.
        std::vector<uint8_t> fw(20000);
        for(size_t i = 0; i < fw.size(); i++) fw[i] = (uint8_t)(i * 31 + 7);
        pkg::write_file(dir + "/fw.bin", fw);
        pkg::write_file(dir + "/updater.bin", bytes("updater stage image"));
        pkg::write_file(dir + "/app.rps", bytes("co-processor app"));
        pkg::write_file(dir + "/radio.rps", bytes("co-processor radio"));
        pkg::write_file(dir + "/res/fonts/a.font", bytes("font"));
        pkg::write_file(dir + "/res/fonts/sub/b.txt", bytes("b"));
        pkg::write_file(dir + "/res/readme.txt", bytes("readme"));
        // out stands for the card's /ext. folder follows from --name r2.
        out = dir + "/out";
        folder = out + "/update/r2";
    }

    void TearDown() override {
        run("rm -rf '" + dir + "'");
    }

public:
    // A complete package: stage, firmware at 0x08000000, two co-processor images and the
    // resources. The fixed --timestamp makes the archive Manifest's T: line predictable. Extra
    // arguments come last.
    Result build(const std::string& extra = "") {
        return run(pkg_tool("build '" + out + "' --name r2 --stage '" + dir + "/updater.bin' --firmware '" + dir +
                            "/fw.bin@0x08000000' --sil-fw '" + dir + "/app.rps' --sil-radio-fw '" + dir +
                            "/radio.rps' --resources '" + dir + "/res' --timestamp 1700000000 " + extra));
    }

    // Extra arguments such as "--target 44" change what the check expects of the device.
    Result check(const std::string& extra = "") {
        return run(pkg_tool("check '" + out + "' " + extra));
    }
};

TEST_F(PkgTool, BuildWritesAPackageThatPassesItsCheck) {
    // --session writes .update_session.json. Here it sets u5 and resources to true and leaves 917
    // false.
    Result b = build("--session u5,resources");
    ASSERT_EQ(b.status, 0) << b.output;
    // An exact compare, so the pointer file must end without a line break.
    EXPECT_EQ(std::string((const char*)slurp(out + "/.sys_update.txt").data(), slurp(out + "/.sys_update.txt").size()),
              "/ext/update/r2/manifest.json");
    std::string session(reinterpret_cast<const char*>(slurp(out + "/.update_session.json").data()),
                        slurp(out + "/.update_session.json").size());
    EXPECT_NE(session.find("\"do_update_u5_firmware\":\ttrue"), std::string::npos) << session;
    EXPECT_NE(session.find("\"do_update_917_firmware\":\tfalse"), std::string::npos) << session;
    EXPECT_NE(session.find("\"do_update_resources\":\ttrue"), std::string::npos) << session;
    Result c = check();
    EXPECT_EQ(c.status, 0) << c.output;
    // "package OK" must be the whole output, on a single line.
    EXPECT_EQ(c.output, "package OK\n");
}

// Cross-checks our DfuSe file against dfu-suffix, which must find DfuSe version 0x011A in the
// suffix.
TEST_F(PkgTool, DfuSuffixAcceptsOurFiles) {
    ASSERT_EQ(build().status, 0);
    Result r = run("dfu-suffix -c '" + folder + "/firmware.dfu'");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("BCD DFU:\t0x011A"), std::string::npos) << r.output;
    // and notices a flipped byte, as our check does
    std::vector<uint8_t> dfu = slurp(folder + "/firmware.dfu");
    // Offset 1000 lies inside the element data, which starts at 293 (kElement0 + 8). Only the CRC
    // goes wrong, and the check must report that with status 2.
    dfu[1000] ^= 0x40;
    pkg::write_file(folder + "/firmware.dfu", dfu);
    EXPECT_NE(run("dfu-suffix -c '" + folder + "/firmware.dfu'").status, 0);
    Result c = check();
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.output.find("DfuSe CRC mismatch"), std::string::npos) << c.output;
}

TEST_F(PkgTool, CheckAcceptsASuffixThatDfuSuffixAdded) {
    ASSERT_EQ(build().status, 0);
    std::string path = folder + "/firmware.dfu";
    std::vector<uint8_t> dfu = slurp(path);
    // Drops the 16-byte DFU suffix: device, product, vendor, bcdDFU, signature, length and CRC.
    dfu.resize(dfu.size() - 16);
    pkg::write_file(path, dfu);
    // Gives dfu-suffix the same vendor 0x0483, product 0xDF11, device 0xFFFF and bcdDFU 0x011A
    // that our build writes. The check must accept a suffix from either tool.
    Result added = run("dfu-suffix -v 0x0483 -p 0xdf11 -d 0xffff -S 0x011a -a '" + path + "'");
    ASSERT_EQ(added.status, 0) << added.output;
    Result c = check();
    EXPECT_EQ(c.status, 0) << c.output;
}

TEST_F(PkgTool, ResourcesTarIsReadByGnuTarWithFoldersFirst) {
    ASSERT_EQ(build().status, 0);
    Result list = run("tar -tf '" + folder + "/resources.tar'");
    ASSERT_EQ(list.status, 0) << list.output;
    // Manifest is the first member, and each folder is listed before the files in it.
    EXPECT_EQ(list.output, "Manifest\nfonts/\nfonts/a.font\nfonts/sub/\nfonts/sub/b.txt\nreadme.txt\n");
    // -O sends the extracted member to stdout instead of writing it to disk.
    Result manifest = run("tar -xOf '" + folder + "/resources.tar' Manifest");
    // the hashes are MD5 (md5sum of "font", "b", "readme")
    EXPECT_EQ(manifest.output,
              "V:0\nT:1700000000\nD:fonts\nF:47a282dfe68a42d302e22c4920ed9b5e:4:fonts/a.font\n"
              "D:fonts/sub\nF:92eb5ffee6ae2fec3ad71c777531578f:1:fonts/sub/b.txt\n"
              "F:3905d7917f2b3429490b01cfb60d8f5b:6:readme.txt\n");
    Result contents = run("tar -xOf '" + folder + "/resources.tar' fonts/sub/b.txt");
    // "b" with no line break shows the member's bytes are stored unchanged.
    EXPECT_EQ(contents.output, "b");
}

// A 32-bit little-endian ELF with two loadable segments: the second, the
// initialised data, is loaded right after the code (its physical address).
TEST_F(PkgTool, ElfSegmentsBecomePageAlignedElements) {
    std::vector<uint8_t> elf(0x200, 0);
    // ELF header fields: class 1 (32-bit), data 1 (little-endian) and version 1.
    memcpy(elf.data(), "\x7f" "ELF\x01\x01\x01", 7);
    elf[16] = 2; // executable
    elf[18] = 40; // ARM
    // e_phoff is 52, so the program headers start right after the 52-byte ELF header.
    put32(elf, 28, 52); // program headers
    elf[42] = 32; // their size
    elf[44] = 3; // and count
    // Writes one 32-bit program header: type, file offset, virtual address, physical address, file
    // size and memory size.
    auto ph = [&](int i, uint32_t type, uint32_t offset, uint32_t paddr, uint32_t size) {
        size_t at = 52 + (size_t)i * 32;
        put32(elf, at, type);
        put32(elf, at + 4, offset);
        put32(elf, at + 8, 0x20000000); // run address: not what is flashed
        put32(elf, at + 12, paddr);
        put32(elf, at + 16, size);
        put32(elf, at + 20, size);
    };
    // Code is 0x40 bytes at 0x08004000. Data is placed at 0x08004000 + 0x40 = 0x08004040, right
    // after the code, so both merge into one 0x50-byte element.
    ph(0, 1, 0x100, 0x08004000, 0x40);
    ph(1, 1, 0x140, 0x08004040, 0x10);
    ph(2, 6, 0, 0, 0); // not loadable
    // Each byte holds its own offset, so memcmp notices data taken from the wrong place.
    for(size_t i = 0x100; i < 0x150; i++) elf[i] = (uint8_t)i;
    pkg::write_file(dir + "/fw.elf", elf);
    Result b = run(pkg_tool("build '" + out + "' --name r2 --stage '" + dir + "/updater.bin' --elf '" + dir + "/fw.elf'"));
    ASSERT_EQ(b.status, 0) << b.output;
    std::vector<uint8_t> dfu = slurp(folder + "/firmware.dfu");
    // Bounds the reads below: the element header plus its 0x50 data bytes.
    ASSERT_GE(dfu.size(), kElement0 + 8 + 0x50);
    uint32_t address, size, count;
    // The target prefix after the 11-byte DfuSe prefix is: "Target" (6), alternate setting (1),
    // named flag (4), name (255), target size (4), then the element count at 270. The first
    // element header therefore starts at 11 + 274.
    memcpy(&count, &dfu[11 + 270], 4);
    memcpy(&address, &dfu[kElement0], 4);
    memcpy(&size, &dfu[kElement0 + 4], 4);
    EXPECT_EQ(count, 1U);
    EXPECT_EQ(address, 0x08004000U);
    EXPECT_EQ(size, 0x50U);
    EXPECT_EQ(memcmp(&dfu[kElement0 + 8], &elf[0x100], 0x50), 0);
    EXPECT_EQ(check().status, 0);
}

// Worked example for the first case: (0x081FE000 - 0x08000000) / 8 KiB = page 255. The 20000-byte
// image then spans about 2.4 pages, so it runs past page 255. Build errors exit with 1, check
// problems with 2.
TEST_F(PkgTool, BuildRefusesFirmwareTheDeviceCannotWrite) {
    const struct {
        std::string firmware;
        const char* text;
    } cases[] = {
        {"fw.bin@0x081FE000", "reaches past page 255"},
        {"fw.bin@0x08400000", "outside the flash window"},
        {"fw.bin@nowhere", "bad address nowhere"},
        {"fw.bin", "expected FILE@ADDRESS"},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.firmware);
        Result b = run(pkg_tool("build '" + out + "' --stage '" + dir + "/updater.bin' --firmware '" + dir + "/" + c.firmware + "'"));
        EXPECT_EQ(b.status, 1);
        EXPECT_NE(b.output.find(c.text), std::string::npos) << b.output;
        EXPECT_EQ(std::count(b.output.begin(), b.output.end(), '\n'), 1) << b.output;
    }
}

// Each case breaks one thing of a good package; the check names it in one line.
struct CheckCase {
    // Also the test's name suffix through the generator below, so it must be unique and a valid
    // identifier.
    const char* name;
    // Applied to a freshly built good package before the check runs.
    std::function<void(PkgTool&)> mutate;
    // A substring the one problem line must contain.
    const char* problem;
    const char* extra = ""; // arguments of the check
};

// Works on the manifest text as the build wrote it, with a tab after each colon. That is why the
// patterns in the cases contain "\t".
void edit_manifest(PkgTool& t, const std::function<void(std::string&)>& edit) {
    std::vector<uint8_t> m = slurp(t.folder + "/manifest.json");
    std::string text(m.begin(), m.end());
    edit(text);
    pkg::write_file(t.folder + "/manifest.json", bytes(text));
}

// Replaces only the first match. A failed ASSERT here returns only from the lambda, so the
// manifest is written back unchanged after the test has already failed.
void replace_in_manifest(PkgTool& t, const std::string& from, const std::string& to) {
    edit_manifest(t, [&](std::string& text) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    });
}

// crc = true repairs the CRC so the check reaches the broken field. DfuFlippedByte passes false so
// the mismatch itself is reported.
void edit_dfu(PkgTool& t, const std::function<void(std::vector<uint8_t>&)>& edit, bool crc = true) {
    std::vector<uint8_t> dfu = slurp(t.folder + "/firmware.dfu");
    edit(dfu);
    if(crc) fix_crc(dfu);
    pkg::write_file(t.folder + "/firmware.dfu", dfu);
}

// Appends a member of that name to the package's resources archive (GNU tar).
void add_resource(PkgTool& t, const std::string& name) {
    // Each member holds "x\n". Running dirname first creates the folders of nested names. The
    // cases then show that the check still matches names written with "./", "//" or other letter
    // case against the package's own files.
    std::string extra = t.dir + "/extra";
    ASSERT_EQ(run("mkdir -p \"$(dirname '" + extra + "/" + name + "')\" && echo x > '" + extra + "/" + name + "'").status, 0);
    Result r = run("tar --format=ustar -rf '" + t.folder + "/resources.tar' -C '" + extra + "' '" + name + "'");
    ASSERT_EQ(r.status, 0) << r.output;
}

// Worked numbers: "/ext/" plus 251 letters makes 256 bytes. Target 300 wraps to 44 on the device
// (300 - 256). The suffix edits turn the vendor's low byte into 0x0484, the product into 0xDF12
// and the device into 0xFF00. 0x08001000 is 4 KiB from the flash start, so it is not on an 8 KiB
// page boundary.
const CheckCase check_cases[] = {
    {"PointerMissing", [](PkgTool& t) { unlink((t.out + "/.sys_update.txt").c_str()); }, "pointer file /ext/.sys_update.txt is missing"},
    {"PointerEmpty", [](PkgTool& t) { pkg::write_file(t.out + "/.sys_update.txt", {}); }, "pointer file /ext/.sys_update.txt is empty"},
    {"PointerNewline",
     [](PkgTool& t) { pkg::write_file(t.out + "/.sys_update.txt", bytes("/ext/update/r2/manifest.json\n")); },
     "pointer file holds a line break"},
    {"PointerTooLong", [](PkgTool& t) { pkg::write_file(t.out + "/.sys_update.txt", bytes("/ext/" + std::string(251, 'a'))); }, "pointer file is 256 bytes"},
    {"PointerNotOnExt", [](PkgTool& t) { pkg::write_file(t.out + "/.sys_update.txt", bytes("/bkp/m.json")); }, "which is not on /ext"},
    {"ManifestMissing", [](PkgTool& t) { unlink((t.folder + "/manifest.json").c_str()); }, "manifest /ext/update/r2/manifest.json named by the pointer file is missing"},
    {"Manifest10241Bytes",
     [](PkgTool& t) { edit_manifest(t, [](std::string& s) { s.resize(10241, ' '); }); },
     "manifest is 10241 bytes; the device takes 1 to 10240"},
    {"ManifestEmpty", [](PkgTool& t) { pkg::write_file(t.folder + "/manifest.json", {}); }, "manifest is 0 bytes"},
    {"ManifestNotJson", [](PkgTool& t) { pkg::write_file(t.folder + "/manifest.json", bytes("{\"version\": ")); }, "manifest is not a JSON object"},
    {"VersionMissing", [](PkgTool& t) { replace_in_manifest(t, "\"version\":\t1,", ""); }, "manifest has no \"version\""},
    {"VersionTwo", [](PkgTool& t) { replace_in_manifest(t, "\"version\":\t1", "\"version\": 2"); }, "manifest version is 2"},
    {"Target300", [](PkgTool& t) { replace_in_manifest(t, "\"target\":\t21", "\"target\": 300"); }, "manifest target 300 is 44 on the device, whose target is 21"},
    {"TargetOfAnotherDevice", [](PkgTool&) {}, "manifest target 21 is 21 on the device, whose target is 44", "--target 44"},
    {"NameNotAString", [](PkgTool& t) { replace_in_manifest(t, "\"update_name\":\t\"r2\"", "\"update_name\": 5"); }, "manifest field \"update_name\" is not a string"},
    {"CrcNotANumber", [](PkgTool& t) { replace_in_manifest(t, "\"updater_stage_crc32\":\t", "\"updater_stage_crc32\": \"x\", \"old\": "); }, "manifest field \"updater_stage_crc32\" is not a number"},
    {"NoStage", [](PkgTool& t) { replace_in_manifest(t, "\"updater_stage\":\t\"updater.bin\",", ""); }, "manifest has no \"updater_stage\""},
    {"StageMissing", [](PkgTool& t) { unlink((t.folder + "/updater.bin").c_str()); }, "file /ext/update/r2/updater.bin named by \"updater_stage\" is missing"},
    {"StageChanged", [](PkgTool& t) { pkg::write_file(t.folder + "/updater.bin", bytes("updater stage imagE")); }, "stage file CRC-32 is"},
    {"DfuMissing", [](PkgTool& t) { unlink((t.folder + "/firmware.dfu").c_str()); }, "named by \"updater_dfu\" is missing"},
    {"SilFwMissing", [](PkgTool& t) { unlink((t.folder + "/app.rps").c_str()); }, "named by \"updater_sil_fw\" is missing"},
    {"RadioMissing", [](PkgTool& t) { unlink((t.folder + "/radio.rps").c_str()); }, "named by \"updater_sil_radio_fw\" is missing"},
    {"ResourcesMissing", [](PkgTool& t) { unlink((t.folder + "/resources.tar").c_str()); }, "named by \"updater_resources\" is missing"},
    {"DfuFlippedByte", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[kElement0 + 100] ^= 1; }, false); }, "DfuSe CRC mismatch"},
    {"DfuSignature", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[0] = 'd'; }); }, "DfuSe prefix signature is not \"DfuSe\""},
    {"DfuVersion2", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[5] = 2; }); }, "DfuSe prefix version is 2"},
    {"DfuImageSizeOffByOne", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[6]++; }); }, "DfuSe prefix image size is"},
    {"DfuNoTargets", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[10] = 0; }); }, "DfuSe file has no targets"},
    {"DfuBcd0100", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { put32(f, f.size() - 10, 0x55000100); }); }, "DfuSe suffix bcdDFU is 0x0100"},
    {"DfuVendor", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[f.size() - 12] = 0x84; }); }, "DfuSe suffix vendor id is 0x0484"},
    {"DfuProduct", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[f.size() - 14] = 0x12; }); }, "DfuSe suffix product id is 0xDF12"},
    {"DfuDevice", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[f.size() - 16] = 0; }); }, "DfuSe suffix device is 0xFF00"},
    {"DfuSuffixLength", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { f[f.size() - 5] = 17; }); }, "DfuSe suffix length is 17"},
    {"ElementMisaligned", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { put32(f, kElement0, 0x08001000); }); }, "not aligned to an 8 KiB page"},
    {"ElementOutsideTheWindow", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { put32(f, kElement0, 0x08400000); }); }, "outside the flash window"},
    {"ElementPastPage255", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { put32(f, kElement0, 0x081FE000); }); }, "reaches past page 255"},
    {"ElementPastTheFile", [](PkgTool& t) { edit_dfu(t, [](std::vector<uint8_t>& f) { put32(f, kElement0 + 4, 20001); }); }, "runs past the end of the image"},
    {"TarChecksum", [](PkgTool& t) {
         std::vector<uint8_t> tar = slurp(t.folder + "/resources.tar");
         // "Manifest" is the first member, so this changes its name's first letter. The stored
         // header checksum no longer matches.
         tar[0] = 'm';
         pkg::write_file(t.folder + "/resources.tar", tar);
     }, "resources archive: bad tar header checksum at offset 0"},
    {"TarWithoutManifest", [](PkgTool& t) {
         // Rewrites the archive with only fonts, leaving out the Manifest member.
         run("tar --format=ustar -cf '" + t.folder + "/resources.tar' -C '" + t.dir + "/res' fonts");
     }, "resources archive has no Manifest member"},
    {"ResourceOverwritesTheDfu", [](PkgTool& t) { add_resource(t, "update/r2/firmware.dfu"); },
     "resources archive: member update/r2/firmware.dfu would overwrite the package's updater_dfu file /ext/update/r2/firmware.dfu"},
    {"ResourceOverwritesTheArchive", [](PkgTool& t) { add_resource(t, "update/R2/Resources.tar"); },
     "member update/R2/Resources.tar would overwrite the package's updater_resources file"},
    {"ResourceOverwritesTheManifest", [](PkgTool& t) { add_resource(t, "./update//r2/manifest.json"); },
     "would overwrite the package's manifest /ext/update/r2/manifest.json"},
    {"ResourceOverwritesThePointer", [](PkgTool& t) { add_resource(t, ".sys_update.txt"); },
     "member .sys_update.txt would overwrite the pointer file /ext/.sys_update.txt"},
    {"ResourceOverwritesTheSession", [](PkgTool& t) { add_resource(t, ".UPDATE_SESSION.json"); },
     "would overwrite the session file /ext/.update_session.json"},
    {"SessionNotBoolean", [](PkgTool& t) {
         // 1 is a JSON number, not true or false.
         pkg::write_file(t.out + "/.update_session.json", bytes("{\"do_update_resources\": 1}"));
     }, "session field \"do_update_resources\" is not a boolean"},
};

// Lets gtest print a case by its name, rather than dumping the bytes of a struct that holds a
// std::function.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class PkgCheck : public PkgTool, public testing::WithParamInterface<CheckCase> {};

// Every check problem exits with 2 and gives one line starting with "problem: ".
TEST_P(PkgCheck, NamesTheProblemInOneLine) {
    ASSERT_EQ(build().status, 0);
    GetParam().mutate(*this);
    Result c = check(GetParam().extra);
    EXPECT_EQ(c.status, 2) << c.output;
    EXPECT_EQ(c.output.rfind("problem: ", 0), 0U) << c.output;
    EXPECT_NE(c.output.find(GetParam().problem), std::string::npos) << c.output;
    EXPECT_EQ(std::count(c.output.begin(), c.output.end(), '\n'), 1) << c.output;
}

// The test names come from each case's name field, e.g. Problems/PkgCheck.PointerMissing.
INSTANTIATE_TEST_SUITE_P(
    Problems,
    PkgCheck,
    testing::ValuesIn(check_cases),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The limits the device still accepts: exactly 10240 bytes, and target 300, which wraps to 44. The
// resize runs after the replacement so the final size is exact, padded with trailing spaces.
TEST_F(PkgTool, BordersTheDeviceAccepts) {
    ASSERT_EQ(build().status, 0);
    // a manifest of exactly 10240 bytes, and target 300 for a device of target 44
    replace_in_manifest(*this, "\"target\":\t21", "\"target\": 300");
    edit_manifest(*this, [](std::string& s) { s.resize(10240, ' '); });
    Result c = check("--target 44");
    EXPECT_EQ(c.status, 0) << c.output;
}

// Copies the package into a 300 MiB card image made by the simulator tool, then checks it through
// that image's storage instead of the host folder. Removing radio.rps must then give exactly one
// problem line.
TEST_F(PkgTool, ChecksACardThroughTheImagesStorage) {
    ASSERT_EQ(build().status, 0);
    std::string card = dir + "/card.img";
    std::string sim = TARVELO_SIM_PATH;
    ASSERT_EQ(run(sim + " sd create '" + card + "' --size 300M").status, 0);
    ASSERT_EQ(run(sim + " sd put '" + card + "' '" + out + "/update' /ext/update").status, 0);
    ASSERT_EQ(run(sim + " sd put '" + card + "' '" + out + "/.sys_update.txt' /ext/.sys_update.txt").status, 0);
    Result c = run(pkg_tool("check --card '" + card + "'"));
    EXPECT_EQ(c.status, 0) << c.output;
    ASSERT_EQ(run(sim + " sd rm '" + card + "' /ext/update/r2/radio.rps").status, 0);
    c = run(pkg_tool("check --card '" + card + "'"));
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.output, "problem: file /ext/update/r2/radio.rps named by \"updater_sil_radio_fw\" is missing\n");
}

} // namespace
