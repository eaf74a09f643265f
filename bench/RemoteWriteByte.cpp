// WriteByte over the session bus, timed from a client's call to the byte's
// arrival at a FIFO standing in for LPT1: 1,000 calls, p50 and p99 printed.
// The windows run here as in the program, on a private bus this benchmark
// starts; the client calls from a thread of its own, a reader thread stamps
// each byte as it arrives.
#include "PrivateBus.h"
#include "app/Application.h"
#include "app/FormMain.h"
#include "app/RemoteControl.h"
#include "ui/errors/MessageBox.h"

#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int calls = 1000;

// Sorts its own copy and truncates the index, with no interpolation: for 1,000 values a share of
// 0.99 gives 0.99 * 999 = 989.01, so element 989. The list must not be empty, as size() - 1 would
// wrap round.
double Percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(share * static_cast<double>(values.size() - 1))];
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // before it; a platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateBus privateBus;
    if (!privateBus.Up()) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    const QString busAddress = privateBus.address;

    QTemporaryDir folder;
    const std::string fifo = folder.path().toStdString() + "/lpt1";
    mkfifo(fifo.c_str(), 0600);
    // Opened non-blocking because a blocking open of a FIFO's read end waits until a writer
    // appears, and the port is opened only further down, on this same thread.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    fcntl(reader, F_SETFL, 0); // blocking reads from here on
    setenv("QUENLOW_LPT1", fifo.c_str(), 1);

    TApplication application(argc, argv);
    // Answers each message box with OK and logs it to stderr, so no box waits for a click during
    // an unattended run.
    SetMessageBoxHook([](QWidget *, const std::string &text, const std::string &caption, UINT) {
        std::fprintf(stderr, "box: %s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    });
    int result = 0;
    {
        ApplicationWindows windows;
        frmMain->remoteFromCommandLine = true;
        frmMain->UpdateRemoteControl();
        frmMain->cbLpt->setCurrentIndex(0);
        frmMain->btnOpenClick(nullptr);

        // Sized before the threads start, so each thread fills its own vector by index with no
        // reallocation. Entry i of both belongs to call i, since a FIFO keeps the order of its
        // bytes.
        std::vector<Clock::time_point> sent(calls);
        std::vector<Clock::time_point> arrived(calls);
        std::thread stamps([&] {
            for (int i = 0; i < calls; ++i) {
                unsigned char byte = 0;
                pollfd ready{reader, POLLIN, 0};
                if (::poll(&ready, 1, 2000) != 1 || ::read(reader, &byte, 1) != 1)
                    return; // no byte in 2 s: the client has failed
                arrived[static_cast<std::size_t>(i)] = Clock::now();
            }
        });
        std::atomic<bool> failed{false};
        std::thread client([&] {
            QDBusConnection bus = QDBusConnection::connectToBus(busAddress, "bench");
            for (int i = 0; i < calls && !failed; ++i) {
                QDBusMessage call = QDBusMessage::createMethodCall(RemoteServiceName, RemoteObjectPath,
                                                                   RemoteInterfaceName, "WriteByte");
                // The values wrap after 255: call 256 sends 0 again.
                call << QVariant::fromValue(static_cast<uchar>(i & 0xFF));
                sent[static_cast<std::size_t>(i)] = Clock::now();
                // Blocks this thread until the reply comes, so calls never overlap and no figure
                // includes waiting behind an earlier call.
                const QDBusMessage reply = bus.call(call);
                if (reply.type() == QDBusMessage::ErrorMessage) {
                    std::fprintf(stderr, "WriteByte: %s\n", qPrintable(reply.errorMessage()));
                    failed = true;
                }
            }
            // Queued, so quit runs on the application's thread from inside its event loop; even if
            // the client ends before exec() starts, the request waits there.
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        application.exec();
        // Both threads hold references to locals of this block, and the vectors are read below, so
        // both must have ended first. After a failed call the reader ends by its two-second
        // timeout.
        client.join();
        stamps.join();
        if (failed)
            result = 1;
        if (!failed) {
            std::vector<double> ms;
            for (int i = 0; i < calls; ++i)
                ms.push_back(std::chrono::duration<double, std::milli>(arrived[static_cast<std::size_t>(i)] -
                                                                       sent[static_cast<std::size_t>(i)])
                                 .count());
            std::printf("WriteByte over the session bus to a FIFO, %d calls: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                        calls, Percentile(ms, 0.50), Percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
        }
    }
    ::close(reader);
    return result;
}
