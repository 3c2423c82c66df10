/*
 * Gives each QML object that uses the attached type its own VelmoraAttached, parented to that
 * object.
 */
#include "Velmora.h"

#include "VelmoraAttached.h"

namespace tarvex {

VelmoraAttached *Velmora::qmlAttachedProperties(QObject *object)
{
    return new VelmoraAttached(object);
}

} // namespace tarvex
