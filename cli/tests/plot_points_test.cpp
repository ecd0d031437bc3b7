// The points that gnuplot gets: every sample of a small capture; of a large
// one at most two per column, with no peak lost (a single-sample spike, the
// very last sample), indexes in order, and values that are not finite left
// out.
#include "plot_points.h"

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

int failures = 0;

void Check(bool good, const std::string &what) {
    if (!good) {
        printf("FAIL: %s\n", what.c_str());
        ++failures;
    }
}

bool HasPoint(const std::vector<PlotPoint> &points, size_t index, double value) {
    for (const PlotPoint &point : points)
        if (point.index == index && point.value == value) return true;
    return false;
}

}  // namespace

int main() {
    constexpr size_t kColumns = 1200;

    std::vector<double> small(2 * kColumns);
    for (size_t i = 0; i < small.size(); ++i) small[i] = sin(static_cast<double>(i));
    std::vector<PlotPoint> points = PlotPoints(small, kColumns);
    Check(points.size() == small.size(), "two samples per column: not every sample");
    for (size_t i = 0; i < points.size() && i < small.size(); ++i)
        Check(points[i].index == i && points[i].value == small[i], "sample " + std::to_string(i) + " changed");

    // A full memory of a slow sine with spikes no column may lose.
    std::vector<double> large(size_t{1} << 21);
    for (size_t i = 0; i < large.size(); ++i) large[i] = sin(static_cast<double>(i) * 1e-5);
    const size_t spikeUp = 54321, spikeDown = 1000001, last = large.size() - 1;
    large[spikeUp] = 100.0;
    large[spikeDown] = -100.0;
    large[last] = 50.0;
    large[7] = NAN;
    large[8] = INFINITY;
    points = PlotPoints(large, kColumns);
    Check(points.size() <= 2 * kColumns && points.size() >= kColumns,
          "full memory: " + std::to_string(points.size()) + " points");
    Check(HasPoint(points, spikeUp, 100.0), "the upward spike is lost");
    Check(HasPoint(points, spikeDown, -100.0), "the downward spike is lost");
    Check(HasPoint(points, last, 50.0), "the last sample is lost");
    Check(HasPoint(points, 0, 0.0), "the first sample is lost");
    bool ordered = true, finite = true;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i].index <= points[i - 1].index) ordered = false;
        if (!isfinite(points[i].value)) finite = false;
    }
    Check(ordered, "indexes out of order");
    Check(finite, "a value that is not finite was handed on");

    if (failures == 0) printf("PASS: plot points\n");
    return failures == 0 ? 0 : 1;
}
