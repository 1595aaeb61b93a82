// Runs a command as a child subreaper, so that every process it leaves behind comes back here:
//   reap REPORT COMMAND [ARGUMENT...]
// The command starts with descriptors 0, 1 and 2 only and with every signal at its default
// action (a background job of a shell ignores SIGINT), so whatever else its children hold or
// ignore comes from the command itself.
// Once the command runs its pid is in REPORT.pid. When it has ended, REPORT gets two lines:
// "maxrss_kb N", the peak resident memory of the command and of the children it waited for,
// and "leftover N", how many of its descendants it left unwaited (zombies) or still running
// (those are killed). Exits with the command's status, or 128 plus the signal that ended it.
#define _GNU_SOURCE
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static void writeFile(const char* path, const char* text)
{
    char temporary[4096];
    snprintf(temporary, sizeof temporary, "%s.tmp", path);
    FILE* file = fopen(temporary, "w");
    if (file == NULL || fputs(text, file) < 0 || fclose(file) != 0 || rename(temporary, path) != 0) {
        perror(path);
        exit(125);
    }
}

static pid_t parentOf(const char* pid)
{
    char path[320], text[1024];
    snprintf(path, sizeof path, "/proc/%s/stat", pid);
    FILE* file = fopen(path, "r");
    if (file == NULL) {
        return 0;
    }
    size_t length = fread(text, 1, sizeof text - 1, file);
    fclose(file);
    text[length] = '\0';
    // The command name in parentheses may itself hold blanks and parentheses.
    const char* rest = strrchr(text, ')');
    int parent = 0;
    return rest != NULL && sscanf(rest + 1, " %*c %d", &parent) == 1 ? parent : 0;
}

// Kills and waits for the children still running; returns how many there were.
static int killLiveChildren(void)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    if (proc == NULL) {
        return 0;
    }
    for (struct dirent* entry; (entry = readdir(proc)) != NULL;) {
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && parentOf(entry->d_name) == getpid()) {
            pid_t child = atoi(entry->d_name);
            kill(child, SIGKILL);
            waitpid(child, NULL, 0);
            ++count;
        }
    }
    closedir(proc);
    return count;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: reap REPORT COMMAND [ARGUMENT...]\n");
        return 125;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        perror("prctl");
        return 125;
    }
    pid_t command = fork();
    if (command == 0) {
        closefrom(3);
        for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
            signal(signalNumber, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        execvp(argv[2], argv + 2);
        perror(argv[2]);
        _exit(127);
    }
    char text[256], pidPath[4096];
    snprintf(text, sizeof text, "%d\n", (int)command);
    snprintf(pidPath, sizeof pidPath, "%s.pid", argv[1]);
    writeFile(pidPath, text);

    int status = 0;
    struct rusage usage;
    while (wait4(command, &status, 0, &usage) < 0) {
    }
    // The command's orphans were handed to us before its own end could be waited for.
    int leftover = 0;
    while (waitpid(-1, NULL, WNOHANG) > 0) {
        ++leftover;
    }
    leftover += killLiveChildren();
    snprintf(text, sizeof text, "maxrss_kb %ld\nleftover %d\n", usage.ru_maxrss, leftover);
    writeFile(argv[1], text);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
