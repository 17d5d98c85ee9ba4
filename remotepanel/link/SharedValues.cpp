/*
 * Holds the one SharedValues instance, made at the first call.
 */
#include "SharedValues.h"

SharedValues &shared()
{
    static SharedValues values;
    return values;
}
