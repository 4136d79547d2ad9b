// The controls of the forms beyond the system's own: the owner-drawn bitmap buttons, the panel,
// the management window's list of pages with the mark of a failing one, and a page's hint.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/win32/Win32Forms.h"
// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui::win32 {

namespace {

// The list box's own procedure, shared by every list box of the class.
WNDPROC listBoxProc = nullptr;

// A double click beside the items of the management window's list reaches neither the list nor
// the form: it opens nothing. (The list would report it as one on its selected item.)
LRESULT CALLBACK UrlListProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDBLCLK) {
    const LRESULT hit = CallWindowProcA(listBoxProc, window, LB_ITEMFROMPOINT, 0, lParam);
    if (HIWORD(hit) != 0) return 0;
  }
  return CallWindowProcA(listBoxProc, window, message, wParam, lParam);
}

}  // namespace

HWND Control(HWND parent, const char* cls, const char* text, DWORD style, DWORD exStyle, int id) {
  HWND control = CreateWindowExA(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ThisModule(), nullptr);
  if (!control) throw std::runtime_error(std::string("Cannot create the control ") + text);
  return control;
}

// The size of a label's text, as a label with AutoSize has it.
SIZE TextSize(HWND label, HFONT font) {
  char text[256] = {};
  const int length = GetWindowTextA(label, text, sizeof text);
  HDC dc = GetDC(label);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, text, length, &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return size;
}

// A button painted at `dpi`: its glyph box, margins and gaps scale as its font does.
void DrawBitBtn(const DRAWITEMSTRUCT& item, const TBitBtn& button, HFONT font, int dpi, bool showsDefault) {
  auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  const int glyphBox = scale(kGlyphSize);
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool focused = item.itemState & ODS_FOCUS;
  const bool disabled = item.itemState & ODS_DISABLED;
  if (showsDefault || focused) {
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    InflateRect(&rect, -1, -1);
  }
  DrawFrameControl(dc, &rect, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

  char caption[64] = {};
  GetWindowTextA(item.hwndItem, caption, sizeof(caption));
  HGDIOBJ oldFont = SelectObject(dc, font);
  RECT textSize{0, 0, 0, 0};
  DrawTextA(dc, caption, -1, &textSize, DT_SINGLELINE | DT_CALCRECT);
  // Glyph and caption centred together; where the font in use makes the caption too wide for
  // that, the glyph's empty columns and most of the gap go rather than the caption's end.
  const int textWidth = textSize.right - textSize.left;
  const int room = (item.rcItem.right - item.rcItem.left) - scale(6);
  const bool roomy = glyphBox + scale(4) + textWidth <= room;
  const int glyphLeft = roomy ? 0 : button.Glyph.InkLeft;
  const int glyphColumns = roomy ? kGlyphSize : button.Glyph.InkWidth;
  const int glyphWidth = roomy ? glyphBox : scale(button.Glyph.InkWidth);
  const int spacing = roomy ? scale(4) : scale(2);
  const int contentWidth = glyphWidth + spacing + textWidth;
  int x = roomy ? static_cast<int>(item.rcItem.left + item.rcItem.right - contentWidth) / 2
                : static_cast<int>(item.rcItem.left) + scale(3);
  int y = (item.rcItem.top + item.rcItem.bottom) / 2;
  if (pressed) {
    ++x;
    ++y;
  }

  HDC glyphDc = CreateCompatibleDC(dc);
  HGDIOBJ oldGlyph = SelectObject(glyphDc, button.Glyph.Bitmap);
  TransparentBlt(dc, x, y - glyphBox / 2, glyphWidth, glyphBox, glyphDc,
                 (disabled ? kGlyphSize : 0) + glyphLeft, 0, glyphColumns, kGlyphSize, kGlyphTransparent);
  SelectObject(glyphDc, oldGlyph);
  DeleteDC(glyphDc);

  RECT textRect{x + glyphWidth + spacing, y - (textSize.bottom - textSize.top) / 2,
                roomy ? x + contentWidth + 1 : static_cast<int>(item.rcItem.right) - scale(2),
                y + (textSize.bottom - textSize.top + 1) / 2};
  SetBkMode(dc, TRANSPARENT);
  UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP | ((item.itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0);
  if (disabled) {
    OffsetRect(&textRect, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, caption, -1, &textRect, format);
    OffsetRect(&textRect, -1, -1);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawTextA(dc, caption, -1, &textRect, format);
  SelectObject(dc, oldFont);

  if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
    RECT focus = rect;
    InflateRect(&focus, -scale(3), -scale(3));
    DrawFocusRect(dc, &focus);
  }
}

// A panel with a raised outer and a lowered inner bevel, in the button-face colour.
LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      DrawEdge(dc, &rect, BDR_RAISEDOUTER, BF_RECT);
      InflateRect(&rect, -1, -1);
      DrawEdge(dc, &rect, BDR_SUNKENOUTER, BF_RECT);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// The hint: its window text in the tooltip colours, with the font kept in its user data.
LRESULT CALLBACK HintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT rect;
      GetClientRect(window, &rect);
      FillRect(dc, &rect, GetSysColorBrush(COLOR_INFOBK));
      char text[4096] = {};
      GetWindowTextA(window, text, sizeof text);
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrA(window, GWLP_USERDATA)));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      InflateRect(&rect, -3, -2);
      DrawTextA(dc, text, -1, &rect, DT_LEFT | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void SubclassUrlList(HWND list) {
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UrlListProc)));
  if (!listBoxProc) listBoxProc = previous;
}

// The design's item height at 96 dpi, scaled; never lower than the font's own lines, so that
// rows do not overlap where a stand-in face is taller than the design's.
void SetUrlItemHeight(HWND list, HFONT font, int dpi, int itemHeight) {
  HDC dc = GetDC(list);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(list, dc);
  SendMessageA(list, LB_SETITEMHEIGHT, 0, std::max<int>(MulDiv(itemHeight, dpi, 96), tm.tmHeight));
}

void DrawUrlItem(const DRAWITEMSTRUCT& item, bool failing, HBRUSH background, HFONT font, int dpi) {
  auto scale = [dpi](int v) { return MulDiv(v, dpi, 96); };
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
    return;
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rect, selected ? GetSysColorBrush(COLOR_HIGHLIGHT) : background);
  // The mark of the design, scaled as a glyph is; a page that works keeps its room empty.
  const design::TPicture& picture = design::FailingMark();
  const int markWidth = scale(picture.Width), markHeight = scale(picture.Height);
  const int markLeft = rect.left + scale(design::kMarkLeft);
  if (failing) {
    HBITMAP mark = MakeKeyedPicture(picture);
    HDC markDc = CreateCompatibleDC(dc);
    HGDIOBJ oldMark = SelectObject(markDc, mark);
    TransparentBlt(dc, markLeft, rect.top + (rect.bottom - rect.top - markHeight) / 2, markWidth, markHeight,
                   markDc, 0, 0, picture.Width, picture.Height, kGlyphTransparent);
    SelectObject(markDc, oldMark);
    DeleteDC(markDc);
    DeleteObject(mark);
  }
  const LRESULT length = SendMessageA(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0);
  std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) {
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    SendMessageA(item.hwndItem, LB_GETTEXT, item.itemID, reinterpret_cast<LPARAM>(buffer.data()));
    line.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, selected  ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                   : failing ? ColourRef(design::kFailingText)
                             : ColourRef(design::ControlOf(design::MainForm(), "urllist").Text));
  RECT textRect = rect;
  textRect.left = markLeft + markWidth + scale(design::kMarkGap);
  DrawTextA(dc, line.c_str(), static_cast<int>(line.size()), &textRect,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

HWND CreateHintWindow(HWND owner) {
  return CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, TWin32Forms::kHintClass, "",
                         WS_POPUP | WS_BORDER, 0, 0, 10, 10, owner, nullptr, ThisModule(), nullptr);
}

// HintProc paints with the font kept in the window's user data.
void SetHintFont(HWND hint, HFONT font) {
  SetWindowLongPtrA(hint, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font));
}

// `text` at `at`, the window sized to it in `font`.
void ShowHintWindow(HWND hint, HFONT font, const std::string& text, POINT at) {
  SetWindowTextA(hint, text.c_str());
  HDC dc = GetDC(hint);
  HGDIOBJ old = SelectObject(dc, font);
  RECT size{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), -1, &size, DT_LEFT | DT_NOPREFIX | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(hint, dc);
  SetWindowPos(hint, HWND_TOPMOST, at.x, at.y, size.right + 8, size.bottom + 6,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  InvalidateRect(hint, nullptr, TRUE);
}

}  // namespace pv::ui::win32
