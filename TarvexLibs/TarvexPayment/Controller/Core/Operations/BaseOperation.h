#pragma once

#include "TarvexCommon/Errors/Exception.h"

namespace tarvex {

// Every operation validates its request before doing anything; a refused request never
// reaches processOperation. A validation may throw a more precise Exception of its own,
// which passes through unchanged.
template <typename Request, typename Response>
class BaseOperation
{
public:
    virtual ~BaseOperation() = default;

    virtual Response process(const Request &request)
    {
        if (!validateOperation(request))
            throw Exception(Exception::CODE(-1968), QString(), QString(), QString());
        return processOperation(request);
    }

    // Public: the facade runs the two halves itself inside its own error handling.
    virtual Response processOperation(const Request &request) = 0;
    virtual bool validateOperation(const Request &request) const = 0;
};

// Operations without a request (the EMV table load) have nothing to validate.
template <typename Response>
class BaseOperation<void, Response>
{
public:
    virtual ~BaseOperation() = default;

    virtual Response process() { return processOperation(); }

    virtual Response processOperation() = 0;
};

} // namespace tarvex
