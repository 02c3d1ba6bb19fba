// tarvelo-sim run --flash FILE --hw-target N, as a user runs it.

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Outcome of one simulator run. `status` is the exit code, or -1 when the process did not exit
// normally.
struct Result {
    int status;
    std::string output; // standard output and error
};

// Runs the simulator through the shell with a 0.2 s time limit. `args` are pasted in unquoted.
// `2>&1` sends standard error into the same pipe, so `output` holds both streams in the order they
// arrived.
Result run_sim(const std::string& args) {
    std::string command = std::string(TARVELO_SIM_PATH) + " run --time-limit 0.2 " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, ""};
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    // A run ended by a signal gives -1, so a crash never matches an expected exit code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The process id in the name keeps test programs that run at the same time from sharing files.
std::string temp_path(const char* name) {
    return testing::TempDir() + "flash_program_" + name + "_" + std::to_string(getpid());
}

// Returns an empty vector when the file cannot be opened, because both iterators are then at the
// end.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Removes the file first so the simulator must create it. It is expected as 4 MiB of 0xFF, erased
// flash. One byte is then changed, and a second run must leave the file byte for byte as written.
TEST(FlashOption, MissingFileStartsErasedAndKeepsItsContents) {
    std::string path = temp_path("new");
    unlink(path.c_str());
    Result result = run_sim("--flash " + path);
    EXPECT_EQ(result.status, 0) << result.output;
    std::vector<uint8_t> data = read_file(path);
    ASSERT_EQ(data.size(), 4u * 1024 * 1024);
    for(size_t i = 0; i < data.size(); i++) ASSERT_EQ(data[i], 0xFF) << i;

    // what is in the file is what the image finds: the run leaves it as it was
    data[12345] = 0x42;
    {
        // The stream is scoped so it is closed and flushed before the simulator opens the file.
        std::ofstream out(path, std::ios::binary);
        out.write((const char*)data.data(), (std::streamsize)data.size());
    }
    result = run_sim("--flash " + path);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(read_file(path), data);
    unlink(path.c_str());
}

TEST(FlashOption, BadArgumentsAreOneLine) {
    std::string path = temp_path("short");
    {
        std::ofstream out(path, std::ios::binary);
        out << "abc";
    }
    // a flash file whose ECC marks beside it are damaged
    std::string marked = temp_path("marked");
    {
        std::ofstream flash(marked, std::ios::binary);
        // 4u << 20 is 4194304 bytes of 0xFF, the right size, so only the ECC file beside it can
        // make this case fail.
        flash << std::string(4u << 20, '\xff');
        std::ofstream out(marked + ".ecc");
        // The first line is accepted. The second is odd, so it cannot be aligned to a quad word,
        // and it is the line the error must name.
        out << "0x08000010\n0x0800001\n";
    }
    // an unusable file is a failed run (1), a bad option value a usage error (64)
    const struct {
        std::string args;
        int status;
        std::string text;
    } cases[] = {
        {"--flash " + path, 1, "is 3 bytes, not 4194304"},
        {"--flash /nonexistent-folder/flash.bin", 1, "cannot open flash file"},
        {"--hw-target 256", 64, "--hw-target"},
        {"--flash " + marked, 1, "flash ECC file " + marked + ".ecc line 2: not the address of a quad word"},
    };
    // Each case checks the exit status, a fragment of the message, and that the whole combined
    // output is exactly one line.
    for(const auto& c : cases) {
        SCOPED_TRACE(c.args);
        Result result = run_sim(c.args);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.output.find(c.text), std::string::npos) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
    }
    unlink(path.c_str());
    unlink((marked + ".ecc").c_str());
    unlink(marked.c_str());
}

} // namespace
