/*
 * Implements killAfterSaves and killSeed. killAfterSaves forks and execs the helper with its
 * stdout on a pipe and sorts each line into the KilledRun count or otherOutput. It sends SIGKILL
 * after the delay, reads the rest of the output until end of stream, and records whether the
 * signal ended the child.
 */
#include "tests/support/kill_loop.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orvela::testing {

namespace {

// Reads one line; false at the end of the stream.
bool readLine(FILE* in, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n')
            return true;
        line.push_back(static_cast<char>(c));
    }
    // A last line with no newline still counts; an empty stream returns false.
    return !line.empty();
}

void take(KilledRun& run, const std::string& line) {
    int n = 0;
    char rest = 0;
    // Only a bare "saved <n>" matches exactly once: "saved 5x" fills rest and returns 2, so it
    // lands in otherOutput.
    if (std::sscanf(line.c_str(), "saved %d%c", &n, &rest) == 1) {
        ++run.savesReported;
        run.lastSaved = n;
    } else {
        run.otherOutput += QString::fromStdString(line) + QLatin1Char('\n');
    }
}

}  // namespace

KilledRun killAfterSaves(const QString& program, const QStringList& arguments, int saves,
                         std::chrono::microseconds delay) {
    KilledRun run;
    // Everything the child needs is made before fork(): the parent has other threads.
    std::vector<std::string> texts{program.toStdString()};
    for (const QString& a : arguments) texts.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);

    int fds[2];
    // With close-on-exec the child keeps only its dup2'd stdout across exec. On failure the run
    // returns unkilled.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return run;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        // If exec fails the child exits with 127, so killed stays false.
        _exit(127);
    }
    // Without this close the parent's own write end would keep the pipe open and reading would
    // never see end of stream.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");

    std::string line;
    while (run.savesReported < saves && readLine(out, line)) take(run, line);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    while (readLine(out, line)) take(run, line);
    std::fclose(out);

    int status = 0;
    waitpid(pid, &status, 0);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return run;
}

unsigned killSeed(unsigned fallback) {
    const char* given = std::getenv("ORVELA_KILL_SEED");
    const unsigned seed =
        given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : fallback;
    std::printf("kill points from seed %u (set ORVELA_KILL_SEED to repeat another run)\n", seed);
    std::fflush(stdout);
    return seed;
}

}  // namespace orvela::testing
