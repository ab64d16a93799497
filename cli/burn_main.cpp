// SPDX-License-Identifier: Apache-2.0
// vardo-burn: burns one image into device after device on many ports at once, for scripts
// and test jigs.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "cli/burn_console.h"
#include "cli/burn_database.h"
#include "cli/burn_options.h"
#include "core/base/signal_watcher.h"
#include "core/database/state_publisher.h"
#include "core/link/com_port.h"
#include "core/platform/terminal.h"
#include "core/station/run_setup.h"

namespace {

// How long the start waits for the line's database to take a connection, for its check: a
// server that answers at all does so well within it, and one gone silent holds up the first
// device no longer than this.
constexpr int kDatabaseAnswerMs = 250;
// At a run's end, for the rows still on their way and the values taken ahead to go back.
constexpr int kEndWaitMs = 10000;
// How long the end waits for the stations' last state in the line's table.
constexpr int kLastStateMs = 1500;

int UsageError(const QString& text) {
    fprintf(stderr, "vardo-burn: %s (see --help)\n", qPrintable(text));
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Vardo");
    const TParsedBurnOptions parsed = ParseBurnOptions(QCoreApplication::arguments());
    if (!parsed.Error.isEmpty()) return UsageError(parsed.Error);
    const TBurnOptions& o = parsed.Options;
    if (o.Help) {
        fputs(qPrintable(BurnUsage()), stdout);
        return kExitOk;
    }
    if (o.Version) {
        printf("vardo-burn %s\n", VARDO_VERSION);
        return kExitOk;
    }
    if (o.List) {
        QStringList ports;
        TComPort::ListPorts(ports);
        for (const QString& p : ports) printf("%s\n", qPrintable(p));
        return kExitOk;
    }
    if (o.InitDatabase) return InitDatabaseCommand(o);
    if (o.Deliver) return DeliverCommand(o);
    QString error;
    std::optional<TRunSetup> run = TRunSetup::Prepare(
        {o.Image, o.Record, o.Fields, o.Ledger, o.Database, o.Bench, o.Lease, kDatabaseAnswerMs},
        &error);
    if (!run) return UsageError(error);
    for (const QString& warning : run->Warnings())
        fprintf(stderr, "vardo-burn: warning: %s\n", qPrintable(warning));
    TStationConfig settings;
    settings.Baud = o.Baud;
    settings.Pace = o.Pace;
    settings.Count = o.Count;
    settings.WaitForPort = o.WaitForPort;
    const QList<TStationConfig> stations = run->StationsFor(o.Ports, settings);
    const TOutputMode mode = o.Json               ? TOutputMode::Json
                             : StdoutIsTerminal() ? TOutputMode::Live
                                                  : TOutputMode::Text;
    TSignalWatcher signalWatcher;
    TBurnConsole console(mode, stations);
    QObject::connect(&signalWatcher, &TSignalWatcher::Arrived, &console, [&](int count) {
        for (int i = 0; i < count; ++i) console.Interrupt();
    });
    std::unique_ptr<TBurnDelivery> delivery;
    std::unique_ptr<TStatePublisher> publisher;
    QTimer publishing;
    if (!o.Database.isEmpty()) {
        publisher =
            std::make_unique<TStatePublisher>(*ParseDatabaseAddress(o.Database, &error), o.Bench);
        publishing.setInterval(TStatePublisher::kHandInMs);
        QObject::connect(&publishing, &QTimer::timeout, &console,
                         [&] { publisher->Publish(console.LineReports()); });
        publishing.start();
        delivery =
            std::make_unique<TBurnDelivery>(*ParseDatabaseAddress(o.Database, &error), o.Record,
                                            [&](const QString& text) { console.Say(text); });
        delivery->Start();
        QObject::connect(&console, &TBurnConsole::DeviceFinished, delivery.get(),
                         &TBurnDelivery::Wake);
    }
    QObject::connect(&console, &TBurnConsole::Finished, &app, [&](int status) {
        const QDeadlineTimer end(kEndWaitMs);
        publishing.stop();
        if (publisher) publisher->Publish(console.LineReports());  // every station ended
        if (delivery) delivery->Finish(end);
        if (publisher) publisher->Flush(int(qMin<qint64>(end.remainingTime(), kLastStateMs)));
        QString held;
        if (!run->Finish(&held, int(end.remainingTime()))) console.Say(held);
        delivery.reset();  // gives up its wait on the database at once
        publisher.reset();
        QCoreApplication::exit(status);
    });
    console.Start();
    return QCoreApplication::exec();
}
