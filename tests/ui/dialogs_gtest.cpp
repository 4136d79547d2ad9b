// The Qt dialogs themselves: input boxes and the error box modal to their owner only, and the
// owner-less prompt a worker waits on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <optional>
#include <thread>

#include "platform/Cancel.h"
#include "platform/CodePage.h"
#include "platform/qt/QtDialogs.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/FFiltri.h"

namespace pv::platform {
namespace {

using testsupport::SpinUntil;
using testsupport::WhenModal;

QMessageBox* OpenBox(const QString& caption) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->windowTitle() == caption) return box;
  }
  return nullptr;
}

TEST(QtDialogs, InputBoxIsModalToItsOwnerAndReturnsTheTextOnOk) {
  QWidget owner;
  owner.show();
  TQtDialogs dialogs(&owner);
  struct Case {
    std::optional<QString> typed;  // nullopt: Cancel
    std::string result;
  };
  const Case cases[] = {{QString("http://example.org/?a=1 b"), "http://example.org/?a=1 b"},
                        {QString(""), ""},
                        {std::nullopt, "default"}};
  for (const Case& c : cases) {
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* parent = nullptr;
    QString title, label;
    WhenModal([&](QWidget* modal) {
      auto* input = qobject_cast<QInputDialog*>(modal);
      ASSERT_NE(input, nullptr);
      modality = input->windowModality();
      parent = input->parentWidget();
      title = input->windowTitle();
      label = input->labelText();
      if (c.typed) {
        input->findChild<QLineEdit*>()->setText(*c.typed);
        input->accept();
      } else {
        input->reject();
      }
    });
    EXPECT_EQ(dialogs.InputBox("Nuovo URL", "Inserisci l'URL", "default"), c.result);
    EXPECT_EQ(modality, Qt::WindowModal);
    EXPECT_EQ(parent, &owner);
    EXPECT_EQ(title.toStdString(), "Nuovo URL");
    EXPECT_EQ(label.toStdString(), "Inserisci l'URL");
  }
}

TEST(QtDialogs, TextGoesThroughTheSystemCodePage) {
  ASSERT_TRUE(SelectSystemCodePage("windows-1252"));
  QWidget owner;
  TQtDialogs dialogs(&owner);
  QString label;
  WhenModal([&](QWidget* modal) {
    auto* input = qobject_cast<QInputDialog*>(modal);
    label = input->labelText();
    input->findChild<QLineEdit*>()->setText(QString::fromUtf8("caff\u00e8 \u20ac \u4e2d"));
    input->accept();
  });
  std::string typed = dialogs.InputBox("c", "perch\xe9", "");
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  EXPECT_EQ(label, QString::fromUtf8("perch\u00e9"));
  EXPECT_EQ(typed, "caff\xe8 \x80 ?");
}

TEST(QtDialogs, ErrorBoxHasOkAndTheErrorIcon) {
  QWidget owner;
  owner.show();
  TQtDialogs dialogs(&owner);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  int buttons = 0;
  Qt::WindowModality modality = Qt::NonModal;
  WhenModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    icon = box->icon();
    text = box->text();
    buttons = box->buttons().size();
    modality = box->windowModality();
    box->button(QMessageBox::Ok)->click();
  });
  dialogs.ShowError("Unable to write to /x/Pagevigil.ini");
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(text.toStdString(), "Unable to write to /x/Pagevigil.ini");
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(modality, Qt::WindowModal);
}

TEST(QtDialogs, CloseAllEndsAnInputBoxAsCancel) {
  QWidget owner;
  TQtDialogs dialogs(&owner);
  WhenModal([&](QWidget* modal) {
    modal->findChild<QLineEdit*>()->setText("typed");
    dialogs.CloseAll();
  });
  EXPECT_EQ(dialogs.InputBox("c", "p", ""), "");
}

// Each button of the prompt, and the ways it can end without one.
TEST(QtDialogs, PromptAnswers) {
  struct Case {
    const char* name;
    std::function<void(QMessageBox*, CancelToken&)> act;
    int answer;
  };
  const Case cases[] = {
      {"Yes", [](QMessageBox* b, CancelToken&) { b->button(QMessageBox::Yes)->click(); }, kIdYes},
      {"No", [](QMessageBox* b, CancelToken&) { b->button(QMessageBox::No)->click(); }, kIdNo},
      {"Cancel", [](QMessageBox* b, CancelToken&) { b->button(QMessageBox::Cancel)->click(); }, kIdCancel},
      {"closed", [](QMessageBox* b, CancelToken&) { b->close(); }, kIdCancel},
      {"stop request", [](QMessageBox*, CancelToken& stop) { std::thread([&] { stop.Cancel(); }).join(); },
       kIdCancel},
  };
  TQtDialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CancelToken stop;
    int answer = 0;
    std::thread worker([&] { answer = dialogs.Ask("E' stato modificato", "ATTENZIONE", 0x33, stop); });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenBox("ATTENZIONE")) != nullptr; }));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->buttons().size(), 3);
    QPointer<QMessageBox> alive(box);
    c.act(box, stop);
    EXPECT_TRUE(SpinUntil([&] { return answer != 0; }));
    worker.join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(SpinUntil([&] { return alive.isNull(); }));  // the box is destroyed, not just hidden
  }
}

TEST(QtDialogs, PromptAfterTheStopRequestAnswersCancelAtOnce) {
  TQtDialogs dialogs;
  CancelToken stop;
  stop.Cancel();
  EXPECT_EQ(dialogs.Ask("text", "ATTENZIONE", 0x33, stop), kIdCancel);
  QApplication::processEvents();
  EXPECT_EQ(OpenBox("ATTENZIONE"), nullptr);
}

TEST(QtDialogs, PromptLineBreaks) {
  struct Case {
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"E' stato modificato\n\rU\n\r\r\nA\r\nB\r\nVISITARE?", "E' stato modificato\nU\n\nA\nB\nVISITARE?"},
      {"a\rb\nc", "a\nb\nc"},
      {"a\n\nb", "a\n\nb"},
      {"a\r\rb", "a\n\nb"},
      {"a\n\r\n\rb", "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxText(c.text).toStdString(), c.shown) << c.shown;
}

TEST(FilterText, LoneBreaksBecomeCrLf) {
  struct Case {
    std::string file;
    std::string memo;
  };
  const Case cases[] = {
      {"", ""},
      {"a\nb", "a\r\nb"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"\n\r", "\r\n\r\n"},
      {"a\r\r\nb", "a\r\n\r\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FilterFileToMemoText(c.file), c.memo);
}

}  // namespace
}  // namespace pv::platform
