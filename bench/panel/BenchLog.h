#pragma once

#include <QLoggingCategory>

// The run's progress, on standard error; the figures go to standard output.
Q_DECLARE_LOGGING_CATEGORY(lcBench)
