/*
 * Puts the local time before a message, passes stamp, text and newline to writeStderr as one
 * string, and returns the failing status for the caller to hand on.
 */
#include "run/fatal.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "support/output.h"

int reportFatal(std::string_view message)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    writeStderr(std::string(stamp).append(message).append("\n"));
    return 1;
}
