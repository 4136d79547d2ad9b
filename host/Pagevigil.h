/* The plug-in boundary of Pagevigil: the records a plugdeck host exchanges with the plug-in
   and the four exports. Plain C so that any host can include it. */
#ifndef PAGEVIGIL_PLUGIN_H
#define PAGEVIGIL_PLUGIN_H

#include <stdint.h>

#ifdef _WIN32
/* On 32-bit Windows a __stdcall function pops its own arguments, so host and plug-in must agree on
   this or the stack is off after the call. */
#define PV_CALL __stdcall
#else
#define PV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t(PV_CALL* TCommandProc)(int32_t);

/* The host owns the buffers: plugdeckquery writes each text with its terminating zero through
   these pointers and skips null ones. No length is passed, so the buffers must be large enough
   beforehand. */
typedef struct TPluginInfo {
  char* Name;
  char* Version;
  char* Description;
  void* Reserved;
  char* Id;
  uint8_t* CommandCount;
} TPluginInfo;

/* Read only during plugdeckinit, which copies DataFolder into a string of its own, so the host's
   text need not outlive the call. */
typedef struct TPluginInit {
  uint32_t HostValue;
  const char* DataFolder;
} TPluginInit;

/* Index goes in, counted from 1; the three pointers say where plugdeckfunction puts its answers. */
typedef struct TPluginCommand {
  uint8_t Index;
  uint8_t Reserved[3];
  char* Caption;
  char* CommandName;
  /* Receives the procedure's address, hence a pointer to a function pointer. */
  TCommandProc* Proc;
} TPluginCommand;

#if defined(_WIN32) && !defined(_WIN64)
/* 32-bit Windows hosts read and write these records at fixed offsets. */
#include <stddef.h>
#ifdef __cplusplus
#define PV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
PV_STATIC_ASSERT(offsetof(TPluginInfo, Name) == 0, "TPluginInfo.Name");
PV_STATIC_ASSERT(offsetof(TPluginInfo, Version) == 4, "TPluginInfo.Version");
PV_STATIC_ASSERT(offsetof(TPluginInfo, Description) == 8, "TPluginInfo.Description");
PV_STATIC_ASSERT(offsetof(TPluginInfo, Reserved) == 12, "TPluginInfo.Reserved");
PV_STATIC_ASSERT(offsetof(TPluginInfo, Id) == 16, "TPluginInfo.Id");
PV_STATIC_ASSERT(offsetof(TPluginInfo, CommandCount) == 20, "TPluginInfo.CommandCount");
PV_STATIC_ASSERT(offsetof(TPluginInit, HostValue) == 0, "TPluginInit.HostValue");
PV_STATIC_ASSERT(offsetof(TPluginInit, DataFolder) == 4, "TPluginInit.DataFolder");
/* One byte of Index and three of Reserved put Caption at 4; four-byte pointers then give 8 and 12. */
PV_STATIC_ASSERT(offsetof(TPluginCommand, Index) == 0, "TPluginCommand.Index");
PV_STATIC_ASSERT(offsetof(TPluginCommand, Reserved) == 1, "TPluginCommand.Reserved");
PV_STATIC_ASSERT(offsetof(TPluginCommand, Caption) == 4, "TPluginCommand.Caption");
PV_STATIC_ASSERT(offsetof(TPluginCommand, CommandName) == 8, "TPluginCommand.CommandName");
PV_STATIC_ASSERT(offsetof(TPluginCommand, Proc) == 12, "TPluginCommand.Proc");
PV_STATIC_ASSERT(sizeof(TCommandProc) == 4, "TCommandProc");
#undef PV_STATIC_ASSERT
#endif

int32_t PV_CALL plugdeckquery(TPluginInfo* info);
int32_t PV_CALL plugdeckinit(TPluginInit* init);
int32_t PV_CALL plugdeckfunction(TPluginCommand* command);
int32_t PV_CALL plugdeckfree(void* unused);

#ifdef __cplusplus
}
#endif

#endif
