// The forms' pictures, drawn from their figures in the design: the buttons' glyphs, the About
// box's picture and the failing page's mark.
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
    // A negative height makes row 0 the top one, and 32-bit pixels need no row padding, so
    // `bits_[y * width_ + x]` addresses a pixel directly.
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
  // The first bitmap goes back into the DC before anything is deleted, since GDI does not delete a
  // bitmap that is still selected. After Release() `bitmap_` is null and only the DC is freed
  // here.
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
    // The DIB holds 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so red and blue change places: pure
    // red is 0x00FF0000 in `bits_` and comes back as 0x000000FF.
    uint32_t bgrx = bits_[y * width_ + x];
    return RGB((bgrx >> 16) & 0xFF, (bgrx >> 8) & 0xFF, bgrx & 0xFF);
  }
  void SetPixel(int x, int y, COLORREF c) {
    bits_[y * width_ + x] = (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
  }
  // Hands the bitmap over to the caller.
  HBITMAP Release() {
    // GDI may still hold batched drawing; flushing it completes the pixels before the bitmap
    // leaves. The bitmap is also deselected, as it can be in only one DC at a time. From here on
    // the caller must delete it, and the canvas must not be drawn on again.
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
  // Points into the memory of `bitmap_` and lives only as long as that bitmap does.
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

// Polygon() joins the last point to the first itself, so `points` need not repeat the start.
void Shape(HDC dc, COLORREF outline, int width, COLORREF fill, const std::vector<POINT>& points) {
  HPEN pen = CreatePen(PS_SOLID, width, outline);
  HBRUSH brush = CreateSolidBrush(fill);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  Polygon(dc, points.data(), static_cast<int>(points.size()));
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
}

// GDI leaves out the right and bottom edges: with a one-pixel pen, a box from 0 to 10 covers
// pixels 0 to 9.
void Box(HDC dc, COLORREF outline, int width, COLORREF fill, int left, int top, int right, int bottom,
         bool round) {
  HPEN pen = CreatePen(PS_SOLID, width, outline);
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

// The design's figures in whole pixels: GDI pens are whole pixels wide, and a curve is drawn
// as 16 straight steps a piece, each point cut toward the figure's first one.
void Draw(HDC dc, const design::TPicture& picture) {
  using design::TFigureKind;
  for (const design::TFigure& figure : picture.Figures) {
    const auto& points = figure.Points;
    const COLORREF pen = ColourRef(figure.Pen);
    const COLORREF fill = ColourRef(figure.Fill);
    // A width below 1 is cut to 0, which CreatePen still draws one pixel wide.
    const int width = static_cast<int>(figure.Width);
    auto at = [](design::TPoint p) { return POINT{static_cast<LONG>(p.X), static_cast<LONG>(p.Y)}; };
    switch (figure.Kind) {
      case TFigureKind::Line:
        Line(dc, pen, width, at(points[0]).x, at(points[0]).y, at(points[1]).x, at(points[1]).y);
        break;
      case TFigureKind::Polygon: {
        std::vector<POINT> corners;
        for (const design::TPoint& p : points) corners.push_back(at(p));
        Shape(dc, pen, width, fill, corners);
        break;
      }
      case TFigureKind::Curves: {
        const design::TPoint first = points[0];
        std::vector<POINT> steps{at(first)};
        design::TPoint from = first;
        // After the start point come pairs of a control point and an end point, each pair a
        // quadratic curve that begins where the last one ended. Five points make two curves, hence
        // 1 + 2 * 16 = 33 steps; a control point without an end point is ignored.
        for (std::size_t i = 1; i + 1 < points.size(); i += 2) {
          const design::TPoint control = points[i], to = points[i + 1];
          for (int step = 1; step <= 16; ++step) {
            const double t = step / 16.0, u = 1 - t;
            const double x = u * u * from.X + 2 * t * u * control.X + t * t * to.X;
            const double y = u * u * from.Y + 2 * t * u * control.Y + t * t * to.Y;
            // The offset from the first point is cut, not the coordinate: with first.X = 10 and x
            // = 7.4 the offset -2.6 becomes -2 and the result is 8, where a plain cast would give
            // 7.
            steps.push_back({static_cast<LONG>(first.X) + static_cast<LONG>(x - first.X),
                             static_cast<LONG>(first.Y) + static_cast<LONG>(y - first.Y)});
          }
          from = to;
        }
        if (steps.size() > 1 && steps.back().x == steps.front().x && steps.back().y == steps.front().y)
          steps.pop_back();
        Shape(dc, pen, width, fill, steps);
        break;
      }
      case TFigureKind::Rectangle:
      case TFigureKind::Ellipse:
        Box(dc, pen, width, fill, at(points[0]).x, at(points[0]).y, at(points[1]).x, at(points[1]).y,
            figure.Kind == TFigureKind::Ellipse);
        break;
    }
  }
}

}  // namespace

// Builds a strip of two images side by side: the glyph in its own colours on the left, and on the
// right its embossed form, made from the left one's ink in the system's shadow and highlight
// colours.
TGlyphImage MakeGlyph(TGlyph kind) {
  TCanvas canvas(2 * kGlyphSize, kGlyphSize, kGlyphTransparent);
  HDC dc = canvas.Dc();
  Draw(dc, design::GlyphPicture(kind));
  // The loops below read the pixels from memory, so GDI's pending drawing must be finished first.
  GdiFlush();
  const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  std::vector<bool> ink(kGlyphSize * kGlyphSize);
  for (int y = 0; y < kGlyphSize; ++y)
    for (int x = 0; x < kGlyphSize; ++x) ink[y * kGlyphSize + x] = canvas.Pixel(x, y) != kGlyphTransparent;
  for (int y = 0; y < kGlyphSize; ++y) {
    for (int x = 0; x < kGlyphSize; ++x) {
      if (!ink[y * kGlyphSize + x]) continue;
      // The highlight goes one pixel down and right of the ink, and only where no ink lies, so it
      // cannot cover a shadow pixel whatever the order of the loop. Without the bound on x, the
      // last column would write past the strip's row into the next one.
      if (x + 1 < kGlyphSize && y + 1 < kGlyphSize && !ink[(y + 1) * kGlyphSize + x + 1])
        canvas.SetPixel(kGlyphSize + x + 1, y + 1, highlight);
      canvas.SetPixel(kGlyphSize + x, y, shadow);
    }
  }
  TGlyphImage image;
  // Starts as an empty range, so a glyph without ink leaves right < left and the image's ink
  // fields untouched. Ink in columns 2 to 9 gives InkLeft 2 and InkWidth 8.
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

// Pixels no figure touches keep the key colour kGlyphTransparent; a figure painted in that very
// colour could not be told from them. The caller owns the bitmap.
HBITMAP MakeKeyedPicture(const design::TPicture& picture) {
  TCanvas canvas(picture.Width, picture.Height, kGlyphTransparent);
  Draw(canvas.Dc(), picture);
  return canvas.Release();
}

// Draws at the design's size and then stretches the finished bitmap to a square of `size`, so
// coordinates are cut to whole pixels only once, at the design's scale. The background is the
// button face colour at the time of the call, and a later change of system colours needs a new
// picture. The caller owns the bitmap.
HBITMAP MakePicture(const design::TPicture& picture, int size) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  TCanvas canvas(picture.Width, picture.Height, face);
  Draw(canvas.Dc(), picture);
  if (size == picture.Width && size == picture.Height) return canvas.Release();
  GdiFlush();
  TCanvas scaled(size, size, face);
  // HALFTONE averages the source pixels; the default mode would combine them bitwise when
  // shrinking and spoil the colours.
  SetStretchBltMode(scaled.Dc(), HALFTONE);
  StretchBlt(scaled.Dc(), 0, 0, size, size, canvas.Dc(), 0, 0, picture.Width, picture.Height, SRCCOPY);
  return scaled.Release();
}

}  // namespace pv::ui::win32
