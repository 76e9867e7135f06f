// `tessaly`: what the launcher entry, the autostart entry and a user's shell start. Started
// without arguments (nearly every start), it becomes the tray program at once; with arguments it
// becomes `tessaly-cli`, which answers the verbs of scripts and --version and hands links and
// files to the tray program. It links nothing but the C library, so the start of the tray does
// not wait for the loading of the libraries of either program before it (that took longer than
// the tray program's own start to its icon, its first tenth of a second).

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// This program's own file; the other two lie beside it, and the desktop entries name this one.
std::string ownPath()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(size_t(length));
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string self = ownPath();
    if (self.empty()) {
        std::fputs("tessaly: cannot find its own program file\n", stderr);
        return 127;
    }
    const std::string program = self.substr(0, self.rfind('/') + 1) + (argc > 1 ? "tessaly-cli" : "tessaly-tray");
    ::setenv("TESSALY_PROGRAM", self.c_str(), 1);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "tessaly: cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 127;
}
