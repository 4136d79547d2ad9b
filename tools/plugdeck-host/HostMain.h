// The whole of plugdeck-host behind main(): options, checks, the plug-in, the window or the tour.
#pragma once

#include <string>

class QLocale;
class QTranslator;

namespace pv::host {

int RunHost(int argc, char** argv);

// The tour's own folder, pagevigil-tour-XXXXXX in the temporary folder ($TMPDIR or /tmp),
// removed with everything in it when the object goes. Path() is empty when it could not be
// made.
class TTourFolder {
 public:
  TTourFolder();
  ~TTourFolder();
  TTourFolder(const TTourFolder&) = delete;
  TTourFolder& operator=(const TTourFolder&) = delete;

  const std::string& Path() const { return path_; }
  static std::string Parent();

 private:
  std::string path_;
};

// Loads Qt's own translations for `locale` into the application (the standard buttons, the
// input boxes) and returns them (owned by the application); null when there are none for it.
QTranslator* InstallQtTranslations(const QLocale& locale);
// The host's own texts in the language of `locale`: the installed translator, or null for
// English (the texts' own) and languages without a translation.
QTranslator* InstallHostTranslations(const QLocale& locale);

}  // namespace pv::host
