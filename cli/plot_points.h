// What gnuplot gets of a capture: at most two points per pixel column, so
// that a full memory plots about as fast as a small capture.
#pragma once

#include <stddef.h>

#include <vector>

struct PlotPoint {
    size_t index;  // recording index: the x axis stays exact
    double value;
};

// Every sample when there are at most two per column; otherwise, for each of
// `columns` equal runs of samples, its minimum and its maximum in index order
// (the capture page's reduction), so that every peak and every edge stays.
// Values that are not finite are left out.
std::vector<PlotPoint> PlotPoints(const std::vector<double> &values, size_t columns);
