// Programs started with CreateProcess, their standard handles inherited from pipes and the null
// device made here.
#include "output/child_process.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>

#include "output/output_target.h"

namespace {

constexpr DWORD kPipeBytes = 1 << 20;
constexpr DWORD kWaitSliceMs = 50;  // how often a wait for the program looks for an interrupt
constexpr std::size_t kLogBytes = 4096;

// The command line of a program and its arguments, each quoted as the C runtime splits it again:
// in quotes when it has a space, a tab or a quote or is empty, its quotes escaped and the
// backslashes before them (and before the closing quote) doubled.
std::string CommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line;
    // The program itself is item 0, so two arguments make three rounds.
    for (std::size_t i = 0; i <= args.size(); ++i) {
        const std::string& arg = i == 0 ? program : args[i - 1];
        if (i > 0) {
            line += ' ';
        }
        // Unquoted backslashes pass unchanged: the C runtime takes them literally unless a quote
        // follows.
        if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
            line += arg;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : arg) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes count only once the next character is known: one before a quote becomes
            // 2 * 1 + 1 = 3, the last of them escaping the quote; one before a letter stays one.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');
        line += '"';
    }
    return line;
}

// Inheritable, so that the child can use it. A failed open gives INVALID_HANDLE_VALUE, which
// StartChild skips when it closes its handles.
HANDLE OpenNull(bool write) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileA("NUL", write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
}

// A pipe whose child's end (the reading one when childReads) is inherited, the other not.
bool MakePipe(HANDLE* read, HANDLE* write, bool childReads, std::string* error) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!CreatePipe(read, write, &inherited, kPipeBytes)) {
        *error = "cannot make a pipe (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    // If the child inherited a copy of the write end of its own input, it would never see that
    // input end.
    SetHandleInformation(childReads ? *write : *read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Runs on the logReader thread and owns the pipe's read end. It ends when ReadFile fails or
// returns nothing, which happens once every write end is closed; until Join, the string belongs to
// this thread.
void ReadLog(HANDLE pipe, std::string* log) {
    char text[1024];
    DWORD got = 0;
    while (ReadFile(pipe, text, sizeof text, &got, nullptr) && got > 0) {
        log->append(text, got);
        // Keeps the tail: at 5000 bytes, the first 904 go.
        if (log->size() > kLogBytes) {
            log->erase(0, log->size() - kLogBytes);
        }
    }
    CloseHandle(pipe);
}

void CloseInput(ChildRun* run) {
    if (run->input >= 0) {
        _close(run->input);
        run->input = -1;
    }
}

void Join(ChildRun* run) {
    if (run->logReader.joinable()) {
        run->logReader.join();
    }
}

}  // namespace

// The reader thread holds a pointer to run->log, so *run must stay where it is until WaitChild or
// StopChild has joined the thread. A run whose thread is still joinable must not be started again:
// assigning over such a std::thread ends the program.
bool StartChild(const std::string& program, const std::vector<std::string>& args, bool pipeInput,
                ChildRun* run, std::string* error) {
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    HANDLE logRead = nullptr;
    HANDLE logWrite = nullptr;
    if (pipeInput && !MakePipe(&inputRead, &inputWrite, true, error)) {
        return false;
    }
    if (!MakePipe(&logRead, &logWrite, false, error)) {
        if (pipeInput) {
            CloseHandle(inputRead);
            CloseHandle(inputWrite);
        }
        return false;
    }
    const HANDLE nullInput = pipeInput ? nullptr : OpenNull(false);
    const HANDLE nullOutput = OpenNull(true);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipeInput ? inputRead : nullInput;
    startup.hStdOutput = nullOutput;
    startup.hStdError = logWrite;
    PROCESS_INFORMATION started{};
    std::string line = CommandLine(program, args);
    const BOOL ok = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started);
    // Read before the CloseHandle calls below, which may change the last error.
    const DWORD code = GetLastError();
    // The child's ends are its own now.
    for (const HANDLE handle : {inputRead, logWrite, nullInput, nullOutput}) {
        // Closing logWrite here matters most: while this process held a copy, ReadLog would never
        // reach the end of the pipe and Join would hang.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
    if (!ok) {
        CloseHandle(logRead);
        if (pipeInput) {
            CloseHandle(inputWrite);
        }
        *error = "cannot start " + program + " (error " + std::to_string(code) + ")";
        return false;
    }
    CloseHandle(started.hThread);
    run->process = started.hProcess;
    run->log.clear();
    run->logReader = std::thread(ReadLog, logRead, &run->log);
    if (pipeInput) {
        // On success the descriptor owns inputWrite, and _close closes both; on failure the handle
        // is still ours to close.
        run->input = _open_osfhandle(reinterpret_cast<std::intptr_t>(inputWrite), 0);
        if (run->input < 0) {
            CloseHandle(inputWrite);
            StopChild(run);
            *error = "cannot write to " + program;
            return false;
        }
        // Text mode would write each line feed as two bytes and spoil binary data.
        _setmode(run->input, _O_BINARY);
    }
    return true;
}

bool WaitChild(ChildRun* run, std::string* error) {
    // Comes before the wait, since a child that reads its input to the end would otherwise not
    // finish.
    CloseInput(run);
    if (run->process == nullptr) {
        Join(run);
        *error = "not running";
        return false;
    }
    // After TerminateProcess the loop goes on waiting, as the process may take a moment to end.
    while (WaitForSingleObject(run->process, kWaitSliceMs) == WAIT_TIMEOUT) {
        if (InterruptSignal() != 0) {
            TerminateProcess(run->process, 1);
        }
    }
    // Stays 1, a failure, if the exit code cannot be read.
    DWORD code = 1;
    GetExitCodeProcess(run->process, &code);
    CloseHandle(run->process);
    run->process = nullptr;
    Join(run);
    // Checked before the exit code, so an interrupted run fails even when the child exited with 0.
    if (InterruptSignal() != 0) {
        *error = "interrupted";
        return false;
    }
    if (code != 0) {
        *error = "exit status " + std::to_string(code);
        return false;
    }
    return true;
}

// Can be called again, or after WaitChild: the descriptor, handle and thread are each tested first
// and reset once released.
void StopChild(ChildRun* run) {
    CloseInput(run);
    if (run->process != nullptr) {
        TerminateProcess(run->process, 1);
        WaitForSingleObject(run->process, INFINITE);
        CloseHandle(run->process);
        run->process = nullptr;
    }
    Join(run);
}
