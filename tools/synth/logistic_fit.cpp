/*
 * Fits a logistic regression with a ridge penalty, in which chosen weights may be held to one
 * sign. An outer loop runs a full Newton fit, drops the feature whose weight breaks its sign the
 * most, and fits again until none does. Each Newton step comes from a small dense linear solver,
 * and the finished model turns features into a chance between 0 and 1.
 */
#include "synth/logistic_fit.h"

#include <cmath>

namespace talvik::synth {
namespace {

constexpr int kMaxIterations = 50;
constexpr double kConverged = 1e-10;

// Solves a x = b for a symmetric positive definite a (n x n, row-major) by
// Gaussian elimination with partial pivoting; false when it is singular.
bool solve(std::vector<double> a, std::vector<double> b, size_t n, std::vector<double>& x) {
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r) {
            if (std::fabs(a[r * n + col]) > std::fabs(a[pivot * n + col])) pivot = r;
        }
        if (std::fabs(a[pivot * n + col]) < 1e-300) return false;
        if (pivot != col) {
            for (size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
            std::swap(b[col], b[pivot]);
        }
        for (size_t r = col + 1; r < n; ++r) {
            const double f = a[r * n + col] / a[col * n + col];
            // Clears the column below the pivot. With rows (2 1 | 3) and (1 3 | 5), f is 0.5 and
            // the second row becomes (0 2.5 | 3.5).
            for (size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    x.assign(n, 0);
    // Back substitution from the last unknown, 1.4 and then 0.8 in that example. The decrement
    // inside the test lets the unsigned index reach 0 without wrapping.
    for (size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (size_t c = i + 1; c < n; ++c) sum -= a[i * n + c] * x[c];
        x[i] = sum / a[i * n + i];
    }
    return true;
}

double logistic(double z) { return 1.0 / (1.0 + std::exp(-z)); }

// Fits the intercept and the features marked active; the others stay 0.
void newton(const LogisticProblem& p, const std::vector<bool>& active, LogisticModel& model) {
    std::vector<size_t> used;
    for (size_t f = 0; f < active.size(); ++f) {
        if (active[f]) used.push_back(f);
    }
    const size_t n = used.size() + 1;  // the intercept first
    std::vector<double> beta(n, 0);
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        std::vector<double> gradient(n, 0);
        std::vector<double> hessian(n * n, 0);
        std::vector<double> x(n);
        for (size_t s = 0; s < p.rows.size(); ++s) {
            x[0] = 1;
            for (size_t k = 0; k < used.size(); ++k) x[k + 1] = p.rows[s][used[k]];
            double z = 0;
            for (size_t k = 0; k < n; ++k) z += beta[k] * x[k];
            const double q = logistic(z);
            const double w = q * (1 - q);
            // Summed over the samples, this gives the slope of the log-likelihood, and w gives its
            // curvature. With three yes and one no and no features, the first step is 1 / 1 = 1,
            // on the way to ln 3, about 1.0986.
            const double residual = (p.yes[s] ? 1.0 : 0.0) - q;
            for (size_t i = 0; i < n; ++i) {
                gradient[i] += residual * x[i];
                for (size_t j = 0; j < n; ++j) hessian[i * n + j] += w * x[i] * x[j];
            }
        }
        // Starts at 1 so that the penalty pulls the weights toward 0 but leaves the intercept
        // free.
        for (size_t k = 1; k < n; ++k) {
            gradient[k] -= p.ridge * beta[k];
            hessian[k * n + k] += p.ridge;
        }
        hessian[0] += 1e-9;  // a set of one answer alone stays solvable
        std::vector<double> step;
        // A singular system ends the fit with the coefficients reached so far, which are all 0 in
        // the first round.
        if (!solve(hessian, gradient, n, step)) break;
        double largest = 0;
        for (size_t k = 0; k < n; ++k) {
            beta[k] += step[k];
            largest = std::fmax(largest, std::fabs(step[k]));
        }
        if (largest < kConverged) break;
    }
    model.intercept = beta[0];
    // Sized for every feature, so the indexes match the columns of the rows and a dropped feature
    // reads as weight 0.
    model.weights.assign(active.size(), 0);
    for (size_t k = 0; k < used.size(); ++k) model.weights[used[k]] = beta[k + 1];
}

}  // namespace

double LogisticModel::chance(const std::vector<double>& features) const {
    double z = intercept;
    for (size_t f = 0; f < weights.size() && f < features.size(); ++f) z += weights[f] * features[f];
    return logistic(z);
}

LogisticModel fitLogistic(const LogisticProblem& problem) {
    // The first row sets the number of features, so no later row may be shorter.
    const size_t features = problem.rows.empty() ? problem.signs.size() : problem.rows.front().size();
    std::vector<bool> active(features, true);
    LogisticModel model;
    while (true) {
        newton(problem, active, model);
        // The weight furthest on its forbidden side leaves; one at a time,
        // since dropping one moves the others.
        size_t worst = features;
        double worstValue = 0;
        for (size_t f = 0; f < features; ++f) {
            const int sign = f < problem.signs.size() ? problem.signs[f] : 0;
            // Positive when the weight opposes its sign: sign 1 with -0.3 gives 0.3, sign -1 with
            // 0.5 gives 0.5, and the second leaves first. Sign 0 leaves a weight unrestricted.
            const double wrong = -sign * model.weights[f];
            if (active[f] && sign != 0 && wrong > worstValue) {
                worst = f;
                worstValue = wrong;
            }
        }
        if (worst == features) return model;
        // A dropped feature never returns, so the loop ends after at most one fit more than there
        // are features.
        active[worst] = false;
    }
}

}  // namespace talvik::synth
