// A regularised logistic regression: the chance of a yes from a few
// features, for fitting the quality score to labelled answers.
#pragma once

#include <cstddef>
#include <vector>

namespace talvik::synth {

struct LogisticModel {
    double intercept = 0;
    std::vector<double> weights;  // one per feature, on the features as given
    double chance(const std::vector<double>& features) const;
};

struct LogisticProblem {
    std::vector<std::vector<double>> rows;  // one feature list per sample, all as long
    std::vector<bool> yes;
    // Per feature: +1 the weight may not be negative, -1 not positive, 0 free.
    std::vector<int> signs;
    double ridge = 1.0;  // penalty on the squared weights (not the intercept)
};

// Newton's method on the penalised log-likelihood; a weight that takes the
// sign its constraint forbids is held at 0 and the rest fitted again. The
// same problem gives the same bytes: every sum runs in sample order.
LogisticModel fitLogistic(const LogisticProblem& problem);

}  // namespace talvik::synth
