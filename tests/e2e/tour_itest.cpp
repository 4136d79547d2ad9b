// The main job's fallback on a machine without a display: the scripted tour, with the real
// plug-in, ends well and leaves a readable picture of each window it showed.
#include <gtest/gtest.h>
#include <QImage>

#include <filesystem>
#include <vector>

#include "tests/support/Process.h"
#include "tests/support/TempFiles.h"

namespace fs = std::filesystem;
using pv::testsupport::TTempDir;

namespace {

// The pagevigil-tour-* folders in `dir`.
std::vector<fs::path> TourFolders(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("pagevigil-tour-", 0) == 0) found.push_back(entry.path());
  return found;
}

TEST(Tour, AddsChecksChangesAndReportsAPageAndSavesThePictures) {
  TTempDir tmp;
  fs::path pictures = fs::path(tmp.Path()) / "pictures";
  fs::path temporary = fs::path(tmp.Path()) / "tmp";
  fs::create_directories(temporary);
  pv::testsupport::TRun run = pv::testsupport::WaitProgram(
      pv::testsupport::StartProgram(
          PV_HOST_PROGRAM, {"--plugin", PV_PLUGIN, "--screenshots", pictures.string()},
          {{"TMPDIR", temporary.string()}, {"QT_QPA_PLATFORM", ""}}, fs::path(tmp.Path())),
      fs::path(tmp.Path()));
  const std::string& told = run.Out;
  EXPECT_EQ(run.Exit, 0) << told << run.Err;

  for (const char* part :
       {"Nuovo orario estivo della piscina", "VISITARE?", "Motivo: la pagina ha risposto 404",
        "the hint says: Non funziona: la pagina ha risposto 404", "event loop left, plugdeckfree, dlclose",
        "The tour is over"}) {
    EXPECT_NE(told.find(part), std::string::npos) << part << "\n" << told;
  }
  // The filtered line was not reported.
  EXPECT_EQ(told.find("Previsioni meteo"), std::string::npos) << told;

  struct {
    const char* File;
    int MinWidth, MinHeight;
  } expected[] = {{"host-window.png", 300, 150},
                  {"host-menu.png", 300, 150},
                  {"management-window.png", 500, 160},
                  {"input-box-url.png", 150, 80},
                  {"input-box-interval.png", 150, 80},
                  {"filter-editor.png", 290, 220},
                  {"about-box.png", 290, 160},
                  {"prompt.png", 150, 100},
                  {"notice.png", 150, 80},
                  {"management-window-failing.png", 500, 160}};
  for (const auto& e : expected) {
    fs::path file = pictures / e.File;
    QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << file;
    EXPECT_GE(image.width(), e.MinWidth) << file;
    EXPECT_GE(image.height(), e.MinHeight) << file;
    // Not a blank rectangle: a window shows text and controls.
    QRgb first = image.pixel(image.width() / 2, image.height() / 2);
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; y += 3) {
      for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
    }
    EXPECT_TRUE(varied) << file;
  }
  // The tour's own folder is gone, data and all.
  EXPECT_EQ(TourFolders(temporary), std::vector<fs::path>{});
}

// Without pictures the tour leaves nothing behind either.
TEST(Tour, RemovesItsFolderWhenDone) {
  TTempDir tmp;
  fs::path temporary = fs::path(tmp.Path()) / "tmp";
  fs::create_directories(temporary);
  pv::testsupport::TRun run = pv::testsupport::WaitProgram(
      pv::testsupport::StartProgram(PV_HOST_PROGRAM, {"--plugin", PV_PLUGIN, "--tour"},
                                    {{"TMPDIR", temporary.string()}}, fs::path(tmp.Path())),
      fs::path(tmp.Path()));
  EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
  // It names the folder it works in: there, and gone now.
  const std::string said = "data folder ";
  const std::size_t at = run.Out.find(said);
  ASSERT_NE(at, std::string::npos) << run.Out;
  const fs::path data = run.Out.substr(at + said.size(), run.Out.find('\n', at) - at - said.size());
  EXPECT_EQ(data.parent_path().parent_path(), temporary);
  EXPECT_EQ(data.parent_path().filename().string().rfind("pagevigil-tour-", 0), 0u) << data;
  EXPECT_FALSE(fs::exists(data.parent_path())) << data;
  EXPECT_EQ(TourFolders(temporary), std::vector<fs::path>{});
}

}  // namespace
