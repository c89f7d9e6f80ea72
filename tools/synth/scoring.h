// Measures of answers against the truth: the overlap of two palm
// rectangles and how well a score ranks right answers above wrong ones.
#pragma once

#include <vector>

namespace talvik::synth {

// Area of the intersection over the area of the union of two convex
// quadrilaterals, each four [x, y] corners in order round it (either
// way round). 0 when they do not overlap or one has no area.
double quadIoU(const double (&a)[4][2], const double (&b)[4][2]);

// The area under the ROC curve of a score that should be higher for right
// answers than for wrong ones: the chance that a right answer drawn at
// random scores above a wrong one, ties counting half. -1 when either
// list is empty.
double rocArea(const std::vector<double>& rightScores, const std::vector<double>& wrongScores);

}  // namespace talvik::synth
