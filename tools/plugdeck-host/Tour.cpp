// Every wait in the tour is bounded: a window that does not come up ends the tour with the
// step that failed instead of hanging the host.
#include "tools/plugdeck-host/Tour.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QToolTip>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/plugdeck-host/HostOptions.h"
#include "tools/plugdeck-host/PlugdeckHost.h"
#include "tools/plugdeck-host/UiDriver.h"
#include "tools/testserver/TestServer.h"

namespace fs = std::filesystem;

namespace pv::host {

namespace {

// Drives the loaded plug-in through its real windows: pages from a local test server are added,
// filtered, checked, changed and reported, one of them fails, and the host quits. RunTour builds
// one TTour, whose Run takes the steps in a fixed order, as later steps need the page keys, files
// and windows of earlier ones. A step acts through a menu command or a button, then waits for the
// window or file that proves it worked. A failed expectation travels as a TTourFailure to RunTour,
// which shuts the host down. Pictures are taken only when a folder for them was given.
constexpr int kWaitMs = 30000;

const char* const kNewsV1 =
    "<html><head><title>Notizie</title></head><body>\n"
    "<h1>Notizie del quartiere</h1>\n"
    "<p>Mercato in piazza sabato mattina</p>\n"
    "<p>Biblioteca chiusa per inventario</p>\n"
    "</body></html>\n";
// The first version plus two lines in the middle. One must show up in the prompt; the other holds
// the filter word "meteo" and must not. Run looks for both texts, so they change together with its
// checks.
const char* const kNewsV2 =
    "<html><head><title>Notizie</title></head><body>\n"
    "<h1>Notizie del quartiere</h1>\n"
    "<p>Mercato in piazza sabato mattina</p>\n"
    "<p>Nuovo orario estivo della piscina</p>\n"
    "<p>Previsioni meteo per domenica</p>\n"
    "<p>Biblioteca chiusa per inventario</p>\n"
    "</body></html>\n";
const char* const kTrains =
    "<html><head><title>Orari</title></head><body>\n"
    "<h1>Orari dei treni</h1>\n"
    "<p>Partenza ore 7.15 dal binario 2</p>\n"
    "</body></html>\n";

// Thrown by Fail and caught in RunTour, which adds the full stop, so What is a phrase without one.
struct TTourFailure {
  std::string What;
};

// Reads bytes as they are, so CR LF line ends survive. A file that cannot be opened gives an empty
// string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page key under which the settings file lists `url` ("URL<n>=<url>").
std::string KeyOf(const std::string& dataDir, const std::string& url) {
  std::istringstream ini(ReadFile(fs::path(dataDir) / "Pagevigil.ini"));
  std::string line;
  while (std::getline(ini, line)) {
    // getline removes only the LF; a CR left at the end would make the comparison with `url` fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t eq = line.find('=');
    // Split at the first "=", because the address may contain more: "URL3=x?b=c" gives the key
    // "URL3" and the value "x?b=c".
    if (eq != std::string::npos && line.substr(eq + 1) == url) return line.substr(0, eq);
  }
  return {};
}

fs::path PagesDir(const std::string& dataDir) {
  return fs::path(dataDir) / "PagevigilPages";
}

// Reads the model rather than the screen, so rows scrolled out of sight are included. Position i
// in the result is row i of the model, which Run uses to select a page.
std::vector<QString> ListItems(QWidget* window) {
  std::vector<QString> items;
  if (!window) return items;
  auto* view = window->findChild<QAbstractItemView*>();
  if (!view || !view->model()) return items;
  for (int row = 0; row < view->model()->rowCount(); ++row) {
    items.push_back(view->model()->index(row, 0).data().toString());
  }
  return items;
}

// Holds references to the host and the stream, so both must outlive it. It is good for one Run,
// which ends with the host shut down.
class TTour {
 public:
  TTour(TPlugdeckHost& host, std::string dataDir, std::string picturesDir, std::ostream& out)
      : host_(host), dataDir_(std::move(dataDir)), pictures_(std::move(picturesDir)), out_(out) {}

  void Run();

 private:
  // Flushed at once, so during a long wait the last line shown names the step that is running.
  void Step(const std::string& text) { out_ << ++step_ << ". " << text << "\n" << std::flush; }
  void Note(const std::string& text) { out_ << "   " << text << "\n" << std::flush; }
  void Fail(const std::string& what) { throw TTourFailure{what}; }
  // `what` is built before the call even when `ok` is true, so the expression for it must be valid
  // in both cases.
  void Expect(bool ok, const std::string& what) {
    if (!ok) Fail(what);
  }
  // Takes the same way as a user's pick in the menu. The command runs inside trigger(), so one
  // that runs a modal loop returns only when that loop ends.
  void Command(int index) {
    QAction* action = host_.CommandAction(index);
    Expect(action != nullptr, "the plug-in has no command " + std::to_string(index));
    action->trigger();
  }
  QWidget* AwaitWindow(const QString& title) {
    QWidget* window = nullptr;
    Expect(WaitUntil([&] { return (window = FindWindow(title)) != nullptr; }, kWaitMs),
           "the window \"" + title.toStdString() + "\" did not appear");
    return window;
  }
  // `window` must not be null: its title is read for the message even when the button is found.
  // The click's handlers have run when this returns, nested loops included.
  void Press(QWidget* window, const QString& caption) {
    QAbstractButton* button = FindButton(window, caption);
    Expect(button != nullptr,
           "no button \"" + caption.toStdString() + "\" in \"" + window->windowTitle().toStdString() + "\"");
    button->click();
  }
  void Save(QWidget* window, const std::string& name) {
    if (pictures_.empty()) return;
    Keep(Picture(window), name);
  }
  // A picture that cannot be written is only noted and the tour goes on; saved_ gets the files
  // that were written, for the list at the end.
  void Keep(const QImage& image, const std::string& name) {
    const fs::path file = fs::path(pictures_) / name;
    if (image.save(QString::fromStdString(file.string()), "PNG")) {
      saved_.push_back(file.string());
    } else {
      Note("could not write " + file.string());
    }
  }
  // Answers the input box `title` with `text` once it shows (it may run a loop of its own).
  void AnswerInputBox(const QString& title, const QString& text, const std::string& picture,
                      const std::function<void()>& open) {
    // Armed before open() is called: when the box runs a loop inside open(), code placed after
    // that call would come too late to fill it in. The texts are captured by copy, as the handler
    // runs later.
    auto answered = WhenShown(
        title,
        [this, text, picture](QWidget* box) {
          TypeText(box, text);
          if (!picture.empty()) Save(box, picture);
          PressStandardButton(box, QDialogButtonBox::Ok);
        },
        kWaitMs);
    open();
    // Both parts are needed: the flag says that the handler ran, the missing window that the box
    // really closed.
    Expect(WaitUntil([&] { return *answered && !FindWindow(title); }, kWaitMs),
           "the input box \"" + title.toStdString() + "\" was not answered");
  }
  void ShowHostWindow();

  TPlugdeckHost& host_;
  std::string dataDir_, pictures_;
  std::ostream& out_;
  int step_ = 0;
  std::vector<std::string> saved_;
};

void TTour::ShowHostWindow() {
  THostWindow* window = host_.Window();
  // Its folder is the tour's, gone when it ends: not a path for a user to look for.
  window->ShowDataFolderAs(QStringLiteral("the tour's own, removed when it ends"));
  window->show();
  Expect(WaitUntil([&] { return window->isVisible(); }, kWaitMs), "the host window did not show");
  Save(window, "host-window.png");
  if (pictures_.empty()) return;
  // A second picture shows the command menu pulled down over the window.
  QMenu* menu = host_.CommandMenu();
  // popup() returns at once, where exec() would hold the tour until the menu closed. The point
  // lies 8 pixels from the window's left edge at the foot of the menu bar, in screen coordinates.
  menu->popup(window->mapToGlobal(QPoint(8, window->menuBar()->geometry().bottom())));
  if (WaitUntil([&] { return menu->isVisible(); }, 2000)) {
    const QImage image = Picture(window, menu);
    // Hidden before the file is written and the next step begins, because an open popup menu grabs
    // mouse and keyboard. Failing to open costs only the picture, not the tour.
    menu->hide();
    Keep(image, "host-menu.png");
  } else {
    Note("no picture of the host's menu: it did not open within 2 s");
  }
}

void TTour::Run() {
  std::error_code ec;
  // The error is not looked at here: a folder that could not be made shows up as a note from Keep
  // for each picture.
  if (!pictures_.empty()) fs::create_directories(pictures_, ec);
  // Lives until Run returns, so the pages can be fetched during every step, the quit included.
  pv::testserver::TestServer server;
  server.SetPage("/page/notizie", kNewsV1);
  server.SetPage("/page/orari", kTrains);
  const std::string news = server.Url("/page/notizie");
  const std::string trains = server.Url("/page/orari");

  const TPluginIdentity& identity = host_.Identity();
  out_ << "Pagevigil tour: " << identity.Name << " " << identity.Version << ", data folder " << dataDir_
       << "\n"
       << "Two local pages are served at " << news << " and " << trains << ".\n";

  Step("The host shows the plug-in's commands in its menu.");
  ShowHostWindow();
  for (const TPluginCommandRow& row : host_.Commands()) Note(std::to_string(row.Index) + ": " + row.Caption);

  Step("\"Gestione Pagine\" opens the management window; \"Aggiungi\" adds the two pages.");
  Command(2);
  QWidget* manager = AwaitWindow("Gestione Pagine");
  AnswerInputBox("Nuovo URL", QString::fromStdString(news), "input-box-url.png",
                 [&] { Press(manager, "&Aggiungi"); });
  AnswerInputBox("Nuovo URL", QString::fromStdString(trains), "", [&] { Press(manager, "&Aggiungi"); });
  // A data folder named with --data may list pages of its own; the tour only needs its two.
  std::vector<QString> items = ListItems(manager);
  // Searches `items` by reference, that is, the list as last read; -1 means that the page is not
  // in it.
  auto rowOf = [&](const std::string& url) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].toStdString() == url) return static_cast<int>(i);
    }
    return -1;
  };
  const int newsRow = rowOf(news);
  Expect(newsRow >= 0 && rowOf(trains) >= 0, "the list does not show the two pages");
  for (const QString& item : items) Note("listed: " + item.toStdString());
  Save(manager, "management-window.png");

  Step("\"Filtri Parole\" gives the news page the filter word \"meteo\".");
  // Not null here: newsRow is at least 0 only because ListItems found this same view and its
  // model.
  auto* view = manager->findChild<QAbstractItemView*>();
  // The filter file is expected under the news page's key below, so that page has to be the
  // current row before the button is pressed.
  view->setCurrentIndex(view->model()->index(newsRow, 0));
  auto saved = WhenShown(
      "FFiltri",
      [this](QWidget* editor) {
        TypeText(editor, QStringLiteral("meteo\npubblicit\u00e0"));
        Save(editor, "filter-editor.png");
        // A missing button is not reported here: the editor then stays open, and the wait below
        // ends the tour.
        if (QAbstractButton* button = FindButton(editor, "&Salva")) button->click();
      },
      kWaitMs);
  Press(manager, "&Filtri Parole");
  Expect(WaitUntil([&] { return *saved && !FindWindow("FFiltri"); }, kWaitMs),
         "the filter editor was not saved");
  // The files of a page are named after its key, which is known only once the page stands in the
  // settings file. From here on newsKey and trainsKey lead to the filter and snapshot files.
  const std::string newsKey = KeyOf(dataDir_, news);
  const std::string trainsKey = KeyOf(dataDir_, trains);
  Expect(!newsKey.empty() && !trainsKey.empty(), "Pagevigil.ini does not list the two pages");
  fs::path filter = PagesDir(dataDir_) / (newsKey + ".flt");
  Expect(fs::exists(filter), "no filter file " + filter.string());
  Note("written: " + filter.string());

  Step("\"Chiudi\" hides the management window and the check timer runs again.");
  Press(manager, "&Chiudi");
  Expect(WaitUntil([&] { return !manager->isVisible(); }, kWaitMs), "the management window stayed open");

  Step("\"Frequenza Controllo\" sets the check interval to 300 seconds.");
  AnswerInputBox("Tempo di controllo", "300", "input-box-interval.png", [&] { Command(3); });
  // Takes the last line that begins with INTERVAL and drops its CR. The result is only shown;
  // without such a line the note ends empty.
  Note("Pagevigil.ini now says: " + [&] {
    std::istringstream ini(ReadFile(fs::path(dataDir_) / "Pagevigil.ini"));
    std::string line, found;
    while (std::getline(ini, line)) {
      if (line.rfind("INTERVAL", 0) == 0) found = line;
    }
    if (!found.empty() && found.back() == '\r') found.pop_back();
    return found;
  }());

  Step("\"About\" shows the About box.");
  Command(4);
  QWidget* about = AwaitWindow("About");
  Save(about, "about-box.png");
  Press(about, "OK");
  Expect(WaitUntil([&] { return !about->isVisible(); }, kWaitMs), "the About box stayed open");

  Step("\"Check\": the first check of each page only saves its lines.");
  fs::path newsSnapshot = PagesDir(dataDir_) / (newsKey + ".txt");
  fs::path trainsSnapshot = PagesDir(dataDir_) / (trainsKey + ".txt");
  Command(1);
  Expect(WaitUntil([&] { return fs::exists(newsSnapshot) && fs::exists(trainsSnapshot); }, kWaitMs),
         "the first check saved no snapshots");
  // Kept for the comparison after the prompt is answered, which is how the tour sees that the
  // snapshot was replaced.
  std::string before = ReadFile(newsSnapshot);
  Note("saved " + newsSnapshot.string());

  Step("The news page changes: two lines are added, one of them about the weather (\"meteo\").");
  server.SetPage("/page/notizie", kNewsV2);
  // A "Check" while the first run is still finishing starts nothing; pick it again until asked.
  QWidget* prompt = nullptr;
  // Each round picks "Check" again and gives the prompt 500 ms, so the 30 seconds allow up to
  // about 60 rounds.
  Expect(WaitUntil(
             [&] {
               Command(1);
               return WaitUntil([&] { return (prompt = FindWindow("ATTENZIONE")) != nullptr; }, 500);
             },
             kWaitMs),
         "no prompt came for the changed page");
  QString text = DialogText(prompt);
  Note("the prompt says:");
  for (const QString& line : text.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts)) {
    Note("  | " + line.toStdString());
  }
  Save(prompt, "prompt.png");
  // The first part proves that the change was found, the second that the filter set earlier was
  // applied: the added weather line contains "meteo".
  Expect(text.contains("Nuovo orario estivo") && !text.contains("meteo"),
         "the prompt does not show just the unfiltered new line");

  Step("Answering No keeps the page closed and makes its current lines the new snapshot.");
  Expect(PressStandardButton(prompt, QDialogButtonBox::No), "the prompt has no No button");
  // The new snapshot may be written some time after the click, so the file is read again until it
  // differs.
  Expect(WaitUntil([&] { return ReadFile(newsSnapshot) != before; }, kWaitMs),
         "the snapshot was not replaced");
  Note("the snapshot now holds " + std::to_string(ReadFile(newsSnapshot).size()) +
       " bytes with the new lines");

  Step(
      "A page that moved away: the server answers 404 for it. It failed twice before, the first time "
      "two hours ago (the tour writes that into its outcome file), so this third failed check brings "
      "the one notice of its streak.");
  server.SetPage("/page/trasferita", "<p>Pagina non trovata</p>", 404);
  const std::string moved = server.Url("/page/trasferita");
  Command(2);
  manager = AwaitWindow("Gestione Pagine");
  AnswerInputBox("Nuovo URL", QString::fromStdString(moved), "", [&] { Press(manager, "&Aggiungi"); });
  Press(manager, "&Chiudi");
  const std::string movedKey = KeyOf(dataDir_, moved);
  Expect(!movedKey.empty(), "Pagevigil.ini does not list the moved page");
  // The times in the outcome file are seconds since 1970. With now = 1000000 the file says
  // checked=996400, an hour ago, and failing-since=992800, two hours ago.
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before "Check" is picked. With failed-checks=2 and noticed=0 the next failure is the third and
  // none has been reported yet.
  std::ofstream(PagesDir(dataDir_) / (movedKey + ".sta"), std::ios::binary)
      << "checked=" << now - 3600 << "\r\nfailure=http-status\r\ncode=404\r\ndetail=HTTP status 404\r\n"
      << "failing-since=" << now - 7200 << "\r\nfailed-checks=2\r\nnoticed=0\r\n";
  QWidget* notice = nullptr;
  Expect(WaitUntil(
             [&] {
               Command(1);
               return WaitUntil([&] { return (notice = FindWindow("ATTENZIONE")) != nullptr; }, 500);
             },
             kWaitMs),
         "no notice came for the moved page");
  const QString noticeText = DialogText(notice);
  for (const QString& line : noticeText.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts))
    Note("  | " + line.toStdString());
  Save(notice, "notice.png");
  Expect(noticeText.contains("la pagina ha risposto 404"), "the notice does not give the reason");
  Expect(PressStandardButton(notice, QDialogButtonBox::Ok), "the notice has no OK button");

  Step("\"Gestione Pagine\": the moved page carries the mark, and selecting it shows why and since when.");
  Command(2);
  manager = AwaitWindow("Gestione Pagine");
  // Read again, since the earlier list was taken before the moved page was added.
  items = ListItems(manager);
  int movedRow = -1;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].toStdString() == moved) movedRow = static_cast<int>(i);
  Expect(movedRow >= 0, "the list does not show the moved page");
  view = manager->findChild<QAbstractItemView*>();
  // As the keyboard moves it: the list has the focus.
  Expect(WaitUntil(
             [&] {
               view->setFocus();
               return view->hasFocus();
             },
             kWaitMs),
         "the page list does not take the focus");
  // Steps off the row and back on, because setting an index that is already current changes
  // nothing and would bring no hint. With movedRow 2 the current row goes to 1, then to 2.
  auto showHint = [&] {
    view->setCurrentIndex(view->model()->index(movedRow > 0 ? movedRow - 1 : 0, 0));
    view->setCurrentIndex(view->model()->index(movedRow, 0));
    Expect(WaitUntil([] { return QToolTip::isVisible(); }, kWaitMs), "the selected page shows no hint");
    QPointer<QWidget> tip;
    // QTipLabel is Qt's internal class for tool tips and has no public header, so it is found by
    // its class name among the top-level windows. The QPointer turns null when Qt deletes the
    // label.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QTipLabel")) tip = w;
    return tip;
  };
  QPointer<QWidget> tip = showHint();
  Note("the hint says: " + QToolTip::text().toStdString());
  // The hint may close while the picture waits for the screen (the window manager moving the
  // focus): shown again, up to three times, until the picture holds it.
  bool held = pictures_.empty();
  // Without a picture folder `held` starts as true and the loop is skipped.
  for (int attempt = 0; !held && tip && attempt < 3; ++attempt) {
    QImage image = Picture(manager, tip);
    // Looked at after the picture was taken: only a hint that is still visible now is sure to be
    // in it.
    if (tip && tip->isVisible()) {
      held = true;
      Keep(image, "management-window-failing.png");
      break;
    }
    tip = showHint();
  }
  // Whoever retakes the pictures must know this one is missing, not find an old one.
  if (!held) Note("no picture of the failing page: its hint closed before the picture held it, 3 times");
  QToolTip::hideText();
  Press(manager, "&Chiudi");

  Step("Quit: the host leaves its event loop, calls plugdeckfree, then unloads the library.");
  // Queued so that it fires inside the loop that Exec starts. Triggered right here, exit() would
  // find no loop to leave, and the one started next would run on.
  QTimer::singleShot(0, host_.QuitAction(), &QAction::trigger);
  // Also runs Shutdown, so the plug-in's windows must not be touched after this line; the trace
  // belongs to the host and can still be read.
  host_.Exec();
  std::string order;
  for (const std::string& t : host_.Trace()) order += (order.empty() ? "" : ", ") + t;
  Note(order);

  out_ << "The tour is over.\n";
  if (!saved_.empty()) {
    out_ << "Pictures of the windows:\n";
    for (const std::string& file : saved_) out_ << "  " << file << "\n";
  }
  out_ << "Its data folder is removed now.\n";
}

}  // namespace

// After a complete run the host was already shut down by Exec; after a failure it is done here, so
// the plug-in is freed and unloaded before either return. Exceptions other than TTourFailure pass
// on to the caller.
int RunTour(TPlugdeckHost& host, const std::string& dataDir, const std::string& picturesDir,
            std::ostream& out) {
  try {
    TTour(host, dataDir, picturesDir, out).Run();
    return kExitOk;
  } catch (const TTourFailure& failure) {
    out << "The tour stopped: " << failure.What << ".\n" << std::flush;
    host.Shutdown();
    return kExitTourFailed;
  }
}

}  // namespace pv::host
