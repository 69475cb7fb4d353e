/* Load client for run.py: CLIENTS processes loop connect, USER, PASS, PWD, QUIT against
 * 127.0.0.1:PORT for SECONDS and the total number of finished sessions is printed. Written in C
 * so that the client's own cost does not hide the server's rate on a small machine. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Reads until a reply line ending in CR LF arrives; returns its first byte or 0 on failure. */
static char reply(int fd) {
    char buf[512];
    size_t used = 0;
    for (;;) {
        ssize_t n = read(fd, buf + used, sizeof buf - 1 - used);
        if (n <= 0)
            return 0;
        used += (size_t)n;
        if (used >= 2 && buf[used - 2] == '\r' && buf[used - 1] == '\n')
            return buf[0];
        if (used == sizeof buf - 1)
            used = 0;
    }
}

static int session(int port, const char* user, const char* password) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons(port)};
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1, ok = 0;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char line[256];
    if (connect(fd, (struct sockaddr*)&addr, sizeof addr) == 0 && reply(fd) == '2') {
        const char* expected = "32?2"; /* PWD may answer anything */
        const char* commands[4] = {"USER %s\r\n", "PASS %s\r\n", "PWD\r\n", "QUIT\r\n"};
        ok = 1;
        for (int i = 0; i < 4 && ok; ++i) {
            int len = snprintf(line, sizeof line, commands[i], i == 0 ? user : password);
            char code = write(fd, line, (size_t)len) == len ? reply(fd) : 0;
            ok = code != 0 && (expected[i] == '?' || code == expected[i]);
        }
    }
    close(fd);
    return ok;
}

int main(int argc, char** argv) {
    if (argc != 6) {
        fprintf(stderr, "usage: %s PORT SECONDS CLIENTS USER PASSWORD\n", argv[0]);
        return 2;
    }
    int port = atoi(argv[1]), clients = atoi(argv[3]);
    double seconds = atof(argv[2]);
    int pipes[2];
    if (pipe(pipes) != 0)
        return 1;
    for (int c = 0; c < clients; ++c) {
        if (fork() == 0) {
            long count = 0;
            double end = now() + seconds;
            while (now() < end) {
                if (!session(port, argv[4], argv[5])) {
                    fprintf(stderr, "session failed\n");
                    _exit(1);
                }
                ++count;
            }
            if (write(pipes[1], &count, sizeof count) != sizeof count)
                _exit(1);
            _exit(0);
        }
    }
    long total = 0, count;
    int status, failed = 0;
    for (int c = 0; c < clients; ++c)
        if (read(pipes[0], &count, sizeof count) == sizeof count)
            total += count;
    while (wait(&status) > 0)
        failed |= !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    printf("%ld\n", total);
    return failed;
}
