// The tuning-runs reader on arbitrary bytes. A file it accepts holds at least
// one run, each with the step test's limits (Kp 1 to 65535, Ki 0 to 65535,
// whole; 0 to 5 A; 1 to 10000 us a sample) and exactly 200 samples a signed
// register can hold; saved again, it reads back the same.
//
// Input: the file's bytes, as they lie on disk.

#include "FuzzCheck.h"
#include "report/TuningRuns.h"

#include <cmath>

namespace {

using fuzzing::require;

void checkRuns(const report::TuningRuns& runs, const QByteArray& bytes)
{
    require(!runs.runs.empty(), "at least one run", bytes);
    for (const report::TuningRun& run : runs.runs) {
        require(run.kp >= 1 && run.kp <= 65535 && std::trunc(run.kp) == run.kp, "a Kp the step test sends", bytes);
        require(run.ki >= 0 && run.ki <= 65535 && std::trunc(run.ki) == run.ki, "a Ki the step test sends", bytes);
        require(run.testCurrentA >= 0 && run.testCurrentA <= 5, "a test current of 0 to 5 A", bytes);
        require(run.samplePeriodUs >= 1 && run.samplePeriodUs <= 10000, "a sampling period of 1 us to 10 ms", bytes);
        require(run.samplesA.size() == size_t(report::kRunSampleCount), "200 samples", bytes);
        for (float sample : run.samplesA)
            require(sample >= -32.0f && sample <= 32767 / 1024.0f, "a sample a register holds", bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const quint8* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const report::RunsParseResult result = report::parseRuns(bytes);
    require(result.runs.has_value() == result.error.isEmpty(), "either runs or a message", bytes);
    if (!result.runs)
        return 0;
    checkRuns(*result.runs, bytes);
    const report::RunsParseResult again = report::parseRuns(report::toJson(*result.runs));
    require(again.runs.has_value(), "saved runs read back", bytes);
    require(again.runs->runs.size() == result.runs->runs.size(), "as many runs after saving", bytes);
    for (size_t i = 0; i < again.runs->runs.size(); ++i) {
        const report::TuningRun& before = result.runs->runs[i];
        const report::TuningRun& after = again.runs->runs[i];
        require(after.kp == before.kp && after.ki == before.ki && after.testCurrentA == before.testCurrentA
                    && after.samplePeriodUs == before.samplePeriodUs && after.samplesA == before.samplesA,
                "the same run after saving", bytes);
    }
    return 0;
}
