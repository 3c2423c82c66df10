/*
 * Hands the parent to QObject, which deletes its children with it.
 */
#include "TarvexPayment/Controller/Communication/IPinpadDevice.h"

namespace tarvex {

IPinpadDevice::IPinpadDevice(QObject *parent)
    : QObject(parent)
{
}

IPinpadDevice::~IPinpadDevice() = default;

} // namespace tarvex
