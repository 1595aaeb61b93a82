#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

// This process's id, asked of the system once, and once more in a child that fork made.
inline pid_t ownProcessId()
{
    static pid_t id = [] {
        pthread_atfork(nullptr, nullptr, [] { id = getpid(); });
        return getpid();
    }();
    return id;
}
