#pragma once

// PLACEHOLDER until the device modules are built: the desktop's modules as the user-interface
// root creates them, with the shared updater module.

#include "TarvexZevoro/tarvexzevoro_export.h"

namespace tarvex {

class TARVEXZEVORO_EXPORT IUpdaterModule
{
public:
    virtual ~IUpdaterModule() = default;
};

class IPowerModule;

class TARVEXZEVORO_EXPORT Modules
{
public:
    Modules() = default;
    IUpdaterModule &updater() { return m_updater; }

private:
    IUpdaterModule m_updater;
};

} // namespace tarvex
