// The order of the start matters: options, the library, the data folder and the display are
// checked before a QApplication exists, because Qt aborts the process without a display.
#include "tools/plugdeck-host/HostMain.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/plugdeck-host/HostOptions.h"
#include "tools/plugdeck-host/PlugdeckHost.h"
#include "tools/plugdeck-host/Tour.h"

namespace pv::host {

TTourFolder::TTourFolder() {
  std::string pattern = Parent() + "/pagevigil-tour-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TTourFolder::~TTourFolder() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TTourFolder::Parent() {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : parent.string();
}

QTranslator* InstallQtTranslations(const QLocale& locale) {
  auto* translator = new QTranslator(qApp);
  if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator)) {
    return translator;
  }
  delete translator;
  return nullptr;
}

QTranslator* InstallHostTranslations(const QLocale& locale) {
  auto* translator = new QTranslator(qApp);
  if (translator->load(locale, QStringLiteral("plugdeck-host"), QStringLiteral("_"),
                       QStringLiteral(":/i18n")) &&
      QCoreApplication::installTranslator(translator)) {
    return translator;
  }
  delete translator;  // English, the texts' own language, or one the host has no translation for
  return nullptr;
}

namespace {

int gSignalPipe[2] = {-1, -1};

void OnStopSignal(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(gSignalPipe[1], &byte, 1);
}

// Ctrl-C or a TERM from the session takes the same road as the quit action, so the plug-in is
// still freed before the library is unloaded.
void QuitOnStopSignals(QAction* quit) {
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, quit);
  QObject::connect(notifier, &QSocketNotifier::activated, quit, [quit] {
    char buffer[16];
    while (read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    quit->trigger();
  });
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int RunHost(int argc, char** argv) {
  // The plug-in reads text in the code page of the process's locale and never sets it itself.
  std::setlocale(LC_ALL, "");
  const std::string program = "plugdeck-host";
  std::vector<std::string> args(argv + 1, argv + argc);
  THostOptions options;
  std::string error;
  if (!ParseHostOptions(args, options, error)) {
    std::cerr << program << ": " << error << "\nTry '" << program << " --help'.\n";
    return kExitUsage;
  }
  if (options.Help) {
    std::cout << HelpText(program);
    return kExitOk;
  }

  TPlugdeckHost host;
  std::string pluginPath = options.PluginPath.empty() ? DefaultPluginPath() : options.PluginPath;
  if (!host.Load(pluginPath, error)) {
    std::cerr << program << ": " << error << "\n";
    if (options.PluginPath.empty()) std::cerr << "Name the plug-in library with --plugin PATH.\n";
    return kExitPlugin;
  }

  std::string dataDir = options.DataDir;
  const std::string picturesDir = options.ScreenshotsDir;
  // The tour works in a folder of its own, never in one of the user's, and removes it at the
  // end, whichever way it ends.
  std::unique_ptr<TTourFolder> tourFolder;
  if (options.Tour) {
    tourFolder = std::make_unique<TTourFolder>();
    if (tourFolder->Path().empty()) {
      std::cerr << program << ": cannot make a folder for the tour in " << TTourFolder::Parent() << "\n";
      return kExitDataDir;
    }
    dataDir = tourFolder->Path() + "/data";
  }
  if (!PrepareDataDir(dataDir, error)) {
    std::cerr << program << ": " << error << "\n";
    return kExitDataDir;
  }

  // Pictures on a real display when one is asked for by name (tools/screenshots); otherwise the
  // tour needs none.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const bool tourOnDisplay =
      options.Tour && platform && std::string(platform) == "xcb" && DisplayProblem().empty();
  if (options.Tour && !tourOnDisplay) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The offscreen platform's notes on what it cannot do (raise a window, size hints) and the
    // note on a missing runtime folder would drown the tour's own account.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
      if (type == QtWarningMsg &&
          (message.startsWith(QLatin1String("This plugin does not support")) ||
           message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))) {
        return;
      }
      std::cerr << qPrintable(qFormatLogMessage(type, context, message)) << "\n";
    });
  } else if (std::string problem = DisplayProblem(); !problem.empty()) {
    std::cerr << problem << "\n";
    return kExitNoDisplay;
  }

  // Qt reads options of its own from the command line, among them "-plugin"/"--plugin", which
  // would make it try to load our plug-in as a Qt plugin: it gets the program name only.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
  QApplication::setApplicationName(QString::fromStdString(program));
  // Qt's own texts (the standard buttons, the input boxes) and the host's in the user's language.
  InstallQtTranslations(QLocale());
  InstallHostTranslations(QLocale());
  // Hiding the plug-in's last window must not end the host; only its quit action does.
  QApplication::setQuitOnLastWindowClosed(false);
  auto finish = [&](int code) {
    host.Shutdown();
    app.reset();
    return code;
  };

  if (!host.Start(dataDir, error)) {
    std::cerr << program << ": " << error << "\n";
    return finish(kExitInitFailed);
  }
  if (options.Tour) return finish(RunTour(host, dataDir, picturesDir, std::cout));

  QuitOnStopSignals(host.QuitAction());  // before the line that tells a caller the host runs
  const TPluginIdentity& identity = host.Identity();
  std::cout << program << ": " << identity.Name << " " << identity.Version << " loaded from " << pluginPath
            << ", data folder " << dataDir << std::endl;
  host.Window()->show();
  int result = host.Exec();
  return finish(result == 0 ? kExitOk : result);
}

}  // namespace pv::host
