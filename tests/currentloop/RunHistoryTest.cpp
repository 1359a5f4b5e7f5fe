// The session's runs on their own: Manual Tuning keeps its newest four, a
// gain search keeps every run, and the table and plot are given the latest,
// the recommendation and the present gains' run before the newest others.

#include "currentloop/RunHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using currentloop::RunHistory;
using currentloop::StepRun;

// Each run is named by its Kp; 'm' a Manual Tuning run, 's' a search run,
// 'p' the search's run of the present gains, 'r' the one it recommends.
RunHistory historyOf(const std::string& kinds)
{
    RunHistory history;
    double kp = 0;
    for (const char kind : kinds) {
        StepRun run{std::vector<float>(200, float(kp) / 1000), ++kp, 100, 0.5};
        run.searchRun = kind != 'm';
        run.presentGains = kind == 'p';
        history.add(run);
        if (kind == 'r') {
            EXPECT_TRUE(history.markRecommended(run.kp, run.ki, run.samplesA));
        }
    }
    return history;
}

std::vector<double> gainsOf(const std::vector<const StepRun*>& runs)
{
    std::vector<double> kps;
    for (const StepRun* run : runs)
        kps.push_back(run->kp);
    return kps;
}

TEST(RunHistory, keepsEverySearchRunAndShowsTheRecommendationAndPresentGains)
{
    struct Case {
        const char* name;
        std::string kinds;            // oldest first
        std::vector<double> kept;     // newest first
        std::vector<double> shown;
    };
    const Case cases[]{
        {"Manual Tuning alone keeps four", "mmmmmm", {6, 5, 4, 3}, {6, 5, 4, 3}},
        {"a search of seven", "psrssss", {7, 6, 5, 4, 3, 2, 1}, {7, 6, 3, 1}},
        {"the present gains recommended", "rssssss", {7, 6, 5, 4, 3, 2, 1}, {7, 6, 5, 1}},
        {"the latest recommended", "pssssr", {6, 5, 4, 3, 2, 1}, {6, 5, 4, 1}},
        {"Manual Tuning after a search: its old runs go, the search's stay", "mmpsrssmmm",
         {10, 9, 8, 7, 6, 5, 4, 3}, {10, 9, 5, 3}},
        {"no recommendation: the newest and the present gains", "pssss", {5, 4, 3, 2, 1}, {5, 4, 3, 1}},
    };
    for (const Case& c : cases) {
        const RunHistory history = historyOf(c.kinds);
        EXPECT_EQ(gainsOf(history.kept()), c.kept) << c.name;
        EXPECT_EQ(gainsOf(history.all()), c.shown) << c.name;
    }
}

TEST(RunHistory, onlyASearchRunWithTheSameGainsAndSamplesIsMarked)
{
    RunHistory history = historyOf("ms");
    const StepRun manual = history.earlier().front();
    EXPECT_FALSE(history.markRecommended(manual.kp, manual.ki, manual.samplesA)) << "a Manual Tuning run";
    const StepRun search = *history.latest();
    std::vector<float> otherSamples = search.samplesA;
    otherSamples[10] += 0.001f;
    EXPECT_FALSE(history.markRecommended(search.kp, search.ki, otherSamples)) << "the same gains tested again";
    EXPECT_TRUE(history.markRecommended(search.kp, search.ki, search.samplesA));
    EXPECT_TRUE(history.latest()->recommended);
    EXPECT_FALSE(history.earlier().front().recommended);
}

} // namespace
