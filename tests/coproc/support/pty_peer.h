#pragma once

// A program run on the far side of a pseudo-terminal (a Kermit program as
// the peer of our protocol code): its terminal is the pty's slave end in raw
// mode, we hold the master end.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

class PtyPeer {
public:
    // Starts `argv` in `directory` with the pty as its terminal; standard
    // error goes to `stderr_path`.
    PtyPeer(const std::vector<std::string>& argv, const std::string& directory, const std::string& stderr_path);
    ~PtyPeer();

    int fd() const { return master_; }
    bool started() const { return pid_ > 0; }

    // Blocking write of everything; false when the peer went away.
    bool write_all(const uint8_t* data, size_t size);
    // Waits up to `timeout_ms` for bytes; -1 when the peer went away, 0 on
    // time-out, else the count read.
    long read_some(uint8_t* buffer, size_t size, int timeout_ms);

    // Waits for the peer to end (up to `timeout_ms`, then kills it); its exit
    // status, or -1 when it was killed or did not exit normally.
    int wait(int timeout_ms);

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// A fresh temporary folder, removed with its contents at the end.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& data);
// Names of the regular files in a folder.
std::vector<std::string> list_files(const std::string& directory);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> random_bytes(size_t size, uint32_t salt);
