#pragma once

// The entry points of the ABECS shared-library interface ("PP_*" functions) as this library
// calls them. Only PPCompWrapper includes this header. The PIN-pad maker's library is not part
// of the system: AbecsPosLibrary.cpp defines every entry point as a stand-in that does nothing
// and returns 0, so every mapped command completes at once with status 0 and no data. A
// terminal with the real library replaces that file (or a derived PPCompWrapper calls it).
//
// Texts handed in are zero-terminated. Output buffers are the caller's: at most 1023 bytes
// and a terminating zero are written to an output, at most 49 bytes and a zero to a
// notification buffer.

#include "TarvexPayment/Controller/Communication/PPCompWrapper.h"

extern "C" {

int PP_iInitLib(tarvex::PPCompInitLibRecord *record);
void PP_InitLib();
void PP_SetDebugFunc(void (*debugFunction)(const char *));
int PP_Open(const char *port);
int PP_OpenHandle(void *handle);
int PP_OpenFast(const char *port);
int PP_Close(const char *idleMessage);
int PP_Abort();
int PP_GetInfo(const char *input, char *output);
int PP_DefineWKPAN(const char *input, char *output);
int PP_Display(const char *message);
int PP_DisplayEx(const char *message);
int PP_StartGetKey();
int PP_GetKey();
int PP_StartGetPIN(const char *input);
int PP_GetPIN(char *output, char *notification);
int PP_StartCheckEvent(const char *input);
int PP_StartCheckEventV108(const char *input);
int PP_CheckEvent(char *output);
int PP_EncryptBuffer(const char *input, char *output);
int PP_GetDUKPT(const char *input, char *output);
int PP_StartChipDirect(const char *input);
int PP_ChipDirect(char *output);
int PP_StartRemoveCard(const char *input);
int PP_RemoveCard(char *notification);
int PP_StartGenericCmd(const char *input);
int PP_GenericCmd(char *output, char *notification);
int PP_StartGetCard(const char *input);
int PP_GetCard(char *output, char *notification);
int PP_ResumeGetCard();
int PP_ChangeParameter(const char *input);
int PP_StartGoOnChip(const char *process, const char *tags, const char *optionalTags);
int PP_GoOnChip(char *output, char *notification);
int PP_FinishChip(const char *process, const char *tags, char *output);
int PP_TableLoadInit(const char *input);
int PP_TableLoadRec(const char *input);
int PP_TableLoadEnd();
int PP_GetTimeStamp(const char *input, char *output);
int PP_SendPropCmd(const char *input, char *output);
int PP_KeyLoad(const char *input, char *output);
int PP_SetLanguage(int language);
int PP_SetDevTypeEx(int deviceType);
int PP_SetMagStripe(int enabled);
int iPPCompLoadDLL(const char *path);
void PPCompFreeDLL();

} // extern "C"
