#include "ui/qt/QtForms.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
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
#include "ui/FormDesign.h"
#include "ui/Main.h"

namespace pv::ui {

namespace {

using design::TFace;
using design::TKind;

QColor ColourOf(design::TColour colour) {
  if (colour.Source == design::TColour::TSource::ButtonFace)
    return QGuiApplication::palette().color(QPalette::Button);
  return QColor(colour.R, colour.G, colour.B);
}

// The face where it is installed, otherwise the platform's sans-serif at the same pixel height.
QFont FormFont(TFace face) {
  const design::TFont design = design::FontOf(face);
  const QString family = QString::fromLatin1(design.Family);
  QFont font(family);
  font.setPixelSize(design::kFacePixels);
  if (QFontInfo(font).family().compare(family, Qt::CaseInsensitive) != 0) {
    font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(design::kFacePixels);
  }
  if (design.Bold) font.setBold(true);
  return font;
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

// The design's figures lie on a pixel grid; here they are drawn antialiased through the
// centres of their pixels, a closed figure's outline on its outermost ones.
QPointF Centre(design::TPoint point) {
  return {point.X + 0.5, point.Y + 0.5};
}

QPixmap Render(const design::TPicture& picture) {
  QPixmap pixmap(picture.Width, picture.Height);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  for (const design::TFigure& figure : picture.Figures) {
    const auto& points = figure.Points;
    p.setPen(QPen(ColourOf(figure.Pen), figure.Width, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(ColourOf(figure.Fill));
    switch (figure.Kind) {
      case design::TFigureKind::Line:
        p.drawLine(Centre(points[0]), Centre(points[1]));
        break;
      case design::TFigureKind::Polygon: {
        QPolygonF polygon;
        for (const design::TPoint& point : points) polygon << Centre(point);
        p.drawPolygon(polygon);
        break;
      }
      case design::TFigureKind::Curves: {
        QPainterPath path;
        path.moveTo(Centre(points[0]));
        for (std::size_t i = 1; i + 1 < points.size(); i += 2)
          path.quadTo(Centre(points[i]), Centre(points[i + 1]));
        path.closeSubpath();
        p.drawPath(path);
        break;
      }
      case design::TFigureKind::Rectangle:
      case design::TFigureKind::Ellipse: {
        const QRectF box(Centre(points[0]), Centre({points[1].X - 1, points[1].Y - 1}));
        if (figure.Kind == design::TFigureKind::Rectangle) {
          // Its pixels filled whole, then outlined: a rectangle one column wide (the mark's
          // "!") would otherwise be stroked as a line with softened ends.
          p.fillRect(QRectF(QPointF(points[0].X, points[0].Y), QPointF(points[1].X, points[1].Y)),
                     ColourOf(figure.Fill));
          p.setBrush(Qt::NoBrush);
          p.setPen(QPen(ColourOf(figure.Pen), figure.Width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
          p.drawRect(box);
        } else {
          p.drawEllipse(box);
        }
        break;
      }
    }
  }
  return pixmap;
}

// QIcon derives the disabled image.
QIcon Glyph(design::TGlyph glyph) {
  return QIcon(Render(design::GlyphPicture(glyph)));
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

// A list box's rows at the design's item height. A row with a decoration (the management
// window's, whose decoration is the failing mark or its empty room) has the mark and its text
// where the design places them rather than where the style would.
class TItemHeight : public QStyledItemDelegate {
 public:
  TItemHeight(QObject* parent, int height) : QStyledItemDelegate(parent), height_(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(height_);
    return size;
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!(item.features & QStyleOptionViewItem::HasDecoration)) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    const QIcon mark = item.icon;
    const QString text = item.text;
    // The style draws the row's background, selection and focus; the mark and the text follow.
    item.icon = QIcon();
    item.text.clear();
    item.features &= ~(QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, option.widget);
    const QRect row = option.rect;
    const QSize size = item.decorationSize;
    mark.paint(
        painter,
        QRect(QPoint(row.left() + design::kMarkLeft, row.top() + (row.height() - size.height()) / 2), size));
    const QRect textPlace = row.adjusted(design::kMarkLeft + size.width() + design::kMarkGap, 0, 0, 0);
    const QPalette::ColorGroup group = !(item.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (item.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const bool selected = item.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textPlace, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(item.font).elidedText(text, item.textElideMode, textPlace.width()));
    painter->restore();
  }

 private:
  int height_;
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

// The window side shared by the three forms, made from the form's design: its frame, caption,
// client size, colour and font, and its controls at their places in their tab order.
class TQtForm : public QDialog, public TFormView {
 public:
  TQtForm(QWidget* owner, const design::TForm& form) : QDialog(owner), design_(form) {
    setObjectName(QString::fromLatin1(form.Name));
    setWindowTitle(QString::fromUtf8(form.Caption));
    MakeToolWindow(this);
    resize(form.ClientWidth, form.ClientHeight);
    if (!form.Sizeable) setFixedSize(form.ClientWidth, form.ClientHeight);
    if (form.MinimumWidth > 0) setMinimumSize(form.MinimumWidth, form.MinimumHeight);
    setFont(FormFont(form.Face));
    if (form.Colour.Source == design::TColour::TSource::Rgb)
      SetBackground(this, QPalette::Window, ColourOf(form.Colour));
    QWidget* previous = nullptr;
    for (const design::TControl& control : form.Controls) {
      QWidget* widget = Make(control);
      controls_.push_back({&control, widget});
      if (design::TakesFocus(control.Kind)) {
        if (previous) setTabOrder(previous, widget);
        previous = widget;
      }
    }
    if (form.DefaultButton) Control<QPushButton>(form.DefaultButton)->setDefault(true);
  }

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

  // The widget of the design's control `name`.
  template <typename T>
  T* Control(const char* name) const {
    for (const auto& [control, widget] : controls_)
      if (std::string_view(control->Name) == name) return dynamic_cast<T*>(widget);
    throw std::logic_error(std::string("No control ") + name);
  }

  // Esc presses the cancel button; a form without one ignores it.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && !design_.CancelButton) {
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }
  // Esc, and closing the window another way, press the cancel button; without one the form
  // hides.
  void reject() override {
    if (design_.CancelButton)
      Control<QPushButton>(design_.CancelButton)->click();
    else
      hide();
  }

  // The controls follow their anchored sides.
  void resizeEvent(QResizeEvent* event) override {
    QDialog::resizeEvent(event);
    const int dx = width() - design_.ClientWidth;
    const int dy = height() - design_.ClientHeight;
    for (const auto& [control, widget] : controls_) {
      if (control->Parent || !(control->Anchors & (design::kRight | design::kBottom))) continue;
      const design::TRect place = design::Follow(control->Place, control->Anchors, dx, dy);
      widget->setGeometry(place.X, place.Y, place.Width, place.Height);
    }
  }

 private:
  QWidget* Make(const design::TControl& control) {
    QWidget* parent = control.Parent ? Control<QWidget>(control.Parent) : this;
    const QString caption = QString::fromUtf8(control.Caption);
    const QRect place(control.Place.X, control.Place.Y, control.Place.Width, control.Place.Height);
    QWidget* widget = nullptr;
    switch (control.Kind) {
      case TKind::BitBtn: {
        auto* button = new TBitBtn(Glyph(control.Glyph), caption, parent);
        button->setGeometry(place);
        if (control.Face != design_.Face) button->setFont(FormFont(control.Face));
        FitCaption(button);
        // Without a default button Enter presses the focused button (TBitBtn) and no other.
        if (!design_.DefaultButton) button->setAutoDefault(false);
        widget = button;
        break;
      }
      case TKind::Button:
        widget = new QPushButton(caption, parent);
        widget->setGeometry(place);
        if (control.Face != design_.Face) widget->setFont(FormFont(control.Face));
        break;
      case TKind::ListBox: {
        auto* list = new TListBox(parent);
        SetUpTextControl(list, control, place);
        list->setFrameShape(QFrame::NoFrame);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        list->setItemDelegate(new TItemHeight(list, control.ItemHeight));
        widget = list;
        break;
      }
      case TKind::Memo: {
        auto* memo = new QPlainTextEdit(parent);
        SetUpTextControl(memo, control, place);
        memo->setTabChangesFocus(true);
        widget = memo;
        break;
      }
      case TKind::Panel: {
        auto* panel = new QFrame(parent);
        panel->setGeometry(place);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setLineWidth(1);
        auto* inner = new QFrame(panel);
        inner->setGeometry(1, 1, place.width() - 2, place.height() - 2);
        inner->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        inner->setLineWidth(1);
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
        widget = panel;
        break;
      }
      case TKind::Picture: {
        auto* picture = new QLabel(parent);
        picture->setGeometry(place);
        picture->setScaledContents(true);
        if (control.Picture) picture->setPixmap(Render(*control.Picture));
        widget = picture;
        break;
      }
      case TKind::Label: {
        auto* label = new QLabel(caption, parent);
        if (control.Face != design_.Face) label->setFont(FormFont(control.Face));
        int x = control.Place.X;
        if (control.After) {
          const QRect before = Control<QWidget>(control.After)->geometry();
          x = design::AfterCaption(x, before.x() + before.width());
        }
        label->move(x, control.Place.Y);
        label->adjustSize();
        widget = label;
        break;
      }
    }
    widget->setObjectName(QString::fromLatin1(control.Name));
    return widget;
  }

  // A list box or a memo: its place, colours and face.
  static void SetUpTextControl(QWidget* widget, const design::TControl& control, QRect place) {
    widget->setGeometry(place);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, ColourOf(control.Background));
    palette.setColor(QPalette::Text, ColourOf(control.Text));
    widget->setPalette(palette);
    widget->setFont(FormFont(control.Face));
  }

  QWidget* FirstInTabOrder() {
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
      if (w->window() == this && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
        return w;
    }
    return nullptr;
  }

  const design::TForm& design_;
  std::vector<std::pair<const design::TControl*, QWidget*>> controls_;
  bool placed_ = false;
};

// The mark of a page whose last check failed; pages that work keep the same room empty.
QIcon OutcomeMark(bool failing) {
  const design::TPicture& mark = design::FailingMark();
  return QIcon(Render(failing ? mark : design::TPicture{mark.Width, mark.Height, {}}));
}

class TQtMain : public TQtForm, public TListBoxView {
 public:
  TQtMain()
      : TQtForm(nullptr, design::MainForm()),
        urllist_(Control<TListBox>("urllist")),
        Aggiungi_(Control<QPushButton>("Aggiungi")),
        Filtri_(Control<QPushButton>("Filtri")),
        BitBtn1_(Control<QPushButton>("BitBtn1")),
        BitBtn2_(Control<QPushButton>("BitBtn2")) {
    urllist_->setIconSize(QSize(design::FailingMark().Width, design::FailingMark().Height));
    // The selected page's hint shows at its item when the keyboard moves the selection; the
    // pointed-at page's shows as its tooltip.
    connect(urllist_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
      // A click selects with its button down: the item under the mouse shows its tooltip anyway.
      if (item && urllist_->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton) ShowHint(item);
    });
  }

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
    item->setForeground(
        ColourOf(failing ? design::kFailingText : design::ControlOf(design::MainForm(), "urllist").Text));
    item->setToolTip(platform::ToQt(hint));
  }
  // The hint of `item`, below it, as its tooltip would show.
  void ShowHint(QListWidgetItem* item) {
    const QRect rect = urllist_->visualItemRect(item);
    QToolTip::showText(urllist_->viewport()->mapToGlobal(rect.bottomLeft() + QPoint(16, 2)), item->toolTip(),
                       urllist_->viewport());
  }

 protected:
  void changeEvent(QEvent* event) override {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && main_) main_->FormWindowStateChange();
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
  explicit TQtFFiltri(QWidget* owner)
      : TQtForm(owner, design::FFiltriForm()),
        Memo1_(Control<QPlainTextEdit>("Memo1")),
        BitBtn1_(Control<QPushButton>("BitBtn1")),
        BitBtn2_(Control<QPushButton>("BitBtn2")) {
    // "&Chiudi" stays an auto-default button: Enter while it has the focus presses it, not
    // "&Salva".
    connect(BitBtn2_, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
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
  explicit TQtAboutBox(QWidget* owner)
      : TQtForm(owner, design::AboutForm()), OKButton_(Control<QPushButton>("OKButton")) {}

  void Bind(TAboutBox* about) {
    connect(OKButton_, &QPushButton::clicked, this, [about] { about->OKButtonClick(); });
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
};

TQtForms::TQtForms(const std::string& dataDir, TFormsOptions options) : impl_(std::make_unique<TImpl>()) {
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

void TQtForms::CloseBoxes() {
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
