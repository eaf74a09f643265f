// Log window under load: 10,000 lines held, 1,000 new lines a second from
// another thread for three seconds, the window visible. Prints how long the
// GUI thread's event loop was held up at worst and how long one refresh with
// its repaint takes.
#include "app/FormLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    TfrmLog window;
    window.SetMaxLines(10000);
    for (int i = 0; i < 10000; ++i)
        window.AddLine(("2024-06-11 09:05:03.007  filler line " + std::to_string(i)).c_str());
    window.show();
    // Start measuring once the window is up and has shown the 10,000 lines.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    // Event-loop latency: the largest gap between ticks of a 5 ms timer.
    QElapsedTimer sinceTick;
    qint64 worstGapMs = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { worstGapMs = std::max(worstGapMs, sinceTick.restart()); });

    std::atomic<bool> stop{false};
    std::thread writer([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop; ++i) {
            window.AddLine(("2024-06-11 09:05:04.000  streamed line " + std::to_string(i)).c_str());
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);
        }
    });

    // One refresh and the repaint it causes, measured directly while the
    // stream goes on: every 20 ms for the three seconds.
    qint64 worstNs = 0;
    qint64 totalNs = 0;
    int rounds = 0;
    QTimer measure;
    measure.setInterval(20);
    QObject::connect(&measure, &QTimer::timeout, [&] {
        QElapsedTimer clock;
        clock.start();
        window.tmrUpdateTimer(nullptr);
        window.ListView->viewport()->repaint();
        const qint64 ns = clock.nsecsElapsed();
        worstNs = std::max(worstNs, ns);
        totalNs += ns;
        ++rounds;
    });

    sinceTick.start();
    probe.start();
    measure.start();
    QTimer::singleShot(3000, &app, &QApplication::quit);
    app.exec();
    stop = true;
    writer.join();

    std::printf("log window, 10000 lines held, 1000 lines/s for 3 s:\n");
    std::printf("  worst event-loop gap (5 ms probe timer): %lld ms\n", static_cast<long long>(worstGapMs));
    std::printf("  refresh + repaint: mean %.1f us, worst %.1f us over %d rounds\n",
                rounds ? totalNs / 1e3 / rounds : 0.0, worstNs / 1e3, rounds);
    return 0;
}
