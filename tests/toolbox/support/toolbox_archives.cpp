/*
 * Makes compressed test inputs and checks them with outside tools. heatshrink_encode compresses a
 * string with the C encoder; hsds_pack puts a seven-byte header in front of it: "HSDS", version 1,
 * then the window and lookahead sizes. heatshrink_ts_decode decodes a stream with heatshrink-ts in
 * Node, as an independent cross-check. shell and gzip_file run commands and expect them to
 * succeed. Failures are non-fatal gtest failures, so the caller carries on.
 */
#include "toolbox_archives.h"

#include <heatshrink_encoder.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "storage_cards.h"

namespace toolbox_test {

std::string heatshrink_encode(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2) {
    heatshrink_encoder* encoder = heatshrink_encoder_alloc(window_sz2, lookahead_sz2);
    EXPECT_TRUE(encoder);
    if(!encoder) return "";
    std::string out;
    uint8_t buffer[4096];
    size_t taken_total = 0;
    // The encoder can hold more output than one 4096-byte buffer, so it is polled until it no
    // longer answers MORE.
    auto drain = [&]() {
        HSE_poll_res poll;
        do {
            size_t produced = 0;
            poll = heatshrink_encoder_poll(encoder, buffer, sizeof(buffer), &produced);
            out.append((const char*)buffer, produced);
        } while(poll == HSER_POLL_MORE);
    };
    while(taken_total < data.size()) {
        size_t taken = 0;
        // sink may accept less than it is offered; draining between calls frees room for the rest
        // of the input.
        heatshrink_encoder_sink(
            encoder, (uint8_t*)data.data() + taken_total, data.size() - taken_total, &taken);
        taken_total += taken;
        drain();
    }
    // finish keeps answering MORE while output is still pending; each drain empties it.
    while(heatshrink_encoder_finish(encoder) == HSER_FINISH_MORE) {
        drain();
    }
    heatshrink_encoder_free(encoder);
    return out;
}

std::string hsds_pack(const std::string& data, uint8_t window_sz2, uint8_t lookahead_sz2) {
    // For example, window 8 and lookahead 4 give "HSDS", 1, 8, 4, followed by the stream.
    std::string header = "HSDS";
    header += (char)1;
    header += (char)window_sz2;
    header += (char)lookahead_sz2;
    return header + heatshrink_encode(data, window_sz2, lookahead_sz2);
}

bool heatshrink_ts_decode(
    const std::string& stream,
    uint8_t window_sz2,
    uint8_t lookahead_sz2,
    std::string* out,
    std::string* error) {
    const char* npm = "/opt/tarvelo-npm/node_modules";
    if(storage_test::run_command("command -v node >/dev/null && test -d " + std::string(npm) + "/heatshrink-ts") != 0) {
        *error = "node or heatshrink-ts missing (tools/setup.sh installs them)";
        // Missing tools return false without a gtest failure, so the caller decides what to do; a
        // node failure is reported as a test failure.
        return false;
    }
    storage_test::TempDir dir;
    storage_test::write_file(dir.file("in.hs"), stream);
    std::string script = dir.file("decode.js");
    storage_test::write_file(
        script,
        "const fs = require('fs');\n"
        "const hs = require('heatshrink-ts');\n"
        "const d = new hs.HeatshrinkDecoder(" + std::to_string(window_sz2) + ", " +
            std::to_string(lookahead_sz2) + ", 64);\n"
        "d.process(new Uint8Array(fs.readFileSync(process.argv[2])));\n"
        "fs.writeFileSync(process.argv[3], Buffer.from(d.getOutput()));\n");
    std::string output;
    int status = storage_test::run_command(
        "NODE_PATH=" + std::string(npm) + " node '" + script + "' '" + dir.file("in.hs") + "' '" +
            dir.file("out.bin") + "' 2>&1",
        &output);
    if(status != 0) {
        *error = "node failed: " + output;
        ADD_FAILURE() << *error;
        return false;
    }
    *out = storage_test::read_file(dir.file("out.bin"));
    return true;
}

std::string shell(const std::string& command) {
    std::string output;
    int status = storage_test::run_command(command + " 2>&1", &output);
    // A non-zero exit is reported as a failure, but the output is returned anyway.
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

void gzip_file(const std::string& in, const std::string& out) {
    // -n leaves out the name and timestamp, so the output depends only on the content.
    shell("gzip -9 -c -n '" + in + "' > '" + out + "'");
}

} // namespace toolbox_test
