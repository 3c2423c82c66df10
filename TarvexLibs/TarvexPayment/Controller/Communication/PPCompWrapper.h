#pragma once

#include "TarvexPayment/tarvexpayment_export.h"

#include <cstdint>

namespace tarvex {

// The host functions the ABECS library calls while a command runs (display texts, menus,
// PIN-entry feedback, contactless LEDs, cancel test).
using PPTestCancelCallback = int (*)();
using PPDisplayClearCallback = int (*)();
using PPMessageCallback = int (*)(char *text);
using PPMenuCallback = int (*)(char *title, char **options, int count, int timeout);
using PPPinDataCallback = int (*)(char *text, int value);
using PPLedCallback = int (*)(int value);

// The callback registration record handed to the library: its own size, then the six
// callbacks. Every field is pointer-sized, so that the record holds 64-bit addresses.
struct PPCompInitLibRecord
{
    std::uintptr_t size = sizeof(PPCompInitLibRecord);
    PPTestCancelCallback testCancel = nullptr;
    PPDisplayClearCallback displayClear = nullptr;
    PPMessageCallback message = nullptr;
    PPMenuCallback menu = nullptr;
    PPPinDataCallback pinData = nullptr;
    PPLedCallback led = nullptr;
};

// One virtual operation per function of the ABECS shared library, each forwarding its
// arguments unchanged and returning the library's code: 0 done, 1 still processing, 2 a
// notification waits in the notification buffer, any other an ABECS error code. A derived
// wrapper replaces the library (another vendor's, or a scripted one in tests).
//
// Output buffers belong to the caller: the library writes at most 1023 bytes and a zero to an
// output, at most 49 bytes and a zero to a notification buffer.
class TARVEXPAYMENT_EXPORT PPCompWrapper
{
public:
    static constexpr int outputSize = 1024;
    static constexpr int notificationSize = 50;

    PPCompWrapper();
    virtual ~PPCompWrapper();

    // Fills the registration record with the callbacks and hands it to the library.
    virtual int ppInitLib(PPTestCancelCallback testCancel, PPDisplayClearCallback displayClear,
                          PPMessageCallback message, PPMenuCallback menu, PPPinDataCallback pinData,
                          PPLedCallback led) const;
    // Opens the library's port "01".
    virtual int ppOpen() const;
    virtual int ppClose(const char *idleMessage) const;
    virtual int ppAbort() const;
    virtual int ppGetInfo(const char *input, char *output) const;
    virtual int ppDefineWKPAN(const char *input, char *output) const;
    virtual int ppDisplay(const char *message) const;
    virtual int ppDisplayEx(const char *message) const;
    virtual int ppStartGetKey() const;
    virtual int ppGetKey() const;
    virtual int ppStartGetPIN(const char *input) const;
    virtual int ppGetPIN(char *output, char *notification) const;
    virtual int ppStartCheckEvent(const char *input) const;
    virtual int ppStartCheckEventV108(const char *input) const;
    virtual int ppCheckEvent(char *output) const;
    virtual int ppEncryptBuffer(const char *input, char *output) const;
    virtual int ppGetDUKPT(const char *input, char *output) const;
    virtual int ppStartChipDirect(const char *input) const;
    virtual int ppChipDirect(char *output) const;
    virtual int ppStartRemoveCard(const char *input) const;
    virtual int ppRemoveCard(char *notification) const;
    virtual int ppStartGenericCmd(const char *input) const;
    virtual int ppGenericCmd(char *output, char *notification) const;
    virtual int ppStartGetCard(const char *input) const;
    virtual int ppGetCard(char *output, char *notification) const;
    virtual int ppResumeGetCard() const;
    virtual int ppChangeParameter(const char *input) const;
    virtual int ppStartGoOnChip(const char *process, const char *tags, const char *optionalTags) const;
    virtual int ppGoOnChip(char *output, char *notification) const;
    virtual int ppFinishChip(const char *process, const char *tags, char *output) const;
    virtual int ppTableLoadInit(const char *input) const;
    virtual int ppTableLoadRec(const char *input) const;
    virtual int ppTableLoadEnd() const;
    virtual int ppGetTimeStamp(const char *input, char *output) const;
};

} // namespace tarvex
