#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessaly::bench {

// A line of /proc/self/status in MiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline double statusMiB(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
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

} // namespace tessaly::bench
