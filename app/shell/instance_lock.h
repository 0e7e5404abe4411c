#pragma once
// The lock that makes one start of the program per user the running client. Taken first, before
// anything touches the store, the keyring or the crash records: two starts close together (a
// double-click on the launcher) would otherwise both run, each rewriting the store from its own
// cache, and on a first run each would make a master key, the second replacing the first.
//
// A file "orvela.lock" beside the hand-over socket, locked with flock(2) for the life of the
// lock; the kernel lets go when the process ends, however it ends, so a crash leaves no stale
// lock. The file itself is never removed (removing it would let two processes lock two files).
//
//   std::unique_ptr<InstanceLock> lock = InstanceLock::tryTake(runtimeFolder + "/orvela.lock", &error);
//   if (!lock && error.isEmpty()) { /* another start runs: hand it the location */ }
//
// Thread contract: any thread; the lock is held until the object is destroyed.

#include <QString>

#include <memory>

namespace orvela::shell {

class InstanceLock final {
public:
    // The lock on `path` (the file is made if missing), or none: with `error` left empty when
    // another process holds it, else set to why the lock could not be taken at all.
    [[nodiscard]] static std::unique_ptr<InstanceLock> tryTake(const QString& path, QString* error);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

}  // namespace orvela::shell
