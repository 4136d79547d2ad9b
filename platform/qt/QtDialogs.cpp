#include "platform/qt/QtDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <condition_variable>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Cancel.h"
#include "platform/CodePage.h"
#include "platform/PromptText.h"

namespace pv::platform {

QString ToQt(const std::string& text) {
  return QString::fromStdU16String(WidenSystem(text));
}

std::string FromQt(const QString& text) {
  return NarrowSystem(text.toStdU16String());
}

QString MessageBoxText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      char pair = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == pair) ++i;
      lines += '\n';
    } else {
      lines += c;
    }
  }
  return ToQt(lines);
}

// Characters an input box's field shows at once.
constexpr int kInputBoxChars = 60;

TShownText ShownText(const std::string& text) {
  // The box's lines scroll and wrap: their number and length are bounded only so that it
  // opens at once whatever the text.
  const TPromptShown cut = CutPrompt(text, {static_cast<std::size_t>(TShownText::kShownLines),
                                            static_cast<std::size_t>(TShownText::kShownLineChars),
                                            static_cast<std::size_t>(TShownText::kQuestionChars)});
  TShownText shown;
  for (const std::u16string& line : cut.Lines) shown.Lines << QString::fromStdU16String(line);
  shown.Hidden = static_cast<qsizetype>(cut.Hidden);
  shown.Question = QString::fromStdU16String(cut.Question);
  return shown;
}

QString HiddenLinesText(qsizetype hidden) {
  return QString::fromStdU16String(HiddenLinesNotice(static_cast<std::size_t>(hidden)));
}

// One question of a worker: the answer it waits for and the box that will give it.
struct TQtDialogs::TAsk {
  TShownText shown;  // made in the worker's thread, so the window thread only lays it out
  std::string caption;
  TAskKind kind = TAskKind::Prompt;
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<TAnswer> answer;  // empty while open
  QPointer<QDialog> box;          // window thread only

  void Answer(TAnswer given) {
    {
      std::lock_guard lock(mutex);
      if (answer) return;
      answer = given;
    }
    answered.notify_all();
  }
};

void ActivateAfterModal(QWidget* window) {
  if (!window || !window->isVisible()) return;
  window = window->window();
  window->raise();
  window->activateWindow();
}

TQtDialogs::TQtDialogs(QWidget* owner) : owner_(owner), context_(std::make_unique<QObject>()) {}

TQtDialogs::~TQtDialogs() {
  CloseAll();
  context_.reset();  // drops boxes not shown yet
}

int TQtDialogs::RunModal(QDialog* dialog) {
  dialog->setWindowModality(Qt::WindowModal);
  modal_.push_back(dialog);
  QPointer<QDialog> guard(dialog);
  int result = dialog->exec();
  std::erase_if(modal_, [&](const QPointer<QDialog>& d) { return d.isNull() || d == dialog; });
  ActivateAfterModal(owner_);
  return guard ? result : QDialog::Rejected;
}

bool TQtDialogs::InputQuery(const std::string& caption, const std::string& prompt, std::string& text) {
  QPointer<QInputDialog> dialog = new QInputDialog(owner_);
  dialog->setInputMode(QInputDialog::TextInput);
  dialog->setWindowTitle(ToQt(caption));
  dialog->setLabelText(ToQt(prompt));
  dialog->setTextValue(ToQt(text));
  // Wide enough for an ordinary address, about 60 characters, without scrolling.
  if (auto* edit = dialog->findChild<QLineEdit*>()) {
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * kInputBoxChars +
                          2 * edit->fontMetrics().height());
  }
  int result = RunModal(dialog);
  bool accepted = false;
  if (dialog) {
    accepted = result == QDialog::Accepted;
    if (accepted) text = FromQt(dialog->textValue());
    delete dialog;
  }
  return accepted;
}

void TQtDialogs::ShowError(const std::string& message) {
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), ToQt(message),
                      QMessageBox::Ok, owner_);
  box->setTextFormat(Qt::PlainText);
  RunModal(box);
  delete box;
}

bool TQtDialogs::Confirm(const std::string& caption, const std::string& question) {
  QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Question, ToQt(caption), MessageBoxText(question),
                                              QMessageBox::Yes | QMessageBox::No, owner_);
  box->setTextFormat(Qt::PlainText);
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  RunModal(box);
  bool yes = false;
  if (box) {
    yes = box->clickedButton() == box->button(QMessageBox::Yes);
    delete box;
  }
  return yes;
}

static QDialogButtonBox::StandardButtons ButtonsOf(TAskKind kind) {
  switch (kind) {
    case TAskKind::Prompt:
      return QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;
    case TAskKind::Notice:
      break;
  }
  return QDialogButtonBox::Ok;
}

static TAnswer AnswerOf(QDialogButtonBox::StandardButton button) {
  switch (button) {
    case QDialogButtonBox::Ok:
      return TAnswer::Ok;
    case QDialogButtonBox::Yes:
      return TAnswer::Yes;
    case QDialogButtonBox::No:
      return TAnswer::No;
    default:
      return TAnswer::Cancel;
  }
}

// Swallows the keys meant for `box` for a while after it appeared: a key already on its way when
// the box came up (typed for another window that lost the keyboard to it anyway, as some desktops
// give it) must not answer it. Installed on the application, so that it sees the keys before
// the box's buttons, its shortcuts (mnemonics) and its own Enter and Esc handling do.
class TAskKeyGuard : public QObject {
 public:
  TAskKeyGuard(QWidget* box, std::chrono::milliseconds guard) : QObject(box), box_(box), guard_(guard) {
    since_.start();
    qApp->installEventFilter(this);
    // Gone once over: an application-wide filter costs every event.
    QTimer::singleShot(guard_, this, [this] { deleteLater(); });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
        break;
      default:
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != box_ || since_.elapsed() >= guard_.count()) return false;
    event->accept();  // ShortcutOverride accepted: no shortcut of the box takes the key
    return true;
  }

 private:
  QWidget* box_;
  std::chrono::milliseconds guard_;
  QElapsedTimer since_;
};

// Room kept for a window manager's frame and caption bar, which are not known before the
// box is shown.
constexpr int kFrameAllowance = 40;

void TQtDialogs::ShowAskBox(const std::shared_ptr<TAsk>& ask) {
  {
    std::lock_guard lock(ask->mutex);
    if (ask->answer) return;  // stopped before it came up
  }
  // No parent: the box belongs to no window and blocks none. A window of its own, not a dialog
  // (which X desktops keep out of their taskbars and window cycling), so that it can be found
  // when it is behind others. Its lines scroll and wrap anywhere, so that however many and
  // however long, the box fits the screen with the question and the buttons in view.
  auto* box = new QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  box->setObjectName("pv_ask_box");
  box->setWindowTitle(ToQt(ask->caption));
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // It comes up in front but leaves the keyboard where it is: the user may be typing elsewhere.
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* grid = new QGridLayout(box);
  grid->setSizeConstraint(QLayout::SetNoConstraint);

  // Every kind has the warning icon.
  auto* icon = new QLabel(box);
  icon->setObjectName("pv_ask_icon");
  const int extent = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
  icon->setPixmap(
      box->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, box).pixmap(extent, extent));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

  const QRect screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 800, 600);
  const TShownText& shown = ask->shown;
  QPlainTextEdit* view = nullptr;
  if (!shown.Lines.isEmpty() || shown.Hidden > 0) {
    view = new QPlainTextEdit(box);
    view->setObjectName("pv_ask_lines");
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFocusPolicy(Qt::ClickFocus);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, box->palette().color(QPalette::Window));
    view->setPalette(palette);
    QStringList lines = shown.Lines;
    if (shown.Hidden > 0) lines << HiddenLinesText(shown.Hidden);
    view->setPlainText(lines.join(u'\n'));

    // Sizes from the measured width of the lines that are short enough to measure, and from
    // the characters' average width for longer ones: measuring every glyph of a long text is
    // what must not happen here.
    const QFontMetrics metrics(view->font());
    constexpr qsizetype kMeasured = 500;
    const auto advance = [&](const QString& line) -> qint64 {
      return line.size() <= kMeasured ? metrics.horizontalAdvance(line)
                                      : static_cast<qint64>(line.size()) * metrics.averageCharWidth();
    };
    qint64 longest = 0;
    for (const QString& line : lines) longest = std::max(longest, advance(line));
    const int margins = 2 * static_cast<int>(view->document()->documentMargin()) + 4;
    const int widest = std::max(320, std::min(screen.width() * 3 / 4, 720));
    const int width =
        static_cast<int>(std::clamp<qint64>(longest + margins + metrics.averageCharWidth(), 240, widest));
    const qint64 perRow = std::max(1, width - margins - metrics.averageCharWidth());
    qsizetype rows = 0;
    for (const QString& line : lines) {
      qsizetype lineRows = std::max<qint64>(1, (advance(line) + perRow - 1) / perRow);
      // Wrapping at word boundaries leaves part of each row empty.
      if (lineRows > 1) lineRows += (lineRows + 3) / 4;
      rows += lineRows;
    }
    // One row more than the text: the view scrolls as soon as its last row is not wholly in view.
    const int wanted =
        static_cast<int>(std::min<qsizetype>(rows + 1, 10000)) * metrics.lineSpacing() + margins;
    view->setMinimumWidth(width);
    view->setMinimumHeight(std::min(wanted, 3 * metrics.lineSpacing() + margins));
    view->setProperty("pv_wanted_height", wanted);
    grid->addWidget(view, 0, 1);
  }
  if (!shown.Question.isEmpty()) {
    auto* question = new QLabel(shown.Question, box);
    question->setObjectName("pv_ask_question");
    question->setTextFormat(Qt::PlainText);
    grid->addWidget(question, 1, 1);
  }
  auto* buttons = new QDialogButtonBox(ButtonsOf(ask->kind), box);
  buttons->setCenterButtons(box->style()->styleHint(QStyle::SH_MessageBox_CenterButtons, nullptr, box));
  grid->addWidget(buttons, 2, 0, 1, 2);
  // The first button of the kind is the default, as in the standard box (Yes, else OK); the
  // box's own order of its buttons follows the desktop's layout, not the kind's.
  const QDialogButtonBox::StandardButtons kindButtons = ButtonsOf(ask->kind);
  if (QPushButton* first = buttons->button(
          kindButtons.testFlag(QDialogButtonBox::Yes) ? QDialogButtonBox::Yes : QDialogButtonBox::Ok)) {
    first->setDefault(true);
    first->setFocus();
  }

  ask->box = box;
  auto clicked = std::make_shared<TAnswer>(TAnswer::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::clicked, box,
                   [box, buttons, clicked](QAbstractButton* button) {
                     *clicked = AnswerOf(buttons->standardButton(button));
                     box->done(QDialog::Accepted);
                   });
  QObject::connect(box, &QDialog::finished, box, [clicked, weak = std::weak_ptr<TAsk>(ask)] {
    if (auto a = weak.lock()) a->Answer(*clicked);
  });
  QObject::connect(box, &QObject::destroyed, [weak = std::weak_ptr<TAsk>(ask)] {
    if (auto a = weak.lock()) a->Answer(TAnswer::Cancel);
  });

  // The lines take what the screen leaves; past that they scroll.
  grid->activate();
  QSize size = box->sizeHint();
  if (view) {
    const int others = size.height() - view->sizeHint().height();
    const int room = std::max(view->minimumHeight(), screen.height() - kFrameAllowance - others);
    const int height = std::min(view->property("pv_wanted_height").toInt(), room);
    size.setHeight(others + height);
  }
  size = size.boundedTo(QSize(screen.width(), screen.height() - kFrameAllowance));
  box->setMaximumSize(screen.size());
  box->resize(size);
  box->move(screen.x() + std::max(0, (screen.width() - size.width()) / 2),
            screen.y() + std::max(0, (screen.height() - kFrameAllowance - size.height()) / 2));
  new TAskKeyGuard(box, askKeyGuard_);
  box->show();
  box->raise();
  // The desktop's attention hint (urgent, a flashing taskbar entry) until the user turns to it.
  QApplication::alert(box, 0);
}

bool TQtDialogs::BringAskToFront() {
  std::vector<std::shared_ptr<TAsk>> asks;
  {
    std::lock_guard lock(asksMutex_);
    for (auto& weak : asks_) {
      if (auto a = weak.lock()) asks.push_back(a);
    }
  }
  for (auto& ask : asks) {
    QDialog* box = ask->box;
    if (!box || !box->isVisible()) continue;
    if (box->isMinimized()) box->showNormal();
    box->raise();
    box->activateWindow();
    return true;
  }
  return false;
}

TAnswer TQtDialogs::Ask(const std::string& text, const std::string& caption, TAskKind kind,
                        CancelToken& stop) {
  auto ask = std::make_shared<TAsk>();
  ask->shown = ShownText(text);
  ask->caption = caption;
  ask->kind = kind;
  {
    std::lock_guard lock(asksMutex_);
    std::erase_if(asks_, [](const std::weak_ptr<TAsk>& a) { return a.expired(); });
    asks_.push_back(ask);
  }
  CancelSubscription subscription(&stop, [ask] { ask->Answer(TAnswer::Cancel); });
  QMetaObject::invokeMethod(
      context_.get(), [this, ask] { ShowAskBox(ask); }, Qt::QueuedConnection);
  TAnswer answer;
  {
    std::unique_lock lock(ask->mutex);
    ask->answered.wait(lock, [&] { return ask->answer.has_value(); });
    answer = *ask->answer;
  }
  // Ended by a stop request: take the box away if it is up.
  QMetaObject::invokeMethod(
      context_.get(),
      [ask] {
        if (ask->box) ask->box->close();
      },
      Qt::QueuedConnection);
  return answer;
}

void TQtDialogs::CloseAll() {
  for (auto& dialog : std::vector<QPointer<QDialog>>(modal_)) {
    if (dialog) dialog->reject();
  }
  std::vector<std::shared_ptr<TAsk>> asks;
  {
    std::lock_guard lock(asksMutex_);
    for (auto& weak : asks_) {
      if (auto a = weak.lock()) asks.push_back(a);
    }
    asks_.clear();
  }
  for (auto& ask : asks) {
    ask->Answer(TAnswer::Cancel);
    if (ask->box) ask->box->close();
  }
}

}  // namespace pv::platform
