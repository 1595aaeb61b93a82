// The cheapest stand-in encoder, for very large batches: copies $NOOP_FFMPEG_TARGET (a small
// real Ogg Opus file) to the target, its last argument, and exits 0. It appends its input path (the argument after -i)
// and a newline to $NOOP_FFMPEG_DIR/inputs, and one line to $NOOP_FFMPEG_DIR/leaks for each descriptor it inherited
// beyond 0, 1 and 2, for standard input or output not on /dev/null, or standard error not on a pipe. Each line goes out
// in one O_APPEND write, so that concurrent calls never mix their lines.
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void appendLine(const char* name, const char* line)
{
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", getenv("NOOP_FFMPEG_DIR"), name);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line, strlen(line)) != (ssize_t)strlen(line)) {
        exit(99);
    }
    close(fd);
}

static void reportDescriptor(const char* input, int fd, const char* target)
{
    char line[8192];
    snprintf(line, sizeof line, "%s: fd %d -> %s\n", input, fd, target);
    appendLine("leaks", line);
}

// Looked at before this program opens anything of its own, but for the listing itself.
static void checkDescriptors(const char* input)
{
    DIR* listing = opendir("/proc/self/fd");
    if (listing == NULL) {
        exit(98);
    }
    for (struct dirent* entry; (entry = readdir(listing)) != NULL;) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        int fd = atoi(entry->d_name);
        char link[64], target[4096] = "?";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof target - 1);
        target[length > 0 ? length : 1] = '\0';
        if (fd == dirfd(listing)) {
            continue;
        }
        int expected = fd == 2 ? strncmp(target, "pipe:", 5) == 0 : strcmp(target, "/dev/null") == 0;
        if (fd > 2 || !expected) {
            reportDescriptor(input, fd, target);
        }
    }
    closedir(listing);
}

static void writeTarget(const char* target)
{
    static char contents[1 << 16];
    int in = open(getenv("NOOP_FFMPEG_TARGET"), O_RDONLY | O_CLOEXEC);
    ssize_t size = in < 0 ? -1 : read(in, contents, sizeof contents);
    int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (size < 0 || out < 0 || write(out, contents, (size_t)size) != size) {
        exit(97);
    }
    close(in);
    close(out);
}

int main(int argc, char** argv)
{
    const char* input = argc > 2 && strcmp(argv[1], "-i") == 0 ? argv[2] : "(no -i)";
    checkDescriptors(input);
    char line[8192];
    snprintf(line, sizeof line, "%s\n", input);
    appendLine("inputs", line);
    writeTarget(argv[argc - 1]);
    return 0;
}
