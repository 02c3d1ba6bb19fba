// Our encoder's streams decoded by heatshrink-ts (npm), an independent
// implementation of the format, run under node as a black box. setup.sh
// installs it under /opt/tarvelo-npm (TARVELO_NPM_PREFIX overrides); a
// missing node or package fails the test with a message saying so.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "hs_test_util.h"

namespace fs = std::filesystem;

namespace {

// The environment override is used only when it is set and non-empty.
std::string npm_prefix() {
    const char* p = std::getenv("TARVELO_NPM_PREFIX");
    return p && *p ? p : "/opt/tarvelo-npm";
}

void write_file(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(HeatshrinkPeer, HeatshrinkTsDecodesOurStreams) {
    // system returns 0 only when the shell ran node and it exited with status 0.
    ASSERT_EQ(std::system("node --version >/dev/null 2>&1"), 0)
        << "node is missing: run tools/setup.sh (it installs nodejs and heatshrink-ts)";
    fs::path package = fs::path(npm_prefix()) / "node_modules" / "heatshrink-ts";
    ASSERT_TRUE(fs::is_directory(package))
        << package << " is missing: run tools/setup.sh (it installs heatshrink-ts)";

    // The process id in the name keeps concurrent runs apart. Removing the directory first clears
    // leftovers from an earlier run with the same id.
    fs::path dir = fs::temp_directory_path() / ("hs_peer_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    struct Item {
        std::string name;
        Bytes data;
    };
    std::vector<Item> items;
    const HsParams params[] = {{8, 4}, {10, 5}, {13, 4}};
    const DataKind kinds[] = {DataKind::Random, DataKind::Text, DataKind::Runs, DataKind::Mixed};
    uint32_t salt = 11;
    for(HsParams p : params) {
        for(DataKind kind : kinds) {
            // 70000 bytes is larger than each window used here, the largest being 2^13.
            for(size_t size : {size_t(1), size_t(1000), size_t(70000)}) {
                // The name joins kind, size and both exponents, so the 36 items (3 pairs, 4 kinds,
                // 3 sizes) get distinct file names.
                std::string name = std::string(data_kind_name(kind)) + std::to_string(size) + "_" +
                                   std::to_string(p.window_sz2) + "_" + std::to_string(p.lookahead_sz2);
                Bytes data = make_data(kind, size, salt++);
                write_file(dir / (name + ".hs"), hs_encode(data, p));
                items.push_back({name, data});
            }
        }
    }

    std::string script = std::string(TARVELO_SOURCE_DIR) + "/compat/heatshrink/tests/hs_peer_decode.js";
    // NODE_PATH lets node find packages under the prefix. Each argument is single-quoted for the
    // shell.
    std::string cmd = "NODE_PATH='" + (fs::path(npm_prefix()) / "node_modules").string() + "' node '" + script +
                      "' '" + dir.string() + "'";
    int status = std::system(cmd.c_str());
    ASSERT_EQ(status, 0) << cmd;

    // Every .hs file needs a matching .out from the script, equal to the data before encoding.
    for(const Item& item : items) {
        fs::path out = dir / (item.name + ".out");
        ASSERT_TRUE(fs::exists(out)) << item.name;
        EXPECT_EQ(read_file(out), item.data) << item.name;
    }
    // Reached only when no ASSERT failed, so a failing run leaves the directory behind.
    fs::remove_all(dir);
}
