// quillax-host: a command-line AAX host for plug-ins built with our kit (see RunCommandLine).

#include "quillax-host/CommandLine.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return Morvane::QuillaxHost::RunCommandLine(arguments, std::cout, std::cerr);
}
