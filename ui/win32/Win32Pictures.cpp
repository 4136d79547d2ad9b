// The forms' pictures, drawn in code: the buttons' glyphs and the About box's picture.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

// Last, so that its macros cannot rename anything declared in our headers.
#include "ui/win32/Win32Internal.h"

namespace pv::ui::win32 {

namespace {

// A top-down 32-bit DIB section filled with `background`, with a memory DC to draw on.
class TCanvas {
 public:
  TCanvas(int width, int height, COLORREF background) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (!dc_ || !bitmap_) throw std::runtime_error("Cannot create a bitmap");
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    HBRUSH fill = CreateSolidBrush(background);
    FillRect(dc_, &all, fill);
    DeleteObject(fill);
  }
  ~TCanvas() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    if (bitmap_) DeleteObject(bitmap_);
  }
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  HDC Dc() const { return dc_; }
  // The pixels as COLORREF values; GdiFlush() first.
  COLORREF Pixel(int x, int y) const {
    uint32_t bgrx = bits_[y * width_ + x];
    return RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF);
  }
  void SetPixel(int x, int y, COLORREF c) {
    bits_[y * width_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  // Hands the bitmap over to the caller.
  HBITMAP Release() {
    GdiFlush();
    SelectObject(dc_, old_);
    HBITMAP bitmap = bitmap_;
    bitmap_ = nullptr;
    return bitmap;
  }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

void Line(HDC dc, COLORREF color, int width, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, width, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void Shape(HDC dc, COLORREF outline, COLORREF fill, const std::vector<POINT>& points) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Polygon(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void Box(HDC dc, COLORREF outline, COLORREF fill, int left, int top, int right, int bottom, bool round) {
  HPEN pen = CreatePen(PS_SOLID, 1, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  if (round)
    Ellipse(dc, left, top, right, bottom);
  else
    Rectangle(dc, left, top, right, bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

}  // namespace

TGlyphImage MakeGlyph(TGlyph kind) {
  TCanvas canvas(2 * kGlyphSize, kGlyphSize, kGlyphTransparent);
  HDC dc = canvas.Dc();
  switch (kind) {
    case TGlyph::Add:
      Line(dc, RGB(0, 128, 0), 3, 8, 3, 8, 13);
      Line(dc, RGB(0, 128, 0), 3, 3, 8, 13, 8);
      break;
    case TGlyph::Remove:
      Line(dc, RGB(192, 0, 0), 3, 3, 8, 13, 8);
      break;
    case TGlyph::Close:
      Line(dc, RGB(96, 96, 96), 2, 4, 4, 12, 12);
      Line(dc, RGB(96, 96, 96), 2, 12, 4, 4, 12);
      break;
    case TGlyph::Filter:
      Shape(dc, RGB(40, 70, 140), RGB(90, 130, 210), {{2, 3}, {14, 3}, {9, 8}, {9, 14}, {6, 12}, {6, 8}});
      break;
    case TGlyph::Save:
      Box(dc, RGB(40, 70, 140), RGB(90, 130, 210), 2, 2, 14, 14, false);
      Box(dc, RGB(40, 70, 140), RGB(255, 255, 255), 5, 2, 11, 7, false);
      break;
  }
  GdiFlush();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  std::vector<bool> ink(kGlyphSize * kGlyphSize);
  for (int y = 0; y < kGlyphSize; ++y)
    for (int x = 0; x < kGlyphSize; ++x) ink[y * kGlyphSize + x] = canvas.Pixel(x, y) != kGlyphTransparent;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      if (!ink[y * kGlyphSize + x]) continue;
      if (x + 1 < kGlyphSize && y + 1 < kGlyphSize && !ink[(y + 1) * kGlyphSize + x + 1])
        canvas.SetPixel(kGlyphSize + x + 1, y + 1, highlight);
      canvas.SetPixel(kGlyphSize + x, y, shadow);
    }
  }
  TGlyphImage image;
  int left = kGlyphSize, right = -1;
  for (int y = 0; y < kGlyphSize; ++y)
    for (int x = 0; x < kGlyphSize; ++x)
      if (ink[y * kGlyphSize + x]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  if (right >= left) {
    image.InkLeft = left;
    image.InkWidth = right - left + 1;
  }
  image.Bitmap = canvas.Release();
  return image;
}

// The About box's picture: an eye over a page, on the button-face colour, drawn at 65 pixels
// and scaled to `size`.
HBITMAP MakeAboutPicture(int size) {
  TCanvas canvas(kAboutPictureSize, kAboutPictureSize, GetSysColor(COLOR_BTNFACE));
  HDC dc = canvas.Dc();
  Box(dc, RGB(120, 120, 120), RGB(255, 255, 255), 12, 6, 53, 59, false);
  for (int y = 44; y <= 52; y += 4) Line(dc, RGB(190, 190, 190), 2, 18, y, 47, y);
  std::vector<POINT> eye;
  for (int i = 0; i <= 16; ++i) {  // two arcs of a parabola, the upper and the lower lid
    double t = i / 16.0;
    eye.push_back({14 + static_cast<LONG>(37 * t), 26 - static_cast<LONG>(36 * t * (1 - t))});
  }
  for (int i = 15; i > 0; --i) {
    double t = i / 16.0;
    eye.push_back({14 + static_cast<LONG>(37 * t), 26 + static_cast<LONG>(36 * t * (1 - t))});
  }
  Shape(dc, RGB(40, 70, 140), RGB(230, 238, 250), eye);
  Box(dc, RGB(40, 70, 140), RGB(90, 130, 210), 26, 20, 40, 34, true);
  Box(dc, RGB(20, 30, 60), RGB(20, 30, 60), 30, 24, 36, 30, true);
  if (size == kAboutPictureSize) return canvas.Release();
  GdiFlush();
  TCanvas scaled(size, size, GetSysColor(COLOR_BTNFACE));
  SetStretchBltMode(scaled.Dc(), HALFTONE);
  StretchBlt(scaled.Dc(), 0, 0, size, size, canvas.Dc(), 0, 0, kAboutPictureSize, kAboutPictureSize, SRCCOPY);
  return scaled.Release();
}

}  // namespace pv::ui::win32
