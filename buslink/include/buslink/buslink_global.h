/*
 * Exports marked symbols when building the library, imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(BUSLINK_LIBRARY)
#define BUSLINK_EXPORT Q_DECL_EXPORT
#else
#define BUSLINK_EXPORT Q_DECL_IMPORT
#endif
