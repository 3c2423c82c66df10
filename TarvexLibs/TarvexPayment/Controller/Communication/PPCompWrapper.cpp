/*
 * Forwards each call to the library function of the same purpose and returns its status unchanged,
 * so that the protocol depends on this class and not on the PP_* functions. Commands that wait for
 * the cardholder come in pairs: the start method is called once, then its partner is polled until
 * it returns a final code. Buffers belong to the caller, and the only data kept here is the static
 * callback record.
 */
#include "TarvexPayment/Controller/Communication/PPCompWrapper.h"

#include "TarvexPayment/Controller/Communication/AbecsPosLibrary.h"

namespace tarvex {

PPCompWrapper::PPCompWrapper() = default;

PPCompWrapper::~PPCompWrapper() = default;

// All wrappers share the one record, so a later call replaces the callbacks set by an earlier one.
int PPCompWrapper::ppInitLib(PPTestCancelCallback testCancel, PPDisplayClearCallback displayClear,
                             PPMessageCallback message, PPMenuCallback menu, PPPinDataCallback pinData,
                             PPLedCallback led) const
{
    // The library keeps the record's address, so it outlives the call.
    static PPCompInitLibRecord record;
    // The size and all six callbacks are filled in before the library is given the address, so it
    // sees no half-set record.
    record.size = sizeof(PPCompInitLibRecord);
    record.testCancel = testCancel;
    record.displayClear = displayClear;
    record.message = message;
    record.menu = menu;
    record.pinData = pinData;
    record.led = led;
    return PP_iInitLib(&record);
}

int PPCompWrapper::ppOpen() const
{
    // The port is fixed here, which is why an open request needs no parameter block.
    return PP_Open("01");
}

int PPCompWrapper::ppClose(const char *idleMessage) const { return PP_Close(idleMessage); }
// The protocol calls this from its polling loop, between two polls and on the same thread.
int PPCompWrapper::ppAbort() const { return PP_Abort(); }
int PPCompWrapper::ppGetInfo(const char *input, char *output) const { return PP_GetInfo(input, output); }
int PPCompWrapper::ppDefineWKPAN(const char *input, char *output) const { return PP_DefineWKPAN(input, output); }
int PPCompWrapper::ppDisplay(const char *message) const { return PP_Display(message); }
int PPCompWrapper::ppDisplayEx(const char *message) const { return PP_DisplayEx(message); }
int PPCompWrapper::ppStartGetKey() const { return PP_StartGetKey(); }
int PPCompWrapper::ppGetKey() const { return PP_GetKey(); }
int PPCompWrapper::ppStartGetPIN(const char *input) const { return PP_StartGetPIN(input); }
// Polled after ppStartGetPIN; the two buffers must be separate, as one takes the result and the
// other the text for the cardholder.
int PPCompWrapper::ppGetPIN(char *output, char *notification) const { return PP_GetPIN(output, notification); }
int PPCompWrapper::ppStartCheckEvent(const char *input) const { return PP_StartCheckEvent(input); }
int PPCompWrapper::ppStartCheckEventV108(const char *input) const { return PP_StartCheckEventV108(input); }
// Has no notification buffer, so a waiting notification comes back as a code without a text.
int PPCompWrapper::ppCheckEvent(char *output) const { return PP_CheckEvent(output); }
int PPCompWrapper::ppEncryptBuffer(const char *input, char *output) const { return PP_EncryptBuffer(input, output); }
int PPCompWrapper::ppGetDUKPT(const char *input, char *output) const { return PP_GetDUKPT(input, output); }
int PPCompWrapper::ppStartChipDirect(const char *input) const { return PP_StartChipDirect(input); }
int PPCompWrapper::ppChipDirect(char *output) const { return PP_ChipDirect(output); }
int PPCompWrapper::ppStartRemoveCard(const char *input) const { return PP_StartRemoveCard(input); }
// The reverse case: there is a notification but no result data.
int PPCompWrapper::ppRemoveCard(char *notification) const { return PP_RemoveCard(notification); }
int PPCompWrapper::ppStartGenericCmd(const char *input) const { return PP_StartGenericCmd(input); }
int PPCompWrapper::ppGenericCmd(char *output, char *notification) const { return PP_GenericCmd(output, notification); }
int PPCompWrapper::ppStartGetCard(const char *input) const { return PP_StartGetCard(input); }
int PPCompWrapper::ppGetCard(char *output, char *notification) const { return PP_GetCard(output, notification); }
int PPCompWrapper::ppResumeGetCard() const { return PP_ResumeGetCard(); }
int PPCompWrapper::ppChangeParameter(const char *input) const { return PP_ChangeParameter(input); }

int PPCompWrapper::ppStartGoOnChip(const char *process, const char *tags, const char *optionalTags) const
{
    return PP_StartGoOnChip(process, tags, optionalTags);
}

int PPCompWrapper::ppGoOnChip(char *output, char *notification) const { return PP_GoOnChip(output, notification); }

// Completes in one call, unlike ppGoOnChip, and writes its result directly to the output.
int PPCompWrapper::ppFinishChip(const char *process, const char *tags, char *output) const
{
    return PP_FinishChip(process, tags, output);
}

int PPCompWrapper::ppTableLoadInit(const char *input) const { return PP_TableLoadInit(input); }
int PPCompWrapper::ppTableLoadRec(const char *input) const { return PP_TableLoadRec(input); }
int PPCompWrapper::ppTableLoadEnd() const { return PP_TableLoadEnd(); }
// Answers the protocol's table version request, despite the different name.
int PPCompWrapper::ppGetTimeStamp(const char *input, char *output) const { return PP_GetTimeStamp(input, output); }

} // namespace tarvex
