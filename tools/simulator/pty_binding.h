#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "frame/unique_fd.h"

namespace zelmar::sim {

// The simulator's end of the line: a pseudo-terminal whose slave is linked as
// <ports folder>/COMn, and the lock that keeps a second simulator off the same port. Not
// locked: one thread at a time uses it (the owner's serving thread while it runs).
class PtyBinding {
public:
    PtyBinding(std::string folder, std::string portName);
    ~PtyBinding();  // Release()
    PtyBinding(const PtyBinding&) = delete;
    PtyBinding& operator=(const PtyBinding&) = delete;

    // Takes the port's lock, opens a pty and links the port to it (replacing a stale link left
    // by a simulator that died; refusing a link to anything else or a port another simulator
    // serves). Raises MyException with the reason and leaves nothing behind.
    void Acquire();
    // Closes the pty, removes the link if it is still ours and drops the lock. Idempotent.
    void Release();

    // The device disappears: the pty is closed, so the port sees EIO/POLLHUP and the link
    // dangles. Reopen() opens a new pty and points the same link at it.
    void Drop();
    void Reopen();

    std::string LinkPath() const { return folder_ + portName_; }
    const std::string& SlavePath() const { return pty_.slavePath; }  // "" while dropped
    int MasterFd() const { return pty_.master.Get(); }               // -1 while dropped
    bool HasLine() const { return pty_.master.IsValid(); }

    // Reads what waits on the line into buf; 0 when nothing (or the line is gone).
    size_t ReadSome(uint8_t* buf, size_t size);
    // Writes every byte; false when the line is gone or nobody reads (with the reason, unless
    // the line was dropped on purpose).
    bool WriteAll(const uint8_t* data, size_t count, std::string& error);

private:
    struct Pty {
        UniqueFd master;
        UniqueFd slave;  // held open so the master never sees a hang-up while the port is closed
        std::string slavePath;
    };
    static Pty OpenPty();
    void Bind(const std::string& slavePath);
    void Unbind();
    std::string LockPath() const;

    const std::string folder_;  // ends with "/"
    const std::string portName_;
    Pty pty_;
    std::string boundSlavePath_;  // what our link points to
    UniqueFd lock_;
};

}  // namespace zelmar::sim
