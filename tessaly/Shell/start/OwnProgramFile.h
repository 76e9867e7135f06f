#pragma once

#include <string>

#include <unistd.h>

namespace tessaly {

// The running program's own file (the programs of `tessaly` lie beside each other); empty when
// it cannot be read. Links nothing but the C library, for the start program.
inline std::string ownProgramFile()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(size_t(length));
    return path;
}

} // namespace tessaly
