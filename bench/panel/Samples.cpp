/*
 * Sorts its own copy of the values and picks by rank without interpolating, so each percentile is
 * a value that was measured.
 */
#include "Samples.h"

#include <algorithm>
#include <cmath>

namespace benchpanel {

namespace {

double rank(const QList<double> &sorted, double percent)
{
    const auto n = sorted.size();
    // With five values, 50 % gives ceil(2.5) - 1 = 2, the middle one.
    const auto index = qsizetype(std::ceil(percent / 100.0 * double(n))) - 1;
    return sorted[std::clamp<qsizetype>(index, 0, n - 1)];
}

} // namespace

Summary summarize(QList<double> values)
{
    Summary s;
    s.count = int(values.size());
    if (values.isEmpty()) return s;
    std::sort(values.begin(), values.end());
    s.p50 = rank(values, 50);
    s.p99 = rank(values, 99);
    s.max = values.back();
    return s;
}

} // namespace benchpanel
