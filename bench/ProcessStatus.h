#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tessaly::bench {

// A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read. `pid` is a
// process id, or "self".
inline double statusMiB(const char *field, const std::string &pid = "self")
{
    std::FILE *status = std::fopen(("/proc/" + pid + "/status").c_str(), "r");
    if (!status)
        return 0;
    char line[256];
    double kib = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':')
            kib = std::atof(line + length + 1);
    }
    std::fclose(status);
    return kib / 1024.0;
}

// Starts this process's peak resident size afresh at the current size (Linux: "5" to clear_refs).
inline void resetPeak()
{
    if (std::FILE *refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs);
        std::fclose(refs);
    }
}

} // namespace tessaly::bench
