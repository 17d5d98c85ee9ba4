#pragma once

// A set of measured times and the figures printed for it.

#include <QList>

namespace benchpanel {

struct Summary
{
    int count = 0;
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles: p99 of 300 values is the 297th smallest.
Summary summarize(QList<double> values);

} // namespace benchpanel
