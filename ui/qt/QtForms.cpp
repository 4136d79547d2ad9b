#include "ui/qt/QtForms.h"

#include <algorithm>

#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

#include "platform/qt/QtDialogs.h"
#include "platform/qt/QtWindowThread.h"
#include "ui/AboutBox.h"
#include "ui/FFiltri.h"
#include "ui/Main.h"

namespace pv::ui {

namespace {

const QColor kCream(255, 251, 240);

// The form's font where it is installed, otherwise the platform's sans-serif at the same
// pixel height (8 point at 96 pixels per inch).
QFont FormFont(const QString& family) {
  QFont font(family);
  font.setPixelSize(11);
  if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0) return font;
  QFont fallback = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  fallback.setStyleHint(QFont::SansSerif);
  fallback.setPixelSize(11);
  return fallback;
}

void SetBackground(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

// A tool window with a small caption bar and no caption-bar buttons.
void MakeToolWindow(QWidget* window) {
  window->setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

// A form's frame, caption, client size and font.
void SetUpForm(QWidget* form, const char* name, const char* caption, QSize size, const char* family) {
  form->setObjectName(QString::fromLatin1(name));
  form->setWindowTitle(QString::fromUtf8(caption));
  MakeToolWindow(form);
  form->resize(size);
  form->setFont(FormFont(QString::fromLatin1(family)));
}

// A list box or memo: cream background, black text in the form's font.
void SetUpTextControl(QWidget* control, const char* name, QRect place, const char* family) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(place);
  QPalette palette = control->palette();
  palette.setColor(QPalette::Base, kCream);
  palette.setColor(QPalette::Text, Qt::black);
  control->setPalette(palette);
  control->setFont(FormFont(QString::fromLatin1(family)));
}

void CentreOnScreen(QWidget* window) {
  QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = window->frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window->move(frame.topLeft());
}

void BringWindowToFront(QWidget* window) {
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->raise();
  window->activateWindow();
}

enum class TGlyph { Add, Filter, Remove, Close, Save };

// Our own simple button glyphs; QIcon derives the disabled image.
QIcon Glyph(TGlyph kind) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  switch (kind) {
    case TGlyph::Add:
      p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(8, 3, 8, 13);
      p.drawLine(3, 8, 13, 8);
      break;
    case TGlyph::Remove:
      p.setPen(QPen(QColor(192, 0, 0), 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(3, 8, 13, 8);
      break;
    case TGlyph::Close:
      p.setPen(QPen(QColor(96, 96, 96), 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(4, 4, 12, 12);
      p.drawLine(12, 4, 4, 12);
      break;
    case TGlyph::Filter: {
      QPainterPath funnel;
      funnel.moveTo(2, 3);
      funnel.lineTo(14, 3);
      funnel.lineTo(9.5, 8.5);
      funnel.lineTo(9.5, 14);
      funnel.lineTo(6.5, 12);
      funnel.lineTo(6.5, 8.5);
      funnel.closeSubpath();
      p.setPen(QPen(QColor(40, 70, 140), 1));
      p.setBrush(QColor(90, 130, 210));
      p.drawPath(funnel);
      break;
    }
    case TGlyph::Save:
      p.setPen(QPen(QColor(40, 70, 140), 1));
      p.setBrush(QColor(90, 130, 210));
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5, 3, 6, 4));
      break;
  }
  return QIcon(pixmap);
}

// The About box's picture: an eye over a page.
QPixmap AboutPicture() {
  QPixmap pixmap(65, 65);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(120, 120, 120), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(12.5, 6.5, 40, 52));
  p.setPen(QPen(QColor(190, 190, 190), 2));
  for (int y = 44; y <= 52; y += 4) p.drawLine(18, y, 47, y);
  QPainterPath eye;
  eye.moveTo(14, 26);
  eye.quadTo(32.5, 8, 51, 26);
  eye.quadTo(32.5, 44, 14, 26);
  p.setPen(QPen(QColor(40, 70, 140), 2));
  p.setBrush(QColor(230, 238, 250));
  p.drawPath(eye);
  p.setBrush(QColor(90, 130, 210));
  p.drawEllipse(QPointF(32.5, 26), 6.5, 6.5);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(20, 30, 60));
  p.drawEllipse(QPointF(32.5, 26), 2.8, 2.8);
  return pixmap;
}

// A form's button: Enter presses it while it has the focus, also where it is no auto-default
// button (those of the management window, which has no default button for Enter in its list).
class TBitBtn : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      click();
      return;
    }
    QPushButton::keyPressEvent(event);
  }
};

// Room the style's label needs for a button's glyph and caption beyond their own widths: the
// spacing between them and a margin on each side, so that neither touches the bevel.
constexpr int kGlyphSpacing = 4;
constexpr int kLabelMargin = 2;

int LabelWidth(const QPushButton* button, const QFont& font) {
  QString caption = button->text();
  static const QRegularExpression kMnemonic(QStringLiteral("&(?!&)"));
  caption.remove(kMnemonic);
  return button->iconSize().width() + kGlyphSpacing + QFontMetrics(font).horizontalAdvance(caption) +
         2 * kLabelMargin;
}

// The room the style leaves for the label inside the bevel.
int LabelRoom(const QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = QRect(QPoint(0, 0), button->size());
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

// A caption that the form's font (or its stand-in) makes wider than the button is set a pixel
// smaller at a time, down to 8 pixels, until glyph and caption fit.
void FitCaption(QPushButton* button) {
  QFont font = button->font();
  if (font.pixelSize() <= 0) return;
  const int room = LabelRoom(button);
  while (LabelWidth(button, font) > room && font.pixelSize() > 8) font.setPixelSize(font.pixelSize() - 1);
  if (font != button->font()) button->setFont(font);
}

QPushButton* BitButton(QWidget* parent, const char* name, const char* caption, TGlyph glyph, QRect place) {
  auto* button = new TBitBtn(Glyph(glyph), QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(place);
  FitCaption(button);
  return button;
}

// Item height 13, as the form's list box has it.
class TItemHeight : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(13);
    return size;
  }
};

// A list box keeps its selected item once it has one, as a form's list box does: a click beside
// the items, a Ctrl+click or Ctrl+Space on the selected item leave the selection as it is.
// Enter on the selected item does what a double click on it does.
class TListBox : public QListWidget {
 public:
  using QListWidget::QListWidget;

  void SetOnEnter(std::function<void()> onEnter) { onEnter_ = std::move(onEnter); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && onEnter_) {
      event->accept();
      onEnter_();  // which does nothing without a selected page
      return;
    }
    QListWidget::keyPressEvent(event);
  }
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event) const override {
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    QItemSelectionModel::SelectionFlags command = QListWidget::selectionCommand(index, event);
    if (command & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle))
      return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
  }

 private:
  std::function<void()> onEnter_;
};

// A double click on an item of the list box; one beside the items opens nothing.
class TDoubleClick : public QObject {
 public:
  TDoubleClick(QListWidget* list, std::function<void()> onDoubleClick)
      : QObject(list), list_(list), onDoubleClick_(std::move(onDoubleClick)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      bool handled = QObject::eventFilter(watched, event);
      const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
      if (list_->itemAt(at)) onDoubleClick_();
      return handled;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QListWidget* list_;
  std::function<void()> onDoubleClick_;
};

// The window side shared by the three forms.
class TQtForm : public QDialog, public TFormView {
 public:
  explicit TQtForm(QWidget* owner) : QDialog(owner) {}

  void Show() override {
    if (isVisible()) return;
    if (!placed_) {
      CentreOnScreen(this);
      placed_ = true;
    }
    show();
  }
  void Hide() override { hide(); }
  bool Visible() const override { return isVisible(); }
  bool Minimised() const override { return isMinimized(); }
  void BringToFront() override {
    // Desktops minimise a window with its owner; the owner comes back first, so that it does
    // not take the keyboard from this one as it does.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && owner->isVisible() && owner->isMinimized())
      owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
    BringWindowToFront(this);
  }
  int ShowModal() override {
    if (!placed_) {
      CentreOnScreen(this);
      placed_ = true;
    }
    setWindowModality(Qt::WindowModal);
    int result = exec();
    // Without a window manager nobody else gives the keyboard back to the window below.
    platform::ActivateAfterModal(parentWidget());
    return result == QDialog::Accepted ? kMrOk : result == QDialog::Rejected ? kMrCancel : kMrNone;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    // Each time a form is shown it comes up in front, its focus on the first control of its
    // tab order, whichever control had it when the form was left.
    if (QWidget* first = FirstInTabOrder()) first->setFocus(Qt::TabFocusReason);
    BringWindowToFront(this);
  }

 private:
  QWidget* FirstInTabOrder() {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
      if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
        return w;
    }
    return nullptr;
  }

  bool placed_ = false;
};

// The mark of a page whose last check failed: a red disc with a white "!", drawn at the
// list's item height; pages that work keep the same room empty, so the addresses stay aligned.
QIcon OutcomeMark(bool failing) {
  constexpr int kSize = 11;
  QPixmap mark(kSize, kSize);
  mark.fill(Qt::transparent);
  if (failing) {
    QPainter painter(&mark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(200, 0, 0));
    painter.drawEllipse(QRectF(0.5, 0.5, kSize - 1, kSize - 1));
    painter.setPen(QPen(Qt::white, 1.6));
    painter.drawLine(QPointF(kSize / 2.0, 2.5), QPointF(kSize / 2.0, 6.0));
    painter.drawPoint(QPointF(kSize / 2.0, 8.2));
  }
  return QIcon(mark);
}

class TQtMain : public TQtForm, public TListBoxView {
 public:
  TQtMain() : TQtForm(nullptr) {
    SetUpForm(this, "Main", "Gestione Pagine", QSize(523, 164), "MS Sans Serif");
    SetBackground(this, QPalette::Window, kCream);

    // The buttons first: the focus chain starts with the first control made, and the window
    // gives its focus to "&Aggiungi", tab order 0, when it comes up.
    Aggiungi_ = BitButton(this, "Aggiungi", "&Aggiungi", TGlyph::Add, QRect(437, 15, 79, 25));
    Filtri_ = BitButton(this, "Filtri", "&Filtri Parole", TGlyph::Filter, QRect(437, 51, 79, 25));
    BitBtn1_ = BitButton(this, "BitBtn1", "&Rimuovi", TGlyph::Remove, QRect(436, 82, 79, 25));
    BitBtn2_ = BitButton(this, "BitBtn2", "&Chiudi", TGlyph::Close, QRect(437, 123, 79, 25));
    for (QPushButton* b : {Aggiungi_, Filtri_, BitBtn1_, BitBtn2_}) b->setAutoDefault(false);

    urllist_ = new TListBox(this);
    SetUpTextControl(urllist_, "urllist", QRect(8, 2, 419, 158), "MS Sans Serif");
    urllist_->setFrameShape(QFrame::NoFrame);
    urllist_->setSelectionMode(QAbstractItemView::SingleSelection);
    urllist_->setUniformItemSizes(true);
    urllist_->setItemDelegate(new TItemHeight(urllist_));
    urllist_->setIconSize(QSize(11, 11));
    // The selected page's hint shows at its item when the keyboard moves the selection; the
    // pointed-at page's shows as its tooltip.
    connect(urllist_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
      // A click selects with its button down: the item under the mouse shows its tooltip anyway.
      if (item && urllist_->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton) ShowHint(item);
    });
    setTabOrder(Aggiungi_, Filtri_);
    setTabOrder(Filtri_, BitBtn1_);
    setTabOrder(BitBtn1_, BitBtn2_);
    setTabOrder(BitBtn2_, urllist_);
    // Never so small that a button is cut: the list keeps some width beside them, and the
    // height keeps "&Chiudi" whole.
    setMinimumSize(523 - 419 + kListMinimumWidth, 123 + 25 + 8);
  }

  static constexpr int kListMinimumWidth = 120;

  void Bind(TMain* main) {
    main_ = main;
    connect(Aggiungi_, &QPushButton::clicked, this, [main] { main->AggiungiClick(); });
    connect(Filtri_, &QPushButton::clicked, this, [main] { main->FiltriClick(); });
    connect(BitBtn1_, &QPushButton::clicked, this, [main] { main->BitBtn1Click(); });
    connect(BitBtn2_, &QPushButton::clicked, this, [main] { main->BitBtn2Click(); });
    urllist_->viewport()->installEventFilter(new TDoubleClick(urllist_, [main] { main->urllistDblClick(); }));
    urllist_->SetOnEnter([main] { main->urllistDblClick(); });
  }

  // TListBoxView
  void Clear() override { urllist_->clear(); }
  void Add(const std::string& line) override { urllist_->addItem(platform::ToQt(line)); }
  int Count() const override { return urllist_->count(); }
  int ItemIndex() const override {
    QList<QListWidgetItem*> selected = urllist_->selectedItems();
    return selected.isEmpty() ? -1 : urllist_->row(selected.front());
  }
  void SetItemIndex(int index) override {
    if (index < 0 || index >= urllist_->count()) {
      urllist_->clearSelection();
      urllist_->setCurrentRow(-1);
    } else {
      urllist_->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
    }
  }
  void SetItemOutcome(int index, bool failing, const std::string& hint) override {
    QListWidgetItem* item = urllist_->item(index);
    if (!item) return;
    item->setIcon(OutcomeMark(failing));
    item->setForeground(failing ? QColor(160, 0, 0) : QColor(Qt::black));
    item->setToolTip(platform::ToQt(hint));
  }
  // The hint of `item`, below it, as its tooltip would show.
  void ShowHint(QListWidgetItem* item) {
    const QRect rect = urllist_->visualItemRect(item);
    QToolTip::showText(urllist_->viewport()->mapToGlobal(rect.bottomLeft() + QPoint(16, 2)), item->toolTip(),
                       urllist_->viewport());
  }

  // Esc presses "&Chiudi", the cancel button; so does closing the window another way.
  void reject() override { BitBtn2_->click(); }

 protected:
  void changeEvent(QEvent* event) override {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && main_) main_->FormWindowStateChange();
  }
  // The list box follows all four sides, the buttons the top and the right.
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    int dx = width() - 523;
    int dy = height() - 164;
    urllist_->setGeometry(8, 2, std::max(0, 419 + dx), std::max(0, 158 + dy));
    Aggiungi_->move(437 + dx, 15);
    Filtri_->move(437 + dx, 51);
    BitBtn1_->move(436 + dx, 82);
    BitBtn2_->move(437 + dx, 123);
  }

 private:
  TMain* main_ = nullptr;
  TListBox* urllist_;
  QPushButton* Aggiungi_;
  QPushButton* Filtri_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

class TQtFFiltri : public TQtForm, public TMemoView {
 public:
  explicit TQtFFiltri(QWidget* owner) : TQtForm(owner) {
    SetUpForm(this, "FFiltri", "FFiltri", QSize(301, 225), "Tahoma");
    setFixedSize(301, 225);
    SetBackground(this, QPalette::Window, kCream);

    Memo1_ = new QPlainTextEdit(this);
    SetUpTextControl(Memo1_, "Memo1", QRect(4, 4, 219, 218), "Tahoma");
    Memo1_->setTabChangesFocus(true);

    BitBtn1_ = BitButton(this, "BitBtn1", "&Salva", TGlyph::Save, QRect(230, 80, 63, 25));
    BitBtn2_ = BitButton(this, "BitBtn2", "&Chiudi", TGlyph::Close, QRect(231, 111, 62, 25));
    // "&Chiudi" stays an auto-default button: Enter while it has the focus presses it, not
    // "&Salva".
    BitBtn1_->setDefault(true);
    setTabOrder(Memo1_, BitBtn1_);
    setTabOrder(BitBtn1_, BitBtn2_);
    connect(BitBtn2_, &QPushButton::clicked, this, &QDialog::reject);
  }

  void Bind(TFFiltri* filtri) {
    // The modal result is set first, so the editor closes even when the save fails.
    connect(BitBtn1_, &QPushButton::clicked, this, [this, filtri] {
      done(QDialog::Accepted);
      filtri->BitBtn1Click();
    });
  }

  // TMemoView: the control holds lines; the file has CR LF between them. The raw text, since
  // toPlainText() would turn no-break spaces into spaces and line separators into breaks.
  std::string Text() const override {
    QString text = Memo1_->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return platform::FromQt(text);
  }
  void SetText(const std::string& text) override {
    QString lines = platform::ToQt(text);
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Memo1_->setPlainText(lines);
  }

 private:
  QPlainTextEdit* Memo1_;
  QPushButton* BitBtn1_;
  QPushButton* BitBtn2_;
};

class TQtAboutBox : public TQtForm {
 public:
  explicit TQtAboutBox(QWidget* owner) : TQtForm(owner) {
    SetUpForm(this, "AboutBox", "About", QSize(298, 168), "MS Sans Serif");

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setGeometry(8, 8, 281, 113);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    auto* inner = new QFrame(panel);
    inner->setGeometry(1, 1, 279, 111);
    inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    inner->setLineWidth(1);
    inner->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setGeometry(8, 8, 65, 65);
    icon->setScaledContents(true);
    icon->setPixmap(AboutPicture());

    QFont bold = font();
    bold.setBold(true);
    auto label = [&](const char* name, const char* text, int x, int y, bool isBold) {
      auto* l = new QLabel(QString::fromUtf8(text), panel);
      l->setObjectName(QString::fromLatin1(name));
      if (isBold) l->setFont(bold);
      l->move(x, y);
      l->adjustSize();
      return l;
    };
    // A value keeps its place unless the font in use makes its caption wider than the
    // original one, then it moves right just enough to stay readable.
    auto after = [](QLabel* caption, int x) { return std::max(x, caption->geometry().right() + 5); };
    QLabel* productName = label("ProductName", "Product Name", 88, 16, false);
    label("Label2", kAboutProductName, after(productName, 167), 16, true);
    QLabel* version = label("Version", "Version", 88, 40, false);
    label("Label3", kAboutVersion, after(version, 136), 40, true);
    QLabel* credit = label("Label1", "Realizzato dal", 8, 80, false);
    label("Label4", "gruppo Pagevigil", after(credit, 80), 80, true);

    OKButton_ = new QPushButton("OK", this);
    OKButton_->setObjectName("OKButton");
    OKButton_->setGeometry(111, 132, 75, 25);
    OKButton_->setDefault(true);
  }

  void Bind(TAboutBox* about) {
    connect(OKButton_, &QPushButton::clicked, this, [about] { about->OKButtonClick(); });
  }

  // The box has no cancel button: Esc does nothing; closing it otherwise hides it.
  void reject() override { hide(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      event->accept();
      return;
    }
    TQtForm::keyPressEvent(event);
  }

 private:
  QPushButton* OKButton_;
};

}  // namespace

struct TQtForms::TImpl {
  platform::TQtWindowThread windowThread;
  platform::TQtTimer timer;
  platform::TQtDialogs qtDialogs;
  TQtMain* mainWindow = nullptr;
  TQtFFiltri* filtriWindow = nullptr;
  TQtAboutBox* aboutWindow = nullptr;
  std::unique_ptr<TMain> main;
  std::unique_ptr<TFFiltri> filtri;
  std::unique_ptr<TAboutBox> about;
  bool closed = false;
};

TQtForms::TQtForms(const std::string& dataDir, TQtFormsOptions options) : impl_(std::make_unique<TImpl>()) {
  TImpl& m = *impl_;
  platform::TDialogs* dialogs = options.Dialogs ? options.Dialogs : &m.qtDialogs;

  // The management window: its controls, then FormCreate, then its native window.
  m.mainWindow = new TQtMain();
  m.qtDialogs.SetOwner(m.mainWindow);
  m.timer.SetInterval(15000);
  m.timer.SetEnabled(true);
  TMainViews views;
  views.Form = m.mainWindow;
  views.urllist = m.mainWindow;
  views.chtim = &m.timer;
  views.Dialogs = dialogs;
  views.WindowThread = &m.windowThread;
  views.OpenAddress = std::move(options.OpenAddress);
  m.main = std::make_unique<TMain>(dataDir, std::move(views));
  m.mainWindow->Bind(m.main.get());
  m.main->FormCreate();
  m.mainWindow->winId();
  // Placed already while hidden: the input and error boxes come up centred over their owner,
  // and host command 3 may ask for the interval before the window was ever shown.
  CentreOnScreen(m.mainWindow);

  m.filtriWindow = new TQtFFiltri(m.mainWindow);
  m.filtri = std::make_unique<TFFiltri>(*m.filtriWindow, *m.filtriWindow, *dialogs);
  m.filtriWindow->Bind(m.filtri.get());
  m.filtriWindow->winId();

  m.aboutWindow = new TQtAboutBox(m.mainWindow);
  m.about = std::make_unique<TAboutBox>(*m.aboutWindow);
  m.aboutWindow->Bind(m.about.get());
  m.aboutWindow->winId();

  m.main->SetFilterEditor(m.filtri.get());
  m.main->SetAboutBox(m.about.get());
}

TQtForms::~TQtForms() {
  TImpl& m = *impl_;
  Close();
  delete m.filtriWindow;
  delete m.aboutWindow;
  delete m.mainWindow;
  m.main.reset();
  m.filtri.reset();
  m.about.reset();
}

void TQtForms::Close() {
  if (impl_->closed) return;
  impl_->closed = true;
  impl_->main->Shutdown();
  impl_->qtDialogs.CloseAll();
}

TMain& TQtForms::Main() {
  return *impl_->main;
}
TFFiltri& TQtForms::FFiltri() {
  return *impl_->filtri;
}
TAboutBox& TQtForms::AboutBox() {
  return *impl_->about;
}
platform::TQtTimer& TQtForms::chtim() {
  return impl_->timer;
}
platform::TQtDialogs& TQtForms::QtDialogs() {
  return impl_->qtDialogs;
}
QWidget* TQtForms::MainWidget() {
  return impl_->mainWindow;
}
QWidget* TQtForms::FFiltriWidget() {
  return impl_->filtriWindow;
}
QWidget* TQtForms::AboutWidget() {
  return impl_->aboutWindow;
}

}  // namespace pv::ui
