/*
 * Gives tests a pseudo-terminal whose master side they drive directly: writes go out whole, and
 * reads poll and stop once the line stays quiet for the given time. Both descriptors are
 * close-on-exec, and the slave stays open until destruction. ScopedPortsFolder points
 * ZELMAR_PORTS_DIR at a temporary directory for its lifetime, restoring any earlier value, and
 * Bind places symlinks there.
 */
#include "core/link/pty_pair.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "frame/fd_io.h"
#include "support/test_support.h"

namespace test {

PtyPair::PtyPair() {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    slavePath_ = name;
}

PtyPair::~PtyPair() {
    CloseMaster();
    if (slave_ >= 0) ::close(slave_);
}

void PtyPair::WriteMaster(const std::vector<uint8_t>& bytes) {
    if (!WriteAll(master_, bytes.data(), bytes.size()))
        throw std::runtime_error("write to the pty master failed");
}

std::vector<uint8_t> PtyPair::ReadMaster(size_t n, int quietMs) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    // Stops at n bytes or after quietMs of silence; each read asks only for what is missing, so
    // with n=10 and 6 already in, it reads at most 4.
    while (out.size() < n && MasterHasData(quietMs)) {
        ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

size_t PtyPair::DrainMaster(int quietMs) {
    size_t total = 0;
    uint8_t buf[4096];
    while (MasterHasData(quietMs)) {
        ssize_t r = ::read(master_, buf, sizeof buf);
        if (r <= 0) break;
        total += static_cast<size_t>(r);
    }
    return total;
}

bool PtyPair::MasterHasData(int waitMs) {
    pollfd p{master_, POLLIN, 0};
    // poll also reports hang-up or error, so only POLLIN counts as data.
    return ::poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN);
}

void PtyPair::CloseMaster() {
    if (master_ >= 0) ::close(master_);
    // Resetting to -1 keeps the destructor from closing it again.
    master_ = -1;
}

ScopedPortsFolder::ScopedPortsFolder() : folder_("ports"), dir_(folder_.Dir()) {
    if (const char* d = std::getenv("ZELMAR_PORTS_DIR")) {
        // hadSaved_ tells an unset variable from a set one, so the destructor restores or removes
        // it.
        saved_ = d;
        hadSaved_ = true;
    }
    ::setenv("ZELMAR_PORTS_DIR", dir_.c_str(), 1);
}

ScopedPortsFolder::~ScopedPortsFolder() {
    if (hadSaved_)
        ::setenv("ZELMAR_PORTS_DIR", saved_.c_str(), 1);
    else
        ::unsetenv("ZELMAR_PORTS_DIR");
}

void ScopedPortsFolder::Bind(const std::string& name, const std::string& target) {
    const std::string link = dir_ + "/" + name;
    ::unlink(link.c_str());
    if (::symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("symlink failed: " + link);
}

}  // namespace test
