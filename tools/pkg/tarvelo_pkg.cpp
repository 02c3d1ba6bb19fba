// tarvelo-pkg: makes and checks update packages for the Tarvelo updater.
//
//   tarvelo-pkg build OUT --stage FILE [--firmware FILE@ADDRESS]... [--elf FILE]...
//                     [--sil-fw FILE] [--sil-radio-fw FILE] [--resources DIR]
//                     [--name NAME] [--target N] [--session PARTS] [--timestamp S]
//   tarvelo-pkg check (DIR | --card IMAGE) [--target N]
//   tarvelo-pkg image IN.png OUT.image --format FORMAT
//   tarvelo-pkg font ... (see font_command.h)
//   tarvelo-pkg anim OUT FRAME.png[@DURATION]... [--fps N] [--format rgb888|gray4]
//                    [--section NAME=START-END]... [--duration N] [--encoding auto|raw|rle]
//
// OUT is a folder laid out as "/ext" is: copy its contents onto the card's
// second partition. Exit status: 0 fine, 1 bad command line or a file that
// cannot be read or written, 2 the check found problems (one line each).

#include "pkg_anim.h"
#include "pkg_format.h"
#include "pkg_image.h"

#include <sd_tool.h>

#include <image_operator.h>
#include <kivo.h>
#include <sd_card.h>
#include <sim_board.h>
#include <standins.h>
#include <storage/storage.h>
#include <update_lib/dfu_file.h>
#include <update_lib/update_config.h>

#include <cjson/cJSON.h>

#include <CLI/CLI.hpp>

#include "font_command.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The exit statuses the usage text promises: 1 for command-line and file errors, 2 when the check
// found problems.
enum ExitStatus { ExitOk = 0, ExitError = 1, ExitProblems = 2 };

// Returns ExitError so a caller can write `return fail(...)`.
int fail(const std::string& message) {
    fprintf(stderr, "tarvelo-pkg: %s\n", message.c_str());
    return ExitError;
}

// Creates each prefix ending at a slash and then the whole path: "out/update/x" makes "out",
// "out/update", "out/update/x"; starting each search at pos + 1 skips a leading slash, and folders
// that already exist are accepted through EEXIST.
bool make_folders(const std::string& path) {
    std::string partial;
    size_t pos = 0;
    while(pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if(partial.empty()) continue;
        if(mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Filled in by the build subcommand's options in main.
struct BuildOptions {
    std::string out;
    std::string name = "update";
    std::string stage;
    std::vector<std::string> firmware; // FILE@ADDRESS
    std::vector<std::string> elf;
    std::string sil_fw;
    std::string sil_radio_fw;
    std::string resources;
    uint32_t target = pkg::kDefaultTarget;
    std::string session; // comma list of u5, 917, radio, resources; empty: no session file
    // Negative means the resource Manifest is stamped with the current time.
    int64_t timestamp = -1;
};

int command_build(const BuildOptions& o) {
    // Used both for the host output folder and for the manifest path written into the pointer
    // file.
    std::string folder_rel = "update/" + o.name; // below /ext
    std::string folder = o.out + "/" + folder_rel;
    if(!make_folders(folder)) return fail("cannot make folder " + folder);

    // main firmware
    pkg::FlashImage image;
    std::string error;
    for(const std::string& item : o.firmware) {
        // The last '@' splits the argument, so a file name may itself contain '@'.
        size_t at = item.rfind('@');
        if(at == std::string::npos) return fail("--firmware " + item + ": expected FILE@ADDRESS");
        char* end = nullptr;
        std::string address_text = item.substr(at + 1);
        // Base 0 accepts 0x hex, leading-0 octal or decimal; the whole text must parse and fit in
        // 32 bits, e.g. "fw.bin@0x08000000".
        unsigned long long address = strtoull(address_text.c_str(), &end, 0);
        if(address_text.empty() || *end != '\0' || address > 0xFFFFFFFFull) {
            return fail("--firmware " + item + ": bad address " + address_text);
        }
        std::vector<uint8_t> data;
        if(!pkg::read_file(item.substr(0, at), data)) return fail("cannot read " + item.substr(0, at));
        // add refuses bytes that overlap earlier ones, so --firmware and --elf inputs must not
        // cover the same addresses.
        if(!image.add((uint32_t)address, data, error)) return fail(item + ": " + error);
    }
    for(const std::string& path : o.elf) {
        std::vector<uint8_t> data;
        if(!pkg::read_file(path, data)) return fail("cannot read " + path);
        if(!image.add_elf(data, error)) return fail(path + ": " + error);
    }

    // freed on every return
    std::unique_ptr<cJSON, void (*)(cJSON*)> manifest_owner(cJSON_CreateObject(), cJSON_Delete);
    // Owned by manifest_owner above, which frees it on every return below.
    cJSON* manifest = manifest_owner.get();
    cJSON_AddNumberToObject(manifest, "version", 1);
    cJSON_AddNumberToObject(manifest, "target", o.target);
    cJSON_AddStringToObject(manifest, "update_name", o.name.c_str());
    cJSON_AddNumberToObject(manifest, "security_flags", 0);

    std::vector<uint8_t> stage;
    if(!pkg::read_file(o.stage, stage)) return fail("cannot read " + o.stage);
    std::string stage_name = base_name(o.stage);
    // Copied into the package folder under its base name, which is also the name the manifest
    // records.
    if(!pkg::write_file(folder + "/" + stage_name, stage)) return fail("cannot write " + folder + "/" + stage_name);
    cJSON_AddStringToObject(manifest, "updater_stage", stage_name.c_str());
    // CRC-32 of the whole stage file, starting from 0.
    cJSON_AddNumberToObject(manifest, "updater_stage_crc32", pkg::crc32(0, stage.data(), stage.size()));

    // Without --firmware or --elf input no firmware.dfu is written and the manifest has no
    // updater_dfu key.
    if(!image.empty()) {
        std::vector<pkg::Element> elements = image.elements();
        std::vector<uint8_t> dfu = pkg::dfuse_build(elements, "Tarvelo " + o.name);
        // The built file is checked at once; the loop returns on its first problem, so an empty
        // problem list falls through.
        for(const std::string& p : pkg::dfuse_check(dfu)) return fail("firmware: " + p);
        if(!pkg::write_file(folder + "/firmware.dfu", dfu)) return fail("cannot write " + folder + "/firmware.dfu");
        cJSON_AddStringToObject(manifest, "updater_dfu", "firmware.dfu");
    }
    // References to the option strings, so each optional file is copied and recorded by one loop.
    const struct {
        const std::string& path;
        const char* key;
    } copies[] = {{o.sil_fw, "updater_sil_fw"}, {o.sil_radio_fw, "updater_sil_radio_fw"}};
    for(const auto& c : copies) {
        if(c.path.empty()) continue;
        std::vector<uint8_t> data;
        if(!pkg::read_file(c.path, data)) return fail("cannot read " + c.path);
        std::string name = base_name(c.path);
        if(!pkg::write_file(folder + "/" + name, data)) return fail("cannot write " + folder + "/" + name);
        cJSON_AddStringToObject(manifest, c.key, name.c_str());
    }
    if(!o.resources.empty()) {
        std::vector<uint8_t> tar;
        int64_t timestamp = o.timestamp >= 0 ? o.timestamp : (int64_t)time(nullptr);
        if(!pkg::resources_build(o.resources, timestamp, tar, error)) return fail(error);
        if(!pkg::write_file(folder + "/resources.tar", tar)) return fail("cannot write " + folder + "/resources.tar");
        cJSON_AddStringToObject(manifest, "updater_resources", "resources.tar");
    }

    char* text = cJSON_Print(manifest);
    std::string manifest_text(text);
    cJSON_free(text);
    // Measured on cJSON's formatted text, which is exactly what gets written.
    if(manifest_text.size() > pkg::kManifestMax) return fail("manifest would be larger than 10240 bytes");
    if(!pkg::write_file(folder + "/manifest.json", std::vector<uint8_t>(manifest_text.begin(), manifest_text.end()))) {
        return fail("cannot write " + folder + "/manifest.json");
    }
    // the pointer file: the manifest's path on the device, no line end
    std::string pointer = "/ext/" + folder_rel + "/manifest.json";
    // The limit is pkg::kPointerMax.
    if(pointer.size() > pkg::kPointerMax) return fail("manifest path " + pointer + " is longer than 255 bytes");
    // Written at OUT's root, which becomes /ext/.sys_update.txt on the card.
    if(!pkg::write_file(o.out + "/.sys_update.txt", std::vector<uint8_t>(pointer.begin(), pointer.end()))) {
        return fail("cannot write " + o.out + "/.sys_update.txt");
    }

    if(!o.session.empty()) {
        bool parts[4] = {false, false, false, false};
        const char* part_names[4] = {"u5", "917", "radio", "resources"};
        const char* keys[4] = {
            "do_update_u5_firmware", "do_update_917_firmware", "do_update_917_radio_stack", "do_update_resources"};
        size_t pos = 0;
        // The <= lets an empty part after a trailing comma reach the name check: "u5,radio" sets
        // parts 0 and 2, while "u5," fails on part "". A repeated part is accepted.
        while(pos <= o.session.size()) {
            size_t comma = o.session.find(',', pos);
            std::string part = o.session.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            bool known = false;
            for(int i = 0; i < 4; i++) {
                // Sets both the part's flag and known.
                if(part == part_names[i]) parts[i] = known = true;
            }
            if(!known) return fail("--session: unknown part \"" + part + "\" (u5, 917, radio, resources)");
            if(comma == std::string::npos) break;
            pos = comma + 1;
        }
        cJSON* session = cJSON_CreateObject();
        // All four keys are always written; an unlisted part gets false.
        for(int i = 0; i < 4; i++) cJSON_AddBoolToObject(session, keys[i], parts[i]);
        char* s = cJSON_Print(session);
        std::string session_text(s);
        cJSON_free(s);
        cJSON_Delete(session);
        if(!pkg::write_file(o.out + "/.update_session.json", std::vector<uint8_t>(session_text.begin(), session_text.end()))) {
            return fail("cannot write " + o.out + "/.update_session.json");
        }
    }
    printf("package %s written to %s (pointer /ext/.sys_update.txt -> %s)\n", o.name.c_str(), o.out.c_str(), pointer.c_str());
    return ExitOk;
}

// A package folder on the host, laid out as "/ext".
struct FolderFiles : pkg::PackageFiles {
    std::string root;
    bool read(const std::string& ext_path, std::vector<uint8_t>& data) override {
        // Only paths below "/ext/" are mapped; substr(4) keeps the slash, so "/ext/update/x" reads
        // root + "/update/x".
        if(ext_path.rfind("/ext/", 0) != 0) return false;
        struct stat st;
        std::string path = root + ext_path.substr(4);
        // Anything but an existing regular file counts as absent.
        if(stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        return pkg::read_file(path, data);
    }
};

// A card image, read through the image's own storage service.
struct CardFiles : pkg::PackageFiles {
    std::string image;
    std::string scratch;
    bool read(const std::string& ext_path, std::vector<uint8_t>& data) override {
        SdToolRequest request;
        request.command = SdToolCommand::Get;
        request.image = image;
        request.path = ext_path;
        request.local = scratch;
        // Removes the previous read's copy so its contents cannot be taken for this file.
        unlink(scratch.c_str());
        // each read boots the image afresh, in a child process (the image's
        // state starts at power-up); a missing file is a finding of the
        // check, not an error to print here
        fflush(stdout);
        // Pending output is flushed before fork so it does not also sit in the child's copy of the
        // buffers.
        fflush(stderr);
        pid_t child = fork();
        if(child < 0) return false;
        if(child == 0) {
            // Only the child's stderr is discarded; its stdout still goes to the terminal.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            close(null);
            // _exit ends the child without running exit handlers or flushing the stdio buffers it
            // inherited.
            _exit(sd_tool_run(request));
        }
        int wait_status = 0;
        waitpid(child, &wait_status, 0);
        // A child killed by a signal gives -1 and so a failed read.
        int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
        return status == 0 && pkg::read_file(scratch, data);
    }
};

// What the image's own package code says of a card: run in a booted image.
enum DeviceVerdict {
    // These are the child's exit status; a rejected manifest packs the validation code in the high
    // bits, e.g. code 3 gives 2 + 48 = 50, which device_verdict_text splits back with % 16 and /
    // 16.
    DeviceOk = 0,
    DevicePointerUnreadable = 1,
    DeviceManifestRejected = 2, // + 16 * UpdateConfigValidation
    DeviceDfuUnopened = 3,
    DeviceDfuCrc = 4,
    DeviceDfuHeaders = 5,
    DeviceDidNotFinish = 6,
};

int32_t device_verdict_operator(void* context) {
    (void)context;
    // Opened here and closed at the end of this function, after the file and config are freed.
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    int32_t verdict = DeviceOk;
    KivoString* manifest_path = kivo_string_alloc();
    UpdateConfig* config = update_config_alloc();
    if(!update_config_read_pointer_file(storage, manifest_path)) {
        verdict = DevicePointerUnreadable;
    } else {
        UpdateConfigValidation v = update_config_load(config, kivo_string_get_cstr(manifest_path));
        if(v != UpdateConfigValidationOK) {
            verdict = DeviceManifestRejected + 16 * (int32_t)v;
        } else {
            const KivoString* dfu_path =
                updater_manifest_get_path(update_config_get_manifest(config), UpdateManifestPathDfu);
            // A manifest without a DFU path gives "", and the DFU checks are skipped with the
            // verdict still DeviceOk.
            const char* dfu = dfu_path ? kivo_string_get_cstr(dfu_path) : "";
            if(dfu[0]) {
                File* file = storage_file_alloc(storage);
                // The same values as pkg::kDfuVendor, kDfuProduct and kDfuDevice.
                const DfuValidationParams params = {0x0483, 0xDF11, 0xFFFF};
                // The checks run in order and the first failure decides the verdict.
                if(!storage_file_open(file, dfu, FSAM_READ, FSOM_OPEN_EXISTING)) {
                    verdict = DeviceDfuUnopened;
                } else if(!dfu_file_validate_crc(file, nullptr, nullptr)) {
                    verdict = DeviceDfuCrc;
                } else if(dfu_file_validate_headers(file, &params) == 0) {
                    verdict = DeviceDfuHeaders;
                }
                storage_file_close(file);
                storage_file_free(file);
            }
        }
    }
    // Freed on every path, whatever the verdict.
    update_config_free(config);
    kivo_string_free(manifest_path);
    kivo_record_close(RECORD_STORAGE);
    return verdict;
}

// Boots the image with the card in a child process and runs its own checks.
int device_verdict(const std::string& card_path, uint32_t target) {
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if(child < 0) return DeviceDidNotFinish;
    if(child == 0) {
        std::string error;
        SimBoardSetup setup;
        setup.card = card_path;
        // Cast through uint8_t so only the low 8 bits count.
        setup.hw_target = (int)(uint8_t)target;
        std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
        if(!board) _exit(DeviceDidNotFinish);
        // The image's debug UART output is dropped.
        standin_debug_uart_set_sink([](const uint8_t*, size_t, void*) {}, nullptr);
        image_operator_set(device_verdict_operator, nullptr);
        SimConfig config = board->config();
        // 600000 ms, ten minutes of simulated time, bounds the run.
        config.time_limit = sim_time_from_ms(600000);
        SimRunResult result = sim_run(config, image_operator_entry);
        board.reset();
        // Anything but a normal return with the operator's finished message counts as not
        // finishing.
        if(result.status != SimRunStatusReturned || result.message != IMAGE_OPERATOR_FINISHED) _exit(DeviceDidNotFinish);
        _exit(image_operator_get_result());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : DeviceDidNotFinish;
}

std::string device_verdict_text(int verdict) {
    // DeviceManifestRejected is recognised by its low 4 bits; DeviceDidNotFinish and unknown
    // values fall to the default.
    switch(verdict % 16) {
    case DevicePointerUnreadable:
        return "cannot read the pointer file";
    case DeviceManifestRejected:
        return "rejects the manifest (UpdateConfigValidation " + std::to_string(verdict / 16) + ")";
    case DeviceDfuUnopened:
        return "cannot open the DfuSe file";
    case DeviceDfuCrc:
        return "finds the DfuSe CRC wrong";
    case DeviceDfuHeaders:
        return "rejects the DfuSe prefix or suffix";
    default:
        return "did not finish its checks";
    }
}

int command_check(const std::string& folder, const std::string& card, uint32_t target) {
    std::vector<std::string> problems;
    if(!card.empty()) {
        if(access(card.c_str(), R_OK) != 0) return fail("cannot read card image " + card);
        CardFiles files;
        files.image = card;
        // mkstemp rewrites the XXXXXX in this writable array and creates the file.
        char scratch[] = "/tmp/tarvelo-pkg-XXXXXX";
        int fd = mkstemp(scratch);
        if(fd < 0) return fail("cannot make a scratch file");
        // Only the name is kept; each sd_tool child writes the file by that path.
        close(fd);
        files.scratch = scratch;
        problems = pkg::package_check(files, (uint8_t)target);
        unlink(scratch);
        // the image's own code has the last word; only a verdict the checks
        // above did not explain is added
        int verdict = device_verdict(card, target);
        // With problems already listed, the device verdict is not printed at all.
        if(verdict != DeviceOk && problems.empty()) {
            problems.push_back("the device's own check " + device_verdict_text(verdict));
        }
    } else {
        struct stat st;
        // stat follows symlinks, so a link to a folder is accepted.
        if(stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return fail(folder + " is not a folder");
        FolderFiles files;
        files.root = folder;
        problems = pkg::package_check(files, (uint8_t)target);
    }
    for(const std::string& p : problems) printf("problem: %s\n", p.c_str());
    if(!problems.empty()) return ExitProblems;
    printf("package OK\n");
    return ExitOk;
}

// PNG to ".image" in one colour format.
int command_image(const std::string& in, const std::string& out, const std::string& format_name) {
    const pkg::ImageFormat* format = pkg::image_format_by_name(format_name);
    if(format == nullptr) return fail("image: unknown format " + format_name);
    pkg::Rgba picture;
    std::string error;
    if(!pkg::image_read_png(in, &picture, &error)) return fail("image: " + error);
    std::vector<uint8_t> bytes;
    if(!pkg::image_encode(picture, *format, &bytes, &error)) return fail("image: " + in + ": " + error);
    FILE* f = fopen(out.c_str(), "wb");
    if(f == nullptr) return fail("image: cannot write " + out);
    bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose is checked too, because a buffered write can fail only when the stream is closed.
    if(fclose(f) != 0 || !written) return fail("image: cannot write " + out);
    printf("%s: %u x %u %s, %zu bytes\n", out.c_str(), (unsigned)picture.w, (unsigned)picture.h, format->name,
           bytes.size());
    return ExitOk;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Makes and checks Tarvelo update packages"};
    // Exactly one subcommand must be given, so the checks at the end of main can treat check as
    // the remaining case.
    app.require_subcommand(1);

    BuildOptions build;
    CLI::App* b = app.add_subcommand("build", "Write a package into a folder laid out as /ext");
    b->add_option("OUT", build.out, "Output folder (its contents go onto /ext)")->required();
    b->add_option("--stage", build.stage, "Updater stage file (the updater image)")->required();
    b->add_option("--firmware", build.firmware, "Main firmware binary at its load address, FILE@0x08000000 (repeatable)");
    b->add_option("--elf", build.elf, "Main firmware ELF file: its loadable segments (repeatable)");
    b->add_option("--sil-fw", build.sil_fw, "Co-processor application firmware");
    b->add_option("--sil-radio-fw", build.sil_radio_fw, "Co-processor radio stack (NWP) firmware");
    b->add_option("--resources", build.resources, "Folder of resources to unpack onto /ext");
    b->add_option("--name", build.name, "Update name; the package goes to /ext/update/NAME")
        ->capture_default_str()
        ->check([](const std::string& n) {
            // CLI11 treats an empty string as valid; separators, whitespace, ':', "." and ".." are
            // refused so the package stays one folder below /ext/update.
            return n.empty() || n.find_first_of("/\\\n\r\t :") != std::string::npos || n == "." || n == ".."
                       ? std::string("a plain folder name is needed")
                       : std::string();
        });
    // The manifest's target must fit the uint8_t that package_check and the board take.
    b->add_option("--target", build.target, "Hardware target the package is for")->check(CLI::Range(0, 255))->capture_default_str();
    b->add_option("--session", build.session, "Also write a session file installing only these parts: u5,917,radio,resources");
    b->add_option("--timestamp", build.timestamp, "Time stamp of the resource Manifest (seconds; default now)");

    std::string folder, card;
    uint32_t target = pkg::kDefaultTarget;
    CLI::App* c = app.add_subcommand("check", "Check a package folder or a card image; one line per problem");
    c->add_option("DIR", folder, "Package folder laid out as /ext");
    c->add_option("--card", card, "SD card image, read through the image's storage service");
    c->add_option("--target", target, "Hardware target of the device")->check(CLI::Range(0, 255))->capture_default_str();

    std::string image_in, image_out, image_format;
    std::vector<std::string> format_names;
    // Built from the same table image_format_by_name searches, so every accepted name resolves.
    for(const pkg::ImageFormat& f : pkg::image_formats()) format_names.push_back(f.name);
    CLI::App* img = app.add_subcommand("image", "Convert a PNG picture into a .image file");
    img->add_option("IN", image_in, "PNG picture")->required();
    img->add_option("OUT", image_out, "The .image file to write")->required();
    img->add_option("--format", image_format,
                    "Colour format: palette i1 i2 i4 i8, alpha a1 a2 a4 a8 (an opaque grey picture by its "
                    "brightness), colour rgb565 argb8565 rgb565a8 rgb888 argb8888 xrgb8888")
        ->required()
        ->check(CLI::IsMember(format_names));
    FontCommandOptions font;
    CLI::App* f = font_command_add(app, font);
    pkg_anim::Options anim;
    CLI::App* a = pkg_anim::add_subcommand(app, anim);

    // Gives CLI11's errors this tool's prefix and a hint.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("tarvelo-pkg: ") + error.what() + " (run with --help)\n";
    });
    try {
        app.parse(argc, argv);
    } catch(const CLI::ParseError& error) {
        // app.exit prints help or the error; help requests return 0, every other parse error maps
        // to ExitError.
        int code = app.exit(error);
        return code == 0 ? 0 : ExitError;
    }
    // Build, image, font and anim are tested in turn; if none of them was parsed, the subcommand
    // was check.
    if(b->parsed()) return command_build(build);
    if(img->parsed()) return command_image(image_in, image_out, image_format);
    if(f->parsed()) return font_command_run(font, "tarvelo-pkg");
    if(a->parsed()) return pkg_anim::run(anim);
    // True when both are empty or both are given; exactly one is needed.
    if(folder.empty() == card.empty()) return fail("check needs a package folder or --card IMAGE (one of them)");
    return command_check(folder, card, target);
}
