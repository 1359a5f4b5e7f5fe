#include "TerminationHook.h"

#include "currentloop/TuningAssistantPanel.h"

#include <QApplication>

#include <cstdio>

namespace app {

namespace {

// Looked at every 50 ms until the searches have written the gains back: a
// write-back is four exchanges, about half a second at 38400 baud.
constexpr int kSearchCheckMs = 50;

QList<currentloop::TuningAssistantPanel*> runningSearches()
{
    QList<currentloop::TuningAssistantPanel*> running;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* panel = qobject_cast<currentloop::TuningAssistantPanel*>(widget); panel && panel->searching())
            running.append(panel);
    return running;
}

} // namespace

TerminationHook::TerminationHook(std::unique_ptr<termination::TerminationSignals> signalSource)
    : signalSource_(std::move(signalSource)),
      stop_([](const QString& line) { std::fprintf(stderr, "axivane: %s\n", qPrintable(line)); })
{
    stop_.setFinishing(QStringLiteral("the tuning search writes the drive's gains back first"));
    searchesEnded_.setInterval(kSearchCheckMs);
    connect(&searchesEnded_, &QTimer::timeout, this, [this] { quitWhenNoSearchRuns(); });
    signalSource_->listen([this](int signalNumber) { stopThenQuit(signalNumber); });
}

void TerminationHook::stopThenQuit(int signalNumber)
{
    const bool first = !stop_.requested();
    stop_.receive(signalNumber);
    if (!first)
        return;
    for (currentloop::TuningAssistantPanel* panel : runningSearches())
        panel->requestStop();
    quitWhenNoSearchRuns();
}

void TerminationHook::quitWhenNoSearchRuns()
{
    if (!runningSearches().isEmpty()) {
        searchesEnded_.start();
        return;
    }
    searchesEnded_.stop();
    // Every event loop ends, a box that reports the stopped search included.
    QCoreApplication::exit(stop_.exitCode());
}

} // namespace app
