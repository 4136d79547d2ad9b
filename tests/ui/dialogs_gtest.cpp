// The Qt dialogs themselves: input boxes and the error box modal to their owner only, and the
// owner-less prompt a worker waits on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <chrono>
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

using testsupport::OpenPrompt;
using testsupport::PromptButton;

// InputBox blocks in its own modal loop, so WhenModal is armed first and its hook fills in and
// ends the dialog from inside that loop. Cancel gives back the default text, whereas OK on an
// emptied field gives "", and the cases keep the two apart.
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
    // These start values differ from the expected ones, so the checks also fail when the hook
    // never ran.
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

// The field of an input box shows an ordinary address of about 60 characters whole.
TEST(QtDialogs, InputBoxFieldShowsATypicalAddressWhole) {
  QWidget owner;
  owner.show();
  TQtDialogs dialogs(&owner);
  const QString address = "https://www.example.org/notizie/quartiere/2026/mercato1.html";
  ASSERT_EQ(address.size(), 60);
  // Stays -1, and fails the check, when the hook does not run.
  int hiddenPixels = -1;
  WhenModal([&](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    edit->setText(address);
    edit->setCursorPosition(static_cast<int>(address.size()));
    edit->repaint();  // the field scrolls to its cursor when it paints
    // Where the text begins when the cursor stands after its end: left of the field's edge
    // when the field had to scroll.
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() -
                      edit->fontMetrics().horizontalAdvance(address);
    // The cursor stands at the end of the text, so its x less the text's width is where the text
    // begins. With the cursor at 400 and a width of 420 the text begins at -20, which means 20
    // pixels are hidden; a start at or right of 0 hides none.
    hiddenPixels = std::max(0, -start);
    static_cast<QDialog*>(modal)->reject();
  });
  dialogs.InputBox("Nuovo URL", "Inserisci l'URL", "");
  EXPECT_EQ(hiddenPixels, 0);
}

// Checks both directions under windows-1252: the byte E9 reaches the label as U+00E9, and of the
// typed text U+00E8 comes back as E8, the euro sign as 80, and U+4E2D, which that code page lacks,
// as "?".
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
  // The code page outlives the dialogs object, so it is set back before the checks, for the tests
  // that follow.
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
  // ShowError returns only once the box is closed, so the hook reads everything first and clicks
  // OK last.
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

// The question before a removal: Yes only by its button; Enter (No is the default), Esc,
// No and the end of every box all keep the page.
TEST(QtDialogs, QuestionIsYesOnlyWhenYesIsPressed) {
  QWidget owner;
  owner.show();
  TQtDialogs dialogs(&owner);
  struct Case {
    const char* name;
    std::function<void(QMessageBox*)> act;
    bool yes;
  };
  const Case cases[] = {
      {"Yes", [](QMessageBox* b) { b->button(QMessageBox::Yes)->click(); }, true},
      {"No", [](QMessageBox* b) { b->button(QMessageBox::No)->click(); }, false},
      {"Enter", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, false},
      {"Esc", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
      {"CloseAll", [&dialogs](QMessageBox*) { dialogs.CloseAll(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text;
    int buttons = 0;
    QWidget* parent = nullptr;
    WhenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      icon = box->icon();
      title = box->windowTitle();
      text = box->text();
      buttons = static_cast<int>(box->buttons().size());
      parent = box->parentWidget();
      c.act(box);
      if (box->isVisible()) box->reject();
    });
    EXPECT_EQ(dialogs.Confirm("Rimuovi pagina", "Rimuovere la pagina\nhttp://x/\ndalla lista?"), c.yes);
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(title.toStdString(), "Rimuovi pagina");
    EXPECT_EQ(text.toStdString(), "Rimuovere la pagina\nhttp://x/\ndalla lista?");
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(parent, &owner);
  }
}

TEST(QtDialogs, CloseAllEndsAnInputBoxAsCancel) {
  QWidget owner;
  TQtDialogs dialogs(&owner);
  // The text is typed before CloseAll so that the result tells the two endings apart: accepting
  // the dialog would return "typed", cancelling returns the empty default.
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
    std::function<void(QDialog*, CancelToken&)> act;
    TAnswer answer;
  };
  const Case cases[] = {
      {"Yes", [](QDialog* b, CancelToken&) { PromptButton(b, QDialogButtonBox::Yes)->click(); },
       TAnswer::Yes},
      {"No", [](QDialog* b, CancelToken&) { PromptButton(b, QDialogButtonBox::No)->click(); }, TAnswer::No},
      {"Cancel", [](QDialog* b, CancelToken&) { PromptButton(b, QDialogButtonBox::Cancel)->click(); },
       TAnswer::Cancel},
      {"closed", [](QDialog* b, CancelToken&) { b->close(); }, TAnswer::Cancel},
      {"Esc", [](QDialog* b, CancelToken&) { QTest::keyClick(b, Qt::Key_Escape); }, TAnswer::Cancel},
      // Yes is the default button, as in the standard box of this style.
      {"Enter", [](QDialog* b, CancelToken&) { QTest::keyClick(b, Qt::Key_Return); }, TAnswer::Yes},
      {"Alt+N", [](QDialog* b, CancelToken&) { QTest::keyClick(b, Qt::Key_N, Qt::AltModifier); },
       TAnswer::No},
      {"stop request", [](QDialog*, CancelToken& stop) { std::thread([&] { stop.Cancel(); }).join(); },
       TAnswer::Cancel},
  };
  TQtDialogs dialogs;
  dialogs.SetAskKeyGuard(std::chrono::milliseconds(0));  // the keys' guard has a test of its own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CancelToken stop;
    std::optional<TAnswer> answer;
    std::thread worker(
        [&] { answer = dialogs.Ask("E' stato modificato", "ATTENZIONE", TAskKind::Prompt, stop); });
    QDialog* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
    EXPECT_NE(box->findChild<QLabel*>("pv_ask_icon"), nullptr);
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->findChild<QDialogButtonBox*>()->buttons().size(), 3);
    QPointer<QDialog> alive(box);
    c.act(box, stop);
    EXPECT_TRUE(SpinUntil([&] { return answer.has_value(); }));
    worker.join();
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(SpinUntil([&] { return alive.isNull(); }));  // the box is destroyed, not just hidden
  }
}

// A notice: OK alone (the default button) beside the warning icon.
TEST(QtDialogs, ANoticeHasOnlyOk) {
  TQtDialogs dialogs;
  dialogs.SetAskKeyGuard(std::chrono::milliseconds(0));
  const std::function<void(QDialog*)> acts[] = {
      [](QDialog* b) { PromptButton(b, QDialogButtonBox::Ok)->click(); },
      [](QDialog* b) { QTest::keyClick(b, Qt::Key_Return); },
  };
  for (const auto& act : acts) {
    CancelToken stop;
    std::optional<TAnswer> answer;
    std::thread worker(
        [&] { answer = dialogs.Ask("La pagina non risponde", "ATTENZIONE", TAskKind::Notice, stop); });
    QDialog* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
    EXPECT_NE(box->findChild<QLabel*>("pv_ask_icon"), nullptr);
    EXPECT_EQ(box->findChild<QDialogButtonBox*>()->standardButtons(), QDialogButtonBox::Ok);
    act(box);
    EXPECT_TRUE(SpinUntil([&] { return answer.has_value(); }));
    if (!answer) stop.Cancel();
    worker.join();
    EXPECT_EQ(answer, TAnswer::Ok);
  }
}

// A key typed just as the box comes up (meant for the window the user works in) answers nothing,
// whichever key; once the guard is over, the keys work as before.
TEST(QtDialogs, PromptIgnoresTheKeyboardForItsFirstMoments) {
  using namespace std::chrono_literals;
  TQtDialogs dialogs;
  dialogs.SetAskKeyGuard(60s);
  CancelToken stop;
  std::optional<TAnswer> answer;
  std::thread worker(
      [&] { answer = dialogs.Ask("E' stato modificato", "ATTENZIONE", TAskKind::Prompt, stop); });
  QDialog* box = nullptr;
  ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
  // The box takes no focus of its own, and asks for the user's attention.
  EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(box->isWindow());
  EXPECT_EQ(box->windowType(), Qt::Window);  // not a dialog, so desktops list it
  const QString yes = PromptButton(box, QDialogButtonBox::Yes)->text();
  const QString no = PromptButton(box, QDialogButtonBox::No)->text();
  const auto mnemonic = [](const QString& text) {
    const qsizetype at = text.indexOf(u'&');
    return at >= 0 && at + 1 < text.size() ? QKeySequence(text.mid(at + 1, 1))[0].key() : Qt::Key_unknown;
  };
  struct Key {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Key keys[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                      {"Esc", Qt::Key_Escape, Qt::NoModifier},
                      {"Space", Qt::Key_Space, Qt::NoModifier},
                      {"Alt+mnemonic of Yes", mnemonic(yes), Qt::AltModifier},
                      {"Alt+mnemonic of No", mnemonic(no), Qt::AltModifier}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.name);
    QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == box
                          ? QApplication::focusWidget()
                          : box;
    QTest::keyClick(target, k.key, k.modifiers);
    QTest::qWait(250);  // a mnemonic clicks its button after a short animation
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(OpenPrompt("ATTENZIONE"), box);
    if (answer.has_value()) break;  // the box is gone
  }
  stop.Cancel();
  worker.join();
  EXPECT_EQ(answer, TAnswer::Cancel);
  ASSERT_TRUE(SpinUntil([&] { return OpenPrompt("ATTENZIONE") == nullptr; }));

  // A short guard: a key during it does nothing, Enter after it answers Yes.
  dialogs.SetAskKeyGuard(300ms);
  CancelToken stop2;
  answer.reset();
  std::thread second(
      [&] { answer = dialogs.Ask("E' stato modificato", "ATTENZIONE", TAskKind::Prompt, stop2); });
  ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
  QTest::keyClick(box, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(answer.has_value());
  std::this_thread::sleep_for(350ms);
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_TRUE(SpinUntil([&] { return answer.has_value(); }));
  second.join();
  EXPECT_EQ(answer, TAnswer::Yes);
}

// The window thread brings a waiting prompt back to the front; without one it says so.
TEST(QtDialogs, BringAskToFrontRestoresTheWaitingPrompt) {
  TQtDialogs dialogs;
  EXPECT_FALSE(dialogs.BringAskToFront());
  CancelToken stop;
  std::optional<TAnswer> answer;
  std::thread worker(
      [&] { answer = dialogs.Ask("E' stato modificato", "ATTENZIONE", TAskKind::Prompt, stop); });
  QDialog* box = nullptr;
  ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
  box->showMinimized();
  ASSERT_TRUE(SpinUntil([&] { return box->isMinimized(); }));
  EXPECT_TRUE(dialogs.BringAskToFront());
  EXPECT_TRUE(SpinUntil([&] { return !box->isMinimized() && box->isActiveWindow(); }));
  EXPECT_FALSE(answer.has_value());
  stop.Cancel();
  worker.join();
  EXPECT_TRUE(SpinUntil([&] { return OpenPrompt("ATTENZIONE") == nullptr; }));
  EXPECT_FALSE(dialogs.BringAskToFront());
}

TEST(QtDialogs, PromptAfterTheStopRequestAnswersCancelAtOnce) {
  TQtDialogs dialogs;
  CancelToken stop;
  stop.Cancel();
  EXPECT_EQ(dialogs.Ask("text", "ATTENZIONE", TAskKind::Prompt, stop), TAnswer::Cancel);
  QApplication::processEvents();
  EXPECT_EQ(OpenPrompt("ATTENZIONE"), nullptr);
}

TEST(QtDialogs, PromptLineBreaks) {
  struct Case {
    std::string text;
    const char* shown;
  };
  // Both "\r\n" and "\n\r" count as one break, paired from the left, and a lone character counts
  // as one too. So "\n\r\r\n" is two breaks and leaves one empty line, and "a\n\r\n\rb" also has
  // two, not three.
  const Case cases[] = {
      {"E' stato modificato\n\rU\n\r\r\nA\r\nB\r\nVISITARE?", "E' stato modificato\nU\n\nA\nB\nVISITARE?"},
      {"a\rb\nc", "a\nb\nc"},
      {"a\n\nb", "a\n\nb"},
      {"a\r\rb", "a\n\nb"},
      {"a\n\r\n\rb", "a\n\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(MessageBoxText(c.text).toStdString(), c.shown) << c.shown;
}

// What the box shows of a text: the lines bounded in number and length, the short last line
// (the question) below them.
TEST(QtDialogs, PromptShowsABoundedPartOfItsText) {
  const qsizetype most = TShownText::kShownLines, longest = TShownText::kShownLineChars;
  std::string many;
  // Makes the lines L0 to L(most+1), two more than are shown: the last one visible is L(most-1)
  // and Hidden is 2.
  for (qsizetype i = 0; i < most + 2; ++i) many.append("L").append(std::to_string(i)).append("\r\n");
  const std::string wide(static_cast<std::size_t>(longest) + 500, 'x');
  struct Case {
    const char* What;
    std::string Text;
    qsizetype Lines;
    QString LastLine;
    qsizetype Hidden;
    QString Question;
  };
  // The last line becomes the question only when another line stands before it and it is not too
  // long itself; otherwise it stays among the lines. A line over the limit is cut and gets an
  // ellipsis, and the cut does not count in Hidden, which counts whole lines.
  const Case cases[] = {
      {"the prompt", "E' stato modificato\n\rU\n\r\r\nA\r\nB\r\nVISITARE?", 5, "B", 0, "VISITARE?"},
      {"too many lines", many + "VISITARE?", most, "L" + QString::number(most - 1), 2, "VISITARE?"},
      {"a line too long", "a\r\n" + wide + "\r\nQ?", 2, QString(longest, u'x') + u'\u2026', 0, "Q?"},
      {"one line: no question", "just this", 1, "just this", 0, ""},
      {"a long last line is no question", "a\r\n" + wide, 2, QString(longest, u'x') + u'\u2026', 0, ""},
  };
  for (const Case& c : cases) {
    const TShownText shown = ShownText(c.Text);
    EXPECT_EQ(shown.Lines.size(), c.Lines) << c.What;
    // value() gives an empty string for an index out of range, so an empty list fails the check
    // instead of ending the program.
    EXPECT_EQ(shown.Lines.value(shown.Lines.size() - 1), c.LastLine) << c.What;
    EXPECT_EQ(shown.Hidden, c.Hidden) << c.What;
    EXPECT_EQ(shown.Question, c.Question) << c.What;
  }
}

// However many and however long its lines, the box opens at once within the screen's
// available area, its lines wrap instead of running off the edge, and the question and the
// three buttons are in view.
TEST(QtDialogs, PromptFitsTheScreenWhateverItsText) {
  auto prompt = [](const std::vector<std::string>& added) {
    std::string text = "E' stato modificato\n\rhttp://example.org/\n\r";
    for (const std::string& line : added) text += "\r\n" + line;
    return text + "\r\nVISITARE?";
  };
  std::vector<std::string> fiveHundred, hundredThousand;
  for (int i = 0; i < 500; ++i)
    fiveHundred.push_back("Una riga nuova della pagina, numero " + std::to_string(i));
  for (int i = 0; i < 100000; ++i) hundredThousand.push_back("Riga " + std::to_string(i));
  struct Case {
    const char* What;
    std::string Text;
    qsizetype Hidden;  // the header's three lines and the added ones, less those shown
  };
  const Case cases[] = {
      {"500 lines", prompt(fiveHundred), 500 + 3 - TShownText::kShownLines},
      {"100000 lines", prompt(hundredThousand), 100000 + 3 - TShownText::kShownLines},
      {"3000 characters without a space", prompt({std::string(3000, 'w')}), 0},
      {"a 5 MB line", prompt({std::string(5 << 20, 'w')}), 0},
  };
  TQtDialogs dialogs;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CancelToken stop;
    std::optional<TAnswer> answer;
    const auto start = std::chrono::steady_clock::now();
    std::thread worker([&] { answer = dialogs.Ask(c.Text, "ATTENZIONE", TAskKind::Prompt, stop); });
    QDialog* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] prompt with %s up after %.1f ms\n", c.What, ms);
    EXPECT_LT(ms, 2000.0);  // a bound against a frozen window thread; the measurement is printed

    EXPECT_TRUE(screen.contains(box->frameGeometry())) << box->frameGeometry().height();
    // Offscreen windows have no frame: the box leaves room for the title bar a desktop adds.
    if (box->frameGeometry() == box->geometry()) {
      constexpr int kTitleBar = 24;
      EXPECT_LE(box->geometry().height() + kTitleBar, screen.height()) << box->geometry().height();
    }
    auto inView = [&](QWidget* w) {
      return w && w->isVisible() && box->rect().contains(QRect(w->mapTo(box, QPoint(0, 0)), w->size()));
    };
    auto* question = box->findChild<QLabel*>("pv_ask_question");
    EXPECT_TRUE(inView(question));
    EXPECT_EQ(question ? question->text() : QString(), "VISITARE?");
    for (auto which : {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel})
      EXPECT_TRUE(inView(PromptButton(box, which))) << which;
    auto* lines = box->findChild<QPlainTextEdit*>("pv_ask_lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(inView(lines));
    EXPECT_EQ(lines->horizontalScrollBar()->maximum(), 0);  // wrapped, nothing cut at the edge
    EXPECT_EQ(lines->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(lines->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QString shown = lines->toPlainText();
    EXPECT_TRUE(shown.startsWith("E' stato modificato\nhttp://example.org/\n"));
    if (c.Hidden > 0) {
      EXPECT_TRUE(shown.endsWith(HiddenLinesText(c.Hidden))) << shown.right(60).toStdString();
    }
    EXPECT_LE(lines->document()->blockCount(), TShownText::kShownLines + 1);

    PromptButton(box, QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(SpinUntil([&] { return answer.has_value(); }));
    worker.join();
    EXPECT_EQ(answer, TAnswer::Cancel);
    SpinUntil([] { return OpenPrompt("ATTENZIONE") == nullptr; });
  }
}

// A long line is cut after 2000 characters, whole characters counted whatever their bytes,
// and a pair of UTF-16 units is never split; "…" says that the line goes on.
TEST(QtDialogs, PromptCutsALongLineAfterWholeCharacters) {
  ASSERT_TRUE(SelectSystemCodePage("UTF-8"));
  const qsizetype longest = TShownText::kShownLineChars;
  const QString e = QString::fromUtf8("\u00e9"), face = QString::fromUtf8("\U0001F600");
  std::string accents;
  for (int i = 0; i < 3000; ++i) accents += "\xC3\xA9";
  const std::string faceBytes = "\xF0\x9F\x98\x80";
  struct Case {
    const char* What;
    std::string Line;
    QString Shown;
  };
  const Case cases[] = {
      {"3000 two-byte letters", accents, e.repeated(longest) + u'\u2026'},
      {"a pair across the cut", std::string(static_cast<std::size_t>(longest) - 1, 'x') + faceBytes + "yyy",
       QString(longest - 1, u'x') + u'\u2026'},
      {"a pair just before the cut",
       std::string(static_cast<std::size_t>(longest) - 2, 'x') + faceBytes + "yyy",
       QString(longest - 2, u'x') + face + u'\u2026'},
  };
  TQtDialogs dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    CancelToken stop;
    std::optional<TAnswer> answer;
    std::thread worker([&] {
      answer = dialogs.Ask("a\r\n" + c.Line + "\r\nVISITARE?", "ATTENZIONE", TAskKind::Prompt, stop);
    });
    QDialog* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
    auto* lines = box->findChild<QPlainTextEdit*>("pv_ask_lines");
    ASSERT_NE(lines, nullptr);
    const QStringList shown = lines->toPlainText().split(u'\n');
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1].size(), c.Shown.size());
    EXPECT_TRUE(shown[1] == c.Shown) << shown[1].right(8).toStdString();
    PromptButton(box, QDialogButtonBox::Cancel)->click();
    ASSERT_TRUE(SpinUntil([&] { return answer.has_value(); }));
    worker.join();
    SpinUntil([] { return OpenPrompt("ATTENZIONE") == nullptr; });
  }
}

// A prompt of a few lines shows them all at once, also when its address is too long for one
// row and wraps: nothing to scroll to.
TEST(QtDialogs, PromptOfAFewLinesNeedsNoScrolling) {
  TQtDialogs dialogs;
  std::vector<std::string> texts;
  for (const std::string address :
       {"http://127.0.0.1:18231/d.html?query=parametro-lungo-della-pagina-osservata-12345",
        "http://www.example.org/MMMM/WWWW/mmmm/wwww/MMMM/WWWW/mmmm/wwww/MMMM/WWWW/mmmm/wwww/MMMM/WWWW/mmmm/"
        "wwww/MMMM/WWWW/mmmm/wwww/MMMM/WWWW/mmmm/wwww/MMMM/WWWW.html",
        "http://x/ a | b"}) {
    texts.push_back("E' stato modificato\n\r" + address +
                    "\n\r\r\nUna riga nuova della pagina\r\nUn'altra riga nuova, un po' piu' lunga "
                    "della prima\r\nVISITARE?");
  }
  // Three lines of three words, each word a little over half as wide as the widest the view
  // becomes: a line is some one and a half view widths, and wrapping at its words leaves
  // nearly half of each row empty, so it takes three rows.
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const int widest = std::max(320, std::min(screen.width() * 3 / 4, 720));
  const QFontMetrics metrics(QApplication::font());
  QString word;
  for (char letter = 'a'; metrics.horizontalAdvance(word) < widest * 11 / 20;
       letter = letter == 'z' ? 'a' : letter + 1)
    word += QChar(letter);
  std::string text = "E' stato modificato\n\rhttp://x/\n\r";
  for (int line = 0; line < 3; ++line)
    text += "\r\n" + QStringList{word, word, word}.join(u' ').toStdString();
  texts.push_back(text + "\r\nVISITARE?");
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    CancelToken stop;
    std::optional<TAnswer> answer;
    std::thread worker([&] { answer = dialogs.Ask(text, "ATTENZIONE", TAskKind::Prompt, stop); });
    QDialog* box = nullptr;
    ASSERT_TRUE(SpinUntil([&] { return (box = OpenPrompt("ATTENZIONE")) != nullptr; }));
    auto* lines = box->findChild<QPlainTextEdit*>("pv_ask_lines");
    ASSERT_NE(lines, nullptr);
    for (int i = 0; i < 40; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);  // its layout done
    EXPECT_EQ(lines->verticalScrollBar()->maximum(), 0) << lines->height();
    PromptButton(box, QDialogButtonBox::No)->click();
    ASSERT_TRUE(SpinUntil([&] { return answer.has_value(); }));
    worker.join();
    SpinUntil([] { return OpenPrompt("ATTENZIONE") == nullptr; });
  }
}

// Only "\r\n" counts as a pair here, unlike in the prompt's text: "\n\r" is two lone breaks and
// becomes "\r\n\r\n". In "a\r\r\nb" the first "\r" is alone and gains a line feed, while the pair
// after it stays as it is, so text already in CR LF form is unchanged.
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
