// Stand-ins for the PIN-pad maker's ABECS library (see AbecsPosLibrary.h): each entry point
// writes nothing and reports success. They stay internal to this library (hidden symbols).

#include "TarvexPayment/Controller/Communication/AbecsPosLibrary.h"

extern "C" {

// The record is left unread, so none of the callbacks in it is stored or called from these
// definitions.
int PP_iInitLib(tarvex::PPCompInitLibRecord *) { return 0; }
void PP_InitLib() {}
void PP_SetDebugFunc(void (*)(const char *)) {}
// With 0 as the status, AbecsPosProtocol::send builds a reply of id and "000", for example
// "GOC000" for a GOC request.
int PP_Open(const char *) { return 0; }
int PP_OpenHandle(void *) { return 0; }
int PP_OpenFast(const char *) { return 0; }
int PP_Close(const char *) { return 0; }
// Nothing is kept running between calls, so there is no state to undo here.
int PP_Abort() { return 0; }
int PP_GetInfo(const char *, char *) { return 0; }
int PP_DefineWKPAN(const char *, char *) { return 0; }
int PP_Display(const char *) { return 0; }
int PP_DisplayEx(const char *) { return 0; }
int PP_StartGetKey() { return 0; }
int PP_GetKey() { return 0; }
int PP_StartGetPIN(const char *) { return 0; }
// Returning 0 rather than 1 or 2 ends the caller's poll loop on its first pass, with no message
// relayed and no pause. The output stays as the caller filled it; send hands in a zeroed buffer,
// so no data block follows.
int PP_GetPIN(char *, char *) { return 0; }
int PP_StartCheckEvent(const char *) { return 0; }
int PP_StartCheckEventV108(const char *) { return 0; }
int PP_CheckEvent(char *) { return 0; }
int PP_EncryptBuffer(const char *, char *) { return 0; }
int PP_GetDUKPT(const char *, char *) { return 0; }
int PP_StartChipDirect(const char *) { return 0; }
int PP_ChipDirect(char *) { return 0; }
int PP_StartRemoveCard(const char *) { return 0; }
int PP_RemoveCard(char *) { return 0; }
int PP_StartGenericCmd(const char *) { return 0; }
int PP_GenericCmd(char *, char *) { return 0; }
int PP_StartGetCard(const char *) { return 0; }
int PP_GetCard(char *, char *) { return 0; }
int PP_ResumeGetCard() { return 0; }
int PP_ChangeParameter(const char *) { return 0; }
int PP_StartGoOnChip(const char *, const char *, const char *) { return 0; }
int PP_GoOnChip(char *, char *) { return 0; }
int PP_FinishChip(const char *, const char *, char *) { return 0; }
// The three table functions share no state, so a record is accepted with or without an init before
// it.
int PP_TableLoadInit(const char *) { return 0; }
int PP_TableLoadRec(const char *) { return 0; }
int PP_TableLoadEnd() { return 0; }
int PP_GetTimeStamp(const char *, char *) { return 0; }
int PP_SendPropCmd(const char *, char *) { return 0; }
int PP_KeyLoad(const char *, char *) { return 0; }
int PP_SetLanguage(int) { return 0; }
int PP_SetDevTypeEx(int) { return 0; }
int PP_SetMagStripe(int) { return 0; }
int iPPCompLoadDLL(const char *) { return 0; }
// Nothing is loaded by iPPCompLoadDLL, so nothing has to be released.
void PPCompFreeDLL() {}

} // extern "C"
