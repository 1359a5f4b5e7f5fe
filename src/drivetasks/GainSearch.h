#pragma once

#include "GainProposer.h"
#include "HeldGains.h"
#include "RunJudgement.h"
#include "link/Link.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The current-loop tuning search: step tests with chosen gains until the
// response meets the targets with the shortest settling time, then the
// drive's own gains back. Its only experiment is the step test the Current
// Loop window runs; the Current Loop window and axivane-cli drive it.
namespace drivetasks {

constexpr int kDefaultMostTests = 20;
constexpr int kFewestTests = 2;    // the present gains and one move from them
constexpr int kMostTests = 100;

struct SearchOptions {
    TuningTargets targets;
    int mostTests = kDefaultMostTests;
    float testCurrentA = 0.5f;
    double samplePeriodUs = kDefaultSamplePeriodUs;
    // Another start, tried after the present gains: Auto-Configuration's.
    std::optional<Gains> otherStart;
    // Run the drive's Auto-Configuration first to get that start.
    bool runAutoConfiguration = false;
};

enum class SearchEnd { Finished, Stopped, DriveFailed, LineLost };

// Kp and Ki written and both read back.
struct GainsWrite {
    Gains intended;
    std::optional<Gains> readBack;   // what the read-backs found, when both answered
    std::optional<quint16> failedRegister;
    bool failedOnReadBack = false;   // both writes echoed; failedRegister's read failed
    drivelink::ReplyVerdict failedVerdict = drivelink::ReplyVerdict::Good;  // of failedRegister's last attempt
    // Both writes echoed, then a read-back gave up; any that answered agreed.
    // The echoes confirm the gains as well as the reads would have.
    bool echoedOnly = false;
    bool confirmed() const { return echoedOnly || (!failedRegister && readBack == intended); }
};
GainsWrite writeGains(drivelink::Link& link, Gains gains);

struct SearchHooks {
    std::function<void(int number, int mostTests, Gains gains)> testStarting;
    std::function<void(const TriedGains& run, int number)> tested;
    std::function<bool()> stopRequested;
};

struct SearchResult {
    SearchEnd end = SearchEnd::Finished;
    std::optional<Gains> original;      // empty when they could not be read
    std::optional<Gains> autoConfigured;
    std::vector<TriedGains> tried;
    int best = -1;                      // into tried
    TuningTargets targets;              // what the runs were judged against
    // Why a search that ran to its end stopped; Going when it did not (a
    // Stop, a failure).
    SearchEnding ending = SearchEnding::Going;
    bool modelDisagrees = false;        // see GainProposer::modelDisagrees
    std::optional<quint16> failedRegister;
    // The write-back of the original gains; empty when nothing was written.
    std::optional<GainsWrite> restore;
    // The gains of the last step test, once any of its values went out.
    std::optional<Gains> lastSent;
    // What the drive confirmed holding, per gain register, at the end.
    HeldGains drive;
    // From the first read to the end of the write-back, on the link's clock.
    qint64 elapsedMs = 0;

    const TriedGains* recommendation() const { return best >= 0 ? &tried[size_t(best)] : nullptr; }
    bool met() const { return recommendation() && recommendation()->verdict.met; }
    bool restoreFailed() const { return restore && !restore->confirmed(); }
};

// Reads the present gains, tries them, then the other start and the
// proposer's gains until the targets are met as well as they can be, mostTests
// are spent, Stop is asked or an exchange gives up; then writes the original
// gains back and reads them back, whatever the end.
SearchResult searchGains(drivelink::Link& link, const SearchOptions& options, const SearchHooks& hooks = {});

// What was checked and why the search stopped, in words for the window and
// axivane-cli: "meets the targets (overshoot at most 5 %, ...); the model,
// refitted with the last run, proposes the same gains", or that it stopped
// at its test limit, or that the model does not explain the runs. Empty
// when the search did not run to its end.
QString searchOutcomeText(const SearchResult& result);

// The loud report of a write-back that did not confirm: the gains meant and
// their registers, the one that failed by name and number, and per register
// what the drive confirmed or what was sent without an answer. Empty when
// the write-back confirmed.
QString restoreFailureText(const SearchResult& result);

// How an exchange with a gain register failed: "did not answer", "answered
// its read-back wrongly (bad CRC)".
QString exchangeFailureText(drivelink::ReplyVerdict verdict, bool readBack);

} // namespace drivetasks
