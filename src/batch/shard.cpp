/*
 * Reduces a path to a share number from 1 to Count by hashing its bytes.
 */
#include "batch/shard.h"

uint64_t pathHash(std::string_view path)
{
    uint64_t hash = 0xcbf29ce484222325; // The FNV offset basis.
    for (char c : path) {
        // Without the cast a signed char would sign-extend bytes above 127 and change the hash.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3; // The FNV prime.
    }
    return hash;
}

bool inShare(std::string_view relativePath, Share share)
{
    return pathHash(relativePath) % share.Count + 1 == share.Index;
}
