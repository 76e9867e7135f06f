// `tessaly`: what the launcher entry, the autostart entry and a user's shell start. Started
// without arguments (nearly every start), it becomes the tray program at once; with arguments it
// becomes `tessaly-cli`, which answers the verbs of scripts and --version and hands links and
// files to the tray program. It links nothing but the C and C++ runtimes, so that the start of
// the tray no longer waits for the loading of the command line program's libraries first (some
// 25 ms of the start to the tray icon).

#include "tessaly/Shell/start/OwnProgramFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

int main(int argc, char **argv)
{
    const std::string self = tessaly::ownProgramFile();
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
