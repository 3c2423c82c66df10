/*
 * Sorts a caught exception by its type into an answer's error, logging the kinds it does not know.
 */
#include "QmlApplications/Apps/PaymentApp/TaskErrors.h"

#include "TarvexCommon/Errors/AbecsResult.h"
#include "TarvexCommon/Errors/Exception.h"

#include <QDebug>

namespace tarvex {

Models::Error taskError(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the only way back to the exception's type; `error` must not be null.
        std::rethrow_exception(error);
    } catch (const Exception &caught) {
        return Models::Error(caught);
    } catch (const BaseMessage &caught) {
        return Models::Error(caught.code, caught.displayMessage());
    } catch (const std::exception &caught) {
        qCritical().noquote() << QStringLiteral("Unexpected failure: %1").arg(QString::fromUtf8(caught.what()));
    } catch (...) {
        qCritical() << "Unexpected failure of an unknown kind";
    }
    // Reached only after the two logging handlers: the detail stays in the log.
    return Models::Error(Exception(Exception::CODE(-2000)));
}

} // namespace tarvex
