// Runs one of the project's programs (or another tool) from a test, as a user would from a shell.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally or could not run
    std::string out;  // standard output (and standard error too when they were merged)
    std::string err;  // standard error, when kept apart
};

// Runs program with args in directory (the current one when empty), with no standard input and
// no shell in between. Standard error goes with standard output when mergeErrors is set, else
// into err. A program still running after timeoutSeconds is killed (status -1). descriptors
// (target, source) are the test's own descriptors given to the program as a shell's redirections
// would, over its standard output or error too.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& directory = "", bool mergeErrors = false,
                      int timeoutSeconds = 60,
                      const std::vector<std::pair<int, int>>& descriptors = {});
