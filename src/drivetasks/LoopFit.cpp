#include "LoopFit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace drivetasks::loopfit {

namespace {

constexpr int kUnknowns = 3;
using Row = std::array<double, kUnknowns>;
using Matrix = std::array<Row, kUnknowns>;

// The largest decay per sample taken as physical: a winding does not grow its
// own current, but noise may push a slow winding's fit a little past 1.
constexpr double kMostDecay = 1.05;

// The error and its running sum of one step, sample by sample.
struct ErrorSeries {
    std::vector<double> error;
    std::vector<double> sum;  // including the sample's own error
};

ErrorSeries errorSeries(const MeasuredStep& step)
{
    ErrorSeries series;
    double sum = 0;
    for (float y : step.samplesA) {
        const double e = step.targetA - y;
        sum += e;
        series.error.push_back(e);
        series.sum.push_back(sum);
    }
    return series;
}

// The regressors of sample k (predicting k + 1); before the step nothing drove the winding.
Row regressors(const MeasuredStep& step, const ErrorSeries& series, size_t k, int delay, bool sumIncludesNow)
{
    const auto at = [&](size_t lag) -> std::pair<double, double> {
        if (k < lag)
            return {0.0, 0.0};
        const size_t j = k - lag;
        const double sum = sumIncludesNow ? series.sum[j] : series.sum[j] - series.error[j];
        return {series.error[j], sum};
    };
    const auto [e, s] = at(size_t(delay));
    return {double(step.samplesA[k]), step.kp * e, step.ki * s};
}

// Solves m x = v by Gaussian elimination with partial pivoting; empty when singular.
std::optional<Row> solve(Matrix m, Row v)
{
    for (int col = 0; col < kUnknowns; ++col) {
        int pivot = col;
        for (int r = col + 1; r < kUnknowns; ++r)
            if (std::abs(m[r][col]) > std::abs(m[pivot][col]))
                pivot = r;
        if (std::abs(m[pivot][col]) < 1e-12)
            return std::nullopt;
        std::swap(m[col], m[pivot]);
        std::swap(v[col], v[pivot]);
        for (int r = col + 1; r < kUnknowns; ++r) {
            const double f = m[r][col] / m[col][col];
            for (int c = col; c < kUnknowns; ++c)
                m[r][c] -= f * m[col][c];
            v[r] -= f * v[col];
        }
    }
    Row x{};
    for (int r = kUnknowns - 1; r >= 0; --r) {
        double acc = v[r];
        for (int c = r + 1; c < kUnknowns; ++c)
            acc -= m[r][c] * x[c];
        x[r] = acc / m[r][r];
    }
    return x;
}

std::optional<LoopModel> fitWith(std::span<const MeasuredStep> steps, int delay, bool sumIncludesNow)
{
    // Columns scaled to unit size first: Kp x e and Ki x S may be 10^4 times y.
    std::vector<std::pair<Row, double>> rows;
    for (const MeasuredStep& step : steps) {
        const ErrorSeries series = errorSeries(step);
        for (size_t k = 0; k + 1 < step.samplesA.size(); ++k)
            rows.push_back({regressors(step, series, k, delay, sumIncludesNow), double(step.samplesA[k + 1])});
    }
    if (rows.size() < size_t(kUnknowns))
        return std::nullopt;
    Row scale{};
    for (const auto& [x, y] : rows)
        for (int c = 0; c < kUnknowns; ++c)
            scale[c] = std::max(scale[c], std::abs(x[c]));
    if (scale[0] <= 0 || scale[1] <= 0)
        return std::nullopt;  // nothing moved, or no proportional action at all
    for (double& s : scale)
        s = s > 0 ? s : 1.0;
    Matrix normal{};
    Row right{};
    for (const auto& [x, y] : rows) {
        for (int r = 0; r < kUnknowns; ++r) {
            right[r] += x[r] / scale[r] * y;
            for (int c = 0; c < kUnknowns; ++c)
                normal[r][c] += x[r] / scale[r] * x[c] / scale[c];
        }
    }
    // A step with Ki 0 leaves q undetermined: a trace of damping keeps it at 0.
    for (int r = 0; r < kUnknowns; ++r)
        normal[r][r] += 1e-9 * double(rows.size());
    const auto solution = solve(normal, right);
    if (!solution)
        return std::nullopt;
    LoopModel model;
    model.a = (*solution)[0] / scale[0];
    model.p = (*solution)[1] / scale[1];
    model.q = (*solution)[2] / scale[2];
    model.delay = delay;
    model.sumIncludesNow = sumIncludesNow;
    if (!(model.a > 0 && model.a <= kMostDecay && model.p > 0 && model.q >= 0))
        return std::nullopt;
    double squares = 0;
    for (const auto& [x, y] : rows) {
        const double predicted = model.a * x[0] + model.p * x[1] + model.q * x[2];
        squares += (y - predicted) * (y - predicted);
    }
    double largestTarget = 0;
    for (const MeasuredStep& step : steps)
        largestTarget = std::max(largestTarget, std::abs(step.targetA));
    model.residualShare = largestTarget > 0 ? std::sqrt(squares / double(rows.size())) / largestTarget : 0;
    return model;
}

} // namespace

std::optional<LoopModel> fitLoop(std::span<const MeasuredStep> steps)
{
    std::optional<LoopModel> best;
    for (int delay = 0; delay <= kMostDelaySamples; ++delay) {
        for (bool sumIncludesNow : {true, false}) {
            const auto model = fitWith(steps, delay, sumIncludesNow);
            if (model && (!best || model->residualShare < best->residualShare))
                best = model;
        }
    }
    return best;
}

std::vector<float> predictStep(const LoopModel& model, double kp, double ki, double targetA, int samples)
{
    std::vector<float> y(size_t(std::max(0, samples)), 0.0f);
    std::vector<double> error(y.size(), 0.0);
    std::vector<double> sum(y.size(), 0.0);
    double current = 0;
    double running = 0;
    for (size_t k = 0; k < y.size(); ++k) {
        y[k] = float(current);
        error[k] = targetA - current;
        running += error[k];
        sum[k] = running;
        double drive = 0;
        if (k >= size_t(model.delay)) {
            const size_t j = k - size_t(model.delay);
            const double s = model.sumIncludesNow ? sum[j] : sum[j] - error[j];
            drive = model.p * kp * error[j] + model.q * ki * s;
        }
        current = model.a * current + drive;
        // A diverging prediction is cut where no drive's current goes.
        current = std::clamp(current, -1e3, 1e3);
    }
    return y;
}

} // namespace drivetasks::loopfit
