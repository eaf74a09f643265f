/*
 * Polls a descriptor and appends what it yields to the caller's running buffer.
 */
#include "support/ReadBack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <unistd.h>

std::vector<unsigned char> ReadAvailable(int fd, std::vector<unsigned char> &all)
{
    std::vector<unsigned char> fresh;
    if (fd < 0)
        return fresh;
    unsigned char buffer[4096];
    ssize_t n;
    // Stops at end of file or any error, including "nothing to read now"; a blocking descriptor
    // would hang here.
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        fresh.insert(fresh.end(), buffer, buffer + n);
    all.insert(all.end(), fresh.begin(), fresh.end());
    return fresh;
}

void ReadUntil(int fd, std::vector<unsigned char> &all, std::size_t count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    ReadAvailable(fd, all);
    // `count` is compared with the buffer's total, so bytes from earlier reads count too.
    while (all.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
        ReadAvailable(fd, all);
    }
}
