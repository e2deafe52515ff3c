/* A small native HTTP/1.1 server on loopback for the transfer benchmarks, so
 * that the server is never what is measured. Built on the host with the host
 * compiler by the benchmark's fixture step:
 *
 *     bench_server LIFETIME_S MAX_REQUESTS BODY_BYTES
 *
 * Listens on 127.0.0.1 at a free port and prints "PORT <n>" on its first line.
 * Every request (any method, any path) is read whole (headers and a body of
 * Content-Length bytes) and answered with 200: a POST with "ok:<path>", any
 * other method with BODY_BYTES bytes of 'b'. Connections are kept alive unless
 * the client asks to close. It ends by itself after LIFETIME_S seconds or
 * MAX_REQUESTS answers, whichever comes first. One thread, epoll.
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* The connection table is indexed by descriptor, so this bounds a client's descriptor number, not
   how many are open. Being no more than glibc's FD_SETSIZE of 1024, it also keeps the FD_SET call
   in send_all within its set. */
#define MAX_CONNECTIONS 1024
#define REQUEST_MAX 65536

/* The first `used` bytes of `data` are received but not yet answered. `used` stays at most
   REQUEST_MAX - 1, which leaves room for the NUL that serve writes behind them before it searches
   with string functions. */
struct connection {
    int fd;
    size_t used;
    char data[REQUEST_MAX];
};

static struct connection* g_connections[MAX_CONNECTIONS];
static char* g_body;
static size_t g_bodyBytes;
static long g_answered;

/* The monotonic clock keeps the lifetime right when the host's wall time is changed. */
static double now_s(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Frees `c`, so the caller must not touch it afterwards. Clearing the slot makes main skip a
   descriptor that has no state. */
static void close_connection(int epoll, struct connection* c)
{
    epoll_ctl(epoll, EPOLL_CTL_DEL, c->fd, NULL);
    close(c->fd);
    if (c->fd < MAX_CONNECTIONS)
        g_connections[c->fd] = NULL;
    free(c);
}

/* Returns 0 once all bytes are handed to the socket, else -1. The socket does not block, so a full
   send buffer is waited out with select, at most 1 s at a time, and this single thread serves
   nobody else meanwhile. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
   SIGPIPE, which would end the server. */
static int send_all(int fd, const char* data, size_t length)
{
    while (length > 0) {
        ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            fd_set writable;
            FD_ZERO(&writable);
            FD_SET(fd, &writable);
            struct timeval wait = {1, 0};
            if (select(fd + 1, NULL, &writable, NULL, &wait) <= 0)
                return -1;
            continue;
        }
        if (sent <= 0)
            return -1;
        data += sent;
        length -= (size_t)sent;
    }
    return 0;
}

/* The value of header `name` in the header block, or NULL. */
static const char* header_value(const char* headers, const char* end, const char* name)
{
    size_t length = strlen(name);
    /* Starting at the first line break skips the request line, and stopping at `end` keeps the
       search out of the body. The value returned is not cut at its line end, so callers parse only
       its beginning. */
    for (const char* line = strstr(headers, "\r\n"); line && line < end; line = strstr(line + 2, "\r\n")) {
        const char* start = line + 2;
        if (strncasecmp(start, name, length) == 0 && start[length] == ':') {
            start += length + 1;
            while (*start == ' ')
                ++start;
            return start;
        }
    }
    return NULL;
}

/* Answers every whole request in the buffer; -1 when the connection ends. */
static int serve(struct connection* c)
{
    for (;;) {
        c->data[c->used] = '\0';
        char* end = strstr(c->data, "\r\n\r\n");
        /* Without a blank line more bytes must come, unless the buffer is already full and could
           never take them. */
        if (!end)
            return c->used >= REQUEST_MAX - 1 ? -1 : 0;
        const char* lengthText = header_value(c->data, end, "Content-Length");
        size_t bodyLength = lengthText ? strtoul(lengthText, NULL, 10) : 0;
        /* Offset of the blank line, its 4 bytes, then the body: "POST /a HTTP/1.1" with the single
           header "Content-Length: 3" puts `end` at 35, so total is 35 + 4 + 3 = 42. */
        size_t total = (size_t)(end + 4 - c->data) + bodyLength;
        if (total >= REQUEST_MAX)
            return -1;
        if (c->used < total)
            return 0;
        const char* connection = header_value(c->data, end, "Connection");
        int closing = connection && strncasecmp(connection, "close", 5) == 0;
        char path[256] = "";
        int post = strncmp(c->data, "POST ", 5) == 0;
        sscanf(c->data, "%*s %255s", path);
        char head[512];
        const char* answer = g_body;
        size_t answerLength = g_bodyBytes;
        char okText[300];
        if (post) {
            /* The path has at most 255 characters, so the text fits okText and snprintf's result
               is its true length: "/a" gives 5. */
            answerLength = (size_t)snprintf(okText, sizeof(okText), "ok:%s", path);
            answer = okText;
        }
        int headLength =
            snprintf(head, sizeof(head), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n%s\r\n",
                     answerLength, closing ? "Connection: close\r\n" : "");
        if (send_all(c->fd, head, (size_t)headLength) != 0 || send_all(c->fd, answer, answerLength) != 0)
            return -1;
        ++g_answered;
        /* Bytes behind this request belong to the next one, sent without waiting for an answer.
           They have already left the socket, so epoll would not report them again; the loop has to
           parse them now. */
        memmove(c->data, c->data + total, c->used - total);
        c->used -= total;
        /* Here -1 is the normal end: the answer has gone out and main closes the connection. */
        if (closing)
            return -1;
    }
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: bench_server LIFETIME_S MAX_REQUESTS BODY_BYTES\n");
        return 2;
    }
    const double lifetime = atof(argv[1]);
    const long maxRequests = atol(argv[2]);
    g_bodyBytes = strtoul(argv[3], NULL, 10);
    g_body = malloc(g_bodyBytes + 1);
    memset(g_body, 'b', g_bodyBytes);

    int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in address;
    memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t addressLength = sizeof(address);
    /* The zeroed address asks for port 0, so the system picks a free one, and getsockname writes
       it back into `address` for the PORT line. */
    if (bind(listener, (struct sockaddr*)&address, sizeof(address)) != 0 || listen(listener, 512) != 0 ||
        getsockname(listener, (struct sockaddr*)&address, &addressLength) != 0) {
        perror("bench_server: listen");
        return 1;
    }
    printf("PORT %d\n", ntohs(address.sin_port));
    /* Stdout is fully buffered when it is a pipe, so a reader would not see the port while the
       server runs without this flush. */
    fflush(stdout);

    int epoll = epoll_create1(0);
    struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
    epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
    const double deadline = now_s() + lifetime;
    struct epoll_event ready[64];
    /* Both limits are checked between batches only, so a batch may carry the count past the
       maximum. The 200 ms timeout lets an idle server notice its deadline. */
    while (g_answered < maxRequests && now_s() < deadline) {
        int count = epoll_wait(epoll, ready, 64, 200);
        for (int i = 0; i < count; ++i) {
            int fd = ready[i].data.fd;
            if (fd == listener) {
                int client;
                /* Takes every waiting client; the loop ends because the listener does not block. */
                while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
                    if (client >= MAX_CONNECTIONS) {
                        close(client);
                        continue;
                    }
                    /* Head and body go out in separate sends; with Nagle's algorithm on, the
                       second could wait for the client's delayed acknowledgement. */
                    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                    struct connection* c = calloc(1, sizeof(*c));
                    c->fd = client;
                    g_connections[client] = c;
                    struct epoll_event clientEvent = {.events = EPOLLIN, .data.fd = client};
                    epoll_ctl(epoll, EPOLL_CTL_ADD, client, &clientEvent);
                }
                continue;
            }
            struct connection* c = g_connections[fd];
            if (!c)
                continue;
            ssize_t got = recv(fd, c->data + c->used, REQUEST_MAX - 1 - c->used, 0);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            /* 0 means that the client closed its side; a negative result here is a real error. */
            if (got <= 0) {
                close_connection(epoll, c);
                continue;
            }
            c->used += (size_t)got;
            if (serve(c) != 0)
                close_connection(epoll, c);
        }
    }
    fprintf(stderr, "bench_server: %ld requests answered\n", g_answered);
    return 0;
}
