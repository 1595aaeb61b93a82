#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "support/result.h"

// Which file an entry is, and whether it changed: device and inode name it; size and
// modification time (to the nanosecond) tell a file rewritten in place.
struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& info);

// splitmix64's finaliser over a running hash: every bit of value moves about half the bits of
// the result, so nearby inodes and times spread out.
uint64_t mixHash(uint64_t hash, uint64_t value);

// The nanoseconds since the epoch that a stat time stands for.
int64_t nanosecondsOf(const struct timespec& time);

// 64 bits that stand for the whole identity, where a million of them are kept: two identities
// that differ in any field differ here but with a chance of one in 2^64.
uint64_t fingerprintOf(const FileIdentity& identity);

// Whether both name one file, changed or not.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of the file path reaches, links followed; errors read "stat PATH: reason".
Result<FileIdentity> identityAt(const std::string& path);

// The same for an open descriptor; errors read "fstat NAME: reason".
Result<FileIdentity> identityOfOpen(int fd, const std::string& name);
