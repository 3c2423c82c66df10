#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tarvex {

// One operation at a time on one sale at the gateway, process-wide. Every front end (the screens,
// the point-of-sale files, the local API) and the settlement pass run in this one process, each
// with its own operation object: a confirmation, an undo, a cancellation, an owed reversal and the
// settlement pass's work on the row all hold their sale here for their gateway round trip and the
// write of its outcome, and each reads the row again under the hold and decides from that read.
// So whichever takes the sale first decides, and the other finds its outcome written.
//
// A sale is named by its NSU (nine digits; shorter digits are padded). The thread that holds a sale
// may take it again (an owed reversal written by an operation that already holds it).
class TARVEXPAYMENT_EXPORT SaleLocks
{
public:
    // Holds the sale until destroyed.
    class TARVEXPAYMENT_EXPORT Hold
    {
    public:
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        friend class SaleLocks;
        Hold(QString nsu, std::shared_ptr<std::recursive_mutex> lock);
        QString m_nsu;
        std::shared_ptr<std::recursive_mutex> m_lock;
    };

    // Waits until no other thread acts on the sale, then holds it. Null for an empty NSU: a sale
    // without one was never answered, and nothing else can name it.
    static std::unique_ptr<Hold> hold(const QString &nsu);
    // Holds the sale only when nobody else does; null otherwise (or for an empty NSU).
    static std::unique_ptr<Hold> tryHold(const QString &nsu);
    // How many operations hold the sale or wait for it.
    static int claims(const QString &nsu);

    // For tests: runs on the thread that lets a sale go, each time a hold ends, once the lock is
    // let go (the sale is then free unless that thread holds it again), with the sale's nine-digit
    // NSU; an empty function runs nothing. A test holds an operation there to act on the sale in
    // the very moment after the operation let it go.
    static void setLetGoHook(std::function<void(const QString &nsu)> hook);
};

} // namespace tarvex
