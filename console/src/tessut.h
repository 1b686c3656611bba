// What the parts of the console tool share: the digest selector, the library
// start of one command, the exit statuses and the command functions.
#pragma once

// isCadesTime(), taken first thing: the digest selector of every signing and
// time-mark call (1 SHA-256 with the CAdES attribute, 0 SHA-1).
extern int cadesFlag;

// A command that did its work ends with 0; every failure (including a
// library that did not start) with 1. Standard output stays as it is.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// Tolm_GetRegistry from the registry root, then Tolm_Initialize unless
// started. 0, or the start's negative result.
int engineOpen();

// The library started for one command and stopped when the command ends.
// A failed start does not stop the command: its library calls report it.
class EngineRun {
public:
    EngineRun();
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;
    bool started() const { return started_; }
    // kExitDone when the library started and the command succeeded.
    int status(bool succeeded) const { return started_ && succeeded ? kExitDone : kExitFailed; }

private:
    bool started_;
};

void printUsage();
// Prints "error" (no line end) and answers kExitFailed.
int failWithError();

// One function per command word; argv as main got it, with at least the
// number of arguments the command needs. Each answers the exit status.
int runList(char** argv);
int runXmlList(char** argv);
int runXmlListQuiet(char** argv);
int runCardSign(char** argv);
int runRemoteSign(char** argv);
int runMark(char** argv);
int runMarkM7m(char** argv);
int runDivide(char** argv);
