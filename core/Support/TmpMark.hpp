#pragma once
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>
inline void tmpMark(const char* what) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char buf[200];
    int n = snprintf(buf, sizeof buf, "%lld %d %s\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, getpid(), what);
    int fd = ::open("/tmp/prof/marks.txt", O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd >= 0) { (void)!::write(fd, buf, n); ::close(fd); }
}
