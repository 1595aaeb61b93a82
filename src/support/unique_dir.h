#pragma once

#include <dirent.h>
#include <memory>

struct CloseDirectory {
    void operator()(DIR* stream) const { closedir(stream); }
};

// Owns one directory stream, and with it the descriptor it was opened on, and closes both when it goes.
using UniqueDir = std::unique_ptr<DIR, CloseDirectory>;
