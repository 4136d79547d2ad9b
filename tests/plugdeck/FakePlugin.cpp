// A stand-in plug-in that writes every call it receives to the file named by PVFAKE_LOG, with
// what it can see of the host at that moment (the event loop level, whether the application
// exists). PVFAKE_INIT_RESULT=0 makes plugdeckinit fail; PVFAKE_QUIT=1 makes the host's event
// loop end as soon as it runs; PVFAKE_NESTED=1 makes command 2 run a loop of its own, as a
// modal dialog does.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/Pagevigil.h"

namespace {

bool Is(const char* name, const char* value) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, value) == 0;
}

void Log(const std::string& line) {
  const char* path = std::getenv("PVFAKE_LOG");
  if (!path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Seen() {
  QCoreApplication* app = QCoreApplication::instance();
  return " loop=" + std::to_string(app ? QThread::currentThread()->loopLevel() : -1) +
         " app=" + (app ? "1" : "0");
}

int32_t Command(int index) {
  Log("command " + std::to_string(index) + Seen());
  if (index == 2 && Is("PVFAKE_NESTED", "1")) {
    QEventLoop loop;
    loop.exec();
    Log("command 2 returns" + Seen());
  }
  return 1;
}

int32_t Command1(int32_t) {
  return Command(1);
}
int32_t Command2(int32_t) {
  return Command(2);
}
int32_t Command3(int32_t) {
  return Command(3);
}
int32_t Command4(int32_t) {
  return Command(4);
}

__attribute__((destructor)) void Unloaded() {
  Log("unload" + Seen());
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t plugdeckquery(TPluginInfo* info) {
  Log("query");
  std::strcpy(info->Id, "FAKE");
  std::strcpy(info->Name, "Fake Plug-in");
  std::strcpy(info->Version, "9.1");
  std::strcpy(info->Description, "Records what the host calls");
  *info->CommandCount = 4;
  return 1;
}

__attribute__((visibility("default"))) int32_t plugdeckinit(TPluginInit* init) {
  Log(std::string("init ") + init->DataFolder + Seen());
  if (Is("PVFAKE_INIT_RESULT", "0")) return 0;
  if (Is("PVFAKE_QUIT", "1") && QCoreApplication::instance()) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  }
  return 1;
}

__attribute__((visibility("default"))) int32_t plugdeckfunction(TPluginCommand* command) {
  static const char* const captions[] = {"Primo", "Secondo", "Terzo", "Quarto"};
  static const char* const names[] = {"fake1", "fake2", "fake3", "fake4"};
  static const TCommandProc procs[] = {Command1, Command2, Command3, Command4};
  int index = command->Index;
  Log("function " + std::to_string(index));
  if (index < 1 || index > 4) return 0;
  std::strcpy(command->Caption, captions[index - 1]);
  std::strcpy(command->CommandName, names[index - 1]);
  *command->Proc = procs[index - 1];
  return 1;
}

__attribute__((visibility("default"))) int32_t plugdeckfree(void*) {
  Log("free" + Seen());
  return 1;
}
}
