// axivane-cli tune on the in-memory drive, in virtual time: the search's wall
// time, what the drive holds at the end per gain register, and an Apply that
// does not confirm, after which the original gains go back as after a failed
// search.

#include "cli/TuneCommand.h"

#include "drive/Registers.h"
#include "support/DriveFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace cli;
namespace reg = drivelink::reg;

constexpr quint16 kOriginalKp = 1500;
constexpr quint16 kOriginalKi = 300;

struct TuneRun {
    int code = 0;
    QJsonObject json;
    QString err;
};

class TuneCommandTest : public testing::Test {
protected:
    void SetUp() override
    {
        rig.drive.setReg(reg::CurrentLoopProportionalGain, kOriginalKp);
        rig.drive.setReg(reg::CurrentLoopIntegralGain, kOriginalKi);
    }

    // Three step tests: the present gains, Kp alone doubled and the model's
    // proposal, which on the simulated winding meets the targets.
    TuneRun tune(QStringList extra = {})
    {
        const ParsedArguments parsed
            = parseArguments(QStringList{"--simulate", "--json", "tune", "--current", "0.5", "--max-tests", "3"} + extra);
        EXPECT_TRUE(parsed.arguments) << parsed.error.toStdString();
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        const qint64 startMs = rig.clock.nowMs();
        TuneRun run;
        run.code = runTune(rig.link, *parsed.arguments, outStream, errStream,
                           [](const QString& exchange) { return exchange + QStringLiteral(" failed"); });
        outStream.flush();
        errStream.flush();
        run.json = QJsonDocument::fromJson(out.toUtf8()).object();
        run.err = err;
        elapsedMs = rig.clock.nowMs() - startMs;
        return run;
    }

    QPair<quint16, quint16> held() const
    {
        return {rig.drive.reg(reg::CurrentLoopProportionalGain), rig.drive.reg(reg::CurrentLoopIntegralGain)};
    }

    testing_support::DriveRig rig;
    qint64 elapsedMs = 0;
};

TEST_F(TuneCommandTest, JsonGivesTheSearchsSecondsAndTheGainsTheDriveConfirmed)
{
    const TuneRun search = tune();
    ASSERT_EQ(search.code, kSuccess) << search.err.toStdString();
    // The search is all the command does here, but for the step command's 0.
    const double seconds = search.json["seconds"].toDouble();
    EXPECT_GT(seconds, 3 * 1.0);  // each step test takes over a second
    EXPECT_LE(seconds, elapsedMs / 1000.0);
    EXPECT_EQ(search.json["drive"].toObject(),
              (QJsonObject{{"kp", kOriginalKp}, {"ki", kOriginalKi}, {"confirmed", true}}));

    const TuneRun applied = tune({"--apply"});
    ASSERT_EQ(applied.code, kSuccess) << applied.err.toStdString();
    EXPECT_TRUE(applied.json["applied"].toBool());
    EXPECT_EQ(applied.json["drive"].toObject(),
              (QJsonObject{{"kp", applied.json["kp"]}, {"ki", applied.json["ki"]}, {"confirmed", true}}));
    EXPECT_EQ(held(), qMakePair(quint16(applied.json["kp"].toInt()), quint16(applied.json["ki"].toInt())));
}

// The drive takes the recommendation's Kp but its echo is lost, and it hears
// nothing for a while: Apply fails, the original gains go back when the drive
// answers again, and the drive's pair is said either way.
struct FailedApply {
    const char* name;
    int silentRequests;  // after the recommendation's Kp write; -1 = for good
    bool restored;
    const char* held;    // {kp}: the recommendation's Kp
    QJsonObject drive;
};

class TuneApplyTest : public TuneCommandTest, public testing::WithParamInterface<FailedApply> {};

TEST_P(TuneApplyTest, writesTheOriginalGainsBackAndSaysWhatTheDriveHolds)
{
    const FailedApply& c = GetParam();
    // Three tests' Kp writes and the write-back's, then Apply's.
    rig.drive.faults().silentAfterWriteTo = reg::CurrentLoopProportionalGain;
    rig.drive.faults().silentAfterWrites = 5;
    rig.drive.faults().silentRequests = c.silentRequests;
    const TuneRun run = tune({"--apply"});
    EXPECT_EQ(run.code, kDriveFailed);
    ASSERT_NE(run.json["kp"].toInt(), kOriginalKp);
    EXPECT_FALSE(run.json["applied"].toBool());
    EXPECT_EQ(run.json["restored"].toBool(), c.restored);
    const QString recommendedKp = QString::number(run.json["kp"].toInt());
    QJsonObject drive = c.drive;
    if (drive.contains("sentNotConfirmed"))
        drive["sentNotConfirmed"] = QJsonObject{{"kp", QJsonArray{run.json["kp"], kOriginalKp}}};
    EXPECT_EQ(run.json["drive"].toObject(), drive) << QJsonDocument(run.json["drive"].toObject()).toJson().toStdString();
    EXPECT_EQ(run.err, QStringLiteral("axivane-cli: the recommended gains Kp %1, Ki %2 were not confirmed: Kp "
                                      "(register 0) did not answer; the original gains Kp 1500, Ki 300 %3. The drive "
                                      "holds: %4.\n")
                           .arg(recommendedKp)
                           .arg(run.json["ki"].toInt())
                           .arg(c.restored ? "were written back" : "could not be written back",
                                QString::fromLatin1(c.held).replace("{kp}", recommendedKp)));
    EXPECT_EQ(held(), qMakePair(c.restored ? kOriginalKp : quint16(run.json["kp"].toInt()), kOriginalKi));
}

INSTANTIATE_TEST_SUITE_P(
    Silences, TuneApplyTest,
    testing::Values(
        // Eleven more unheard requests: the rest of the Kp write's twelve attempts.
        FailedApply{"forTheRestOfTheWrite", 11, true, "Kp (register 0) 1500, read back; Ki (register 1) 300, read back",
                    QJsonObject{{"kp", kOriginalKp}, {"ki", kOriginalKi}, {"confirmed", true}}},
        FailedApply{"forGood", -1, false,
                    "Kp (register 0) {kp} then 1500 sent, not confirmed (1500 read back before them); Ki (register 1) "
                    "300, read back",
                    QJsonObject{{"kp", kOriginalKp}, {"ki", kOriginalKi}, {"confirmed", false}, {"sentNotConfirmed", {}}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
