/* The plug-in boundary of Pagevigil: the records a plugdeck host exchanges with the plug-in
   and the four exports. Plain C so that any host can include it. */
#ifndef PAGEVIGIL_PLUGIN_H
#define PAGEVIGIL_PLUGIN_H

#include <stdint.h>

#ifdef _WIN32
#define PV_CALL __stdcall
#else
#define PV_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t(PV_CALL* TCommandProc)(int32_t);

typedef struct TPluginInfo {
  char* Name;
  char* Version;
  char* Description;
  void* Reserved;
  char* Id;
  uint8_t* CommandCount;
} TPluginInfo;

typedef struct TPluginInit {
  uint32_t HostValue;
  const char* DataFolder;
} TPluginInit;

typedef struct TPluginCommand {
  uint8_t Index;
  uint8_t Reserved[3];
  char* Caption;
  char* CommandName;
  TCommandProc* Proc;
} TPluginCommand;

int32_t PV_CALL plugdeckquery(TPluginInfo* info);
int32_t PV_CALL plugdeckinit(TPluginInit* init);
int32_t PV_CALL plugdeckfunction(TPluginCommand* command);
int32_t PV_CALL plugdeckfree(void* unused);

#ifdef __cplusplus
}
#endif

#endif
