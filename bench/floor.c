/* The floor of the telemetry road: the same two kept-alive GETs per cycle
 * on one blocking socket, one absolute sleep per cycle, no parsing.
 *   floor PORT [INTERVAL_MS] */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static char buf[1 << 20];

/* Sends one request and reads until the headers and Content-Length bytes of body are in buf, then
   returns 0. A failed or short write, a read error, a closed connection or a full buffer gives -1. */
static int get(int fd, const char *path) {
    char req[128];
    int n = snprintf(req, sizeof req, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", path);
    if (write(fd, req, (size_t)n) != n) return -1;
    size_t have = 0;
    for (;;) {
        /* One byte stays free for the terminator that strstr needs. */
        ssize_t r = read(fd, buf + have, sizeof buf - 1 - have);
        if (r <= 0) return -1;
        have += (size_t)r;
        buf[have] = 0;
        char *end = strstr(buf, "\r\n\r\n");
        char *len = strstr(buf, "Content-Length:");
        /* len + 15 steps over "Content-Length:", end + 4 over the blank line. */
        if (end && len && have >= (size_t)(end + 4 - buf) + strtoul(len + 15, 0, 10)) return 0;
    }
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    long interval = argc > 2 ? atol(argv[2]) : 50;
    struct sockaddr_in a = {.sin_family = AF_INET, .sin_port = htons((unsigned short)atoi(argv[1]))};
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, (struct sockaddr *)&a, sizeof a) != 0) return 1;
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    for (;;) {
        if (get(fd, "/state") || get(fd, "/indicators")) return 1;
        /* The next deadline counts from the last one, not from now, so request time does not
           lengthen the period. */
        t.tv_nsec += interval * 1000000L;
        while (t.tv_nsec >= 1000000000L) t.tv_nsec -= 1000000000L, t.tv_sec++;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, 0);
    }
}
