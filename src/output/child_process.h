// A program the run starts on Windows (the capture's ffmpeg.exe): its standard input a pipe the
// run writes, or the null device; its standard output the null device; its standard error read
// into a string by a thread of its own, so that it never blocks on a full pipe.
#pragma once

#include <string>
#include <thread>
#include <vector>

struct ChildRun {
    void* process = nullptr;  // the process's handle while it runs
    int input = -1;           // a C runtime descriptor on its standard input's pipe, when piped
    std::thread logReader;
    std::string log;  // the last few kilobytes of its standard error, complete once it has ended
};

// Starts program with the arguments (each quoted for the C runtime to split them again). False
// with a message when it cannot be started.
bool StartChild(const std::string& program, const std::vector<std::string>& args, bool pipeInput,
                ChildRun* run, std::string* error);

// Closes its standard input, if piped, and waits for it to end, stopping it when an interrupt
// comes. False with a message ("interrupted", or its exit status) unless it exited with 0.
bool WaitChild(ChildRun* run, std::string* error);

// Stops it, if it runs, and waits for it to end.
void StopChild(ChildRun* run);
