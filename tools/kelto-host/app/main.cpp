// kelto-host: a command-line VST2 host (see RunCommandLine for the commands).

#include "kelto-host/Render.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return Morvane::KeltoHost::RunCommandLine(arguments, std::cout, std::cerr);
}
