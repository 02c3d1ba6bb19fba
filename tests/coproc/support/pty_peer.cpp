/*
 * Runs a program on the slave end of a pseudo-terminal and lets a test talk to it through the
 * master end. The constructor opens and unlocks the pty, puts the slave in raw mode, then forks a
 * child that makes the pty its controlling terminal and execs the program. write_all and read_some
 * move bytes over the master, and wait reaps the child within a time limit, killing it if needed.
 * The remaining helpers give a temporary folder removed with its contents, whole-file reads and
 * writes, a sorted listing of regular files, and seeded pseudo-random bytes.
 */
#include "pty_peer.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

PtyPeer::PtyPeer(const std::vector<std::string>& argv, const std::string& directory, const std::string& stderr_path) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // On any early return pid_ stays -1, so started() reports false; a master that did open is
    // still closed by the destructor.
    if(master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* slave_name = ptsname(master_);
    if(!slave_name) return;
    std::string slave_path = slave_name;
    // raw from the start, so nothing is echoed before the peer sets its modes
    int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
    if(slave < 0) return;
    struct termios modes;
    // cfmakeraw turns off echo, line editing and output processing, so bytes pass through
    // unchanged in both directions.
    tcgetattr(slave, &modes);
    cfmakeraw(&modes);
    tcsetattr(slave, TCSANOW, &modes);

    pid_ = fork();
    if(pid_ == 0) {
        // A new session has no controlling terminal, which lets TIOCSCTTY make the pty the child's
        // terminal.
        setsid();
        int tty = open(slave_path.c_str(), O_RDWR);
        // Exit 126 marks a setup failure and 127 a failed exec; wait() reports either as the exit
        // status.
        if(tty < 0) _exit(126);
        ioctl(tty, TIOCSCTTY, 0);
        int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(tty, 0);
        dup2(tty, 1);
        // If the stderr file cannot be opened, standard error goes to the terminal instead.
        dup2(err >= 0 ? err : tty, 2);
        if(chdir(directory.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for(const std::string& a : argv) args.push_back((char*)a.c_str());
        args.push_back(nullptr);
        // execvp searches PATH for args[0], so argv must not be empty.
        execvp(args[0], args.data());
        _exit(127);
    }
    // Once the parent closes its copy of the slave, reads on the master fail as soon as the
    // child's side is gone.
    close(slave);
}

PtyPeer::~PtyPeer() {
    // wait(0) checks once without blocking and then kills, so a child still running at destruction
    // is killed immediately.
    if(pid_ > 0) wait(0);
    if(master_ >= 0) close(master_);
}

bool PtyPeer::write_all(const uint8_t* data, size_t size) {
    while(size) {
        ssize_t n = write(master_, data, size);
        if(n < 0) {
            // Interrupted or would-block writes are retried without advancing.
            if(errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

long PtyPeer::read_some(uint8_t* buffer, size_t size, int timeout_ms) {
    struct pollfd p = {master_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if(r == 0) return 0;
    // An interrupted poll is reported like a time-out, as 0.
    if(r < 0) return errno == EINTR ? 0 : -1;
    ssize_t n = read(master_, buffer, size);
    if(n <= 0) return -1; // EIO once the slave side is closed
    return (long)n;
}

int PtyPeer::wait(int timeout_ms) {
    if(pid_ <= 0) return -1;
    int status = 0;
    // The child is polled every 10 ms; with a timeout of 100 ms that is 11 checks before the kill.
    for(int waited = 0;; waited += 10) {
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if(r == pid_) break;
        if(waited >= timeout_ms) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    pid_ = -1;
    // A child ended by a signal yields -1, just like one that was killed here.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder() {
    char pattern[] = "/tmp/tarvelo-coproc-XXXXXX";
    char* made = mkdtemp(pattern);
    // If mkdtemp fails, the path falls back to /tmp, which the destructor never removes.
    path_ = made ? made : "/tmp";
}

TempFolder::~TempFolder() {
    if(path_ != "/tmp") {
        // The path comes from the mkdtemp pattern and holds no quote, so single quotes are enough
        // for the shell.
        std::string command = "rm -rf '" + path_ + "'";
        if(system(command.c_str()) != 0) {
        }
    }
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char*)data.data(), (std::streamsize)data.size());
}

std::vector<std::string> list_files(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if(!dir) return names;
    while(struct dirent* entry = readdir(dir)) {
        // Only regular files are kept, so ".", ".." and subfolders are left out.
        if(entry->d_type == DT_REG) names.push_back(entry->d_name);
    }
    closedir(dir);
    // readdir's order is unspecified, so the names are sorted to keep results stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> random_bytes(size_t size, uint32_t salt) {
    std::mt19937 generator(salt);
    std::vector<uint8_t> data(size);
    // Each byte is the top 8 bits of one 32-bit output; the same salt and size always give the
    // same bytes.
    for(uint8_t& b : data) b = (uint8_t)(generator() >> 24);
    return data;
}
