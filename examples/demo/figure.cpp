/*
 * Lays out the demo's result picture and paints it pixel by pixel into one RGB image. The entry
 * function at the end computes panel sizes and row positions first, because the image is allocated
 * once at its final size, and then fills the rows from top to bottom. Panels are built from small
 * helpers that end in a single clipped pixel write, while lettering goes through the font code.
 * Values become colours through a function passed in, so a panel and its colour bar agree when
 * both get the same mapping. Later drawing covers earlier drawing, so the order of calls matters.
 */
#include "figure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "font.hpp"

namespace demo {

namespace {

constexpr Rgb kBlack{0, 0, 0}, kGrey{120, 120, 120}, kLine{200, 40, 40};
constexpr int kText = 2;  // scale of captions and labels
// With 9 glyph rows at scale 2 plus 5 pixels of spacing, a text line takes 23 pixels.
constexpr int kLineHeight = kGlyphHeight * kText + 5;
// kBarBlock is the width reserved for a colour bar with its labels: 14 for the bar, 12 for the
// space around the ticks and 6 characters of 12 pixels, 98 in all. Longer tick labels would run
// into the next panel.
constexpr int kMargin = 24, kGap = 28, kBar = 14, kBarBlock = kBar + 12 + 6 * kGlyphAdvance * kText;
// Room left of and below a sphere map for its latitude and longitude axes.
constexpr int kMapAxis = 4 * kGlyphAdvance * kText + 24, kMapAxisBelow = 2 * kLineHeight + 12;

using ColourMap = std::function<Rgb(double)>;

// The pattern must consume exactly one double. Results longer than 63 characters are cut by
// snprintf, not overflowed.
std::string format(const char *pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Pixels outside the image are dropped, so callers may draw past an edge without testing. The
// offset assumes rows stored top to bottom with three bytes per pixel, and it is computed in
// size_t to keep large images from overflowing int.
void put(Image &image, int x, int y, Rgb colour) {
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return;
  std::uint8_t *p = &image.pixels[3 * (static_cast<std::size_t>(y) * image.width + x)];
  p[0] = colour[0];
  p[1] = colour[1];
  p[2] = colour[2];
}

// The outline lies one pixel outside the w x h area, at offsets -1 and w or h, so it never covers
// the panel's own data.
void frame(Image &image, int x, int y, int w, int h, Rgb colour) {
  for (int i = -1; i <= w; ++i) {
    put(image, x + i, y - 1, colour);
    put(image, x + i, y + h, colour);
  }
  for (int j = -1; j <= h; ++j) {
    put(image, x - 1, y + j, colour);
    put(image, x + w, y + j, colour);
  }
}

// A width x height array of values, each pixel drawn as scale x scale.
void blit(Image &image, int x, int y, const std::vector<double> &values, int width, int height,
          int scale, const ColourMap &map) {
  // Integer division repeats a source value: at scale 4, columns 0 to 3 read value 0 and columns 4
  // to 7 read value 1.
  for (int row = 0; row < height * scale; ++row)
    for (int col = 0; col < width * scale; ++col)
      put(image, x + col, y + row,
          map(values[static_cast<std::size_t>(row / scale) * width + col / scale]));
  frame(image, x, y, width * scale, height * scale, kGrey);
}

// Caption lines above a panel whose top is at y.
void caption(Image &image, int x, int y, const std::vector<std::string> &lines) {
  // Lines are stacked upwards from the panel, so the last one ends 4 pixels above y. Two lines
  // start at y - 50, which fits the 54 pixels demo_figure reserves.
  int top = y - static_cast<int>(lines.size()) * kLineHeight - 4;
  for (const std::string &line : lines) {
    draw_text(image, x, top, line, kText, kBlack);
    top += kLineHeight;
  }
}

// A vertical colour bar of height h: ramp(t) for t = 0 at the bottom to 1 at
// the top, with labelled ticks at the given fractions.
void colour_bar(Image &image, int x, int y, int h, const ColourMap &ramp,
                const std::vector<std::pair<double, std::string>> &ticks) {
  for (int row = 0; row < h; ++row) {
    // Dividing by h - 1 makes the first row exactly 1 and the last exactly 0, so h must be at
    // least 2.
    const Rgb colour = ramp(1.0 - static_cast<double>(row) / (h - 1));
    for (int col = 0; col < kBar; ++col) put(image, x + col, y + row, colour);
  }
  frame(image, x, y, kBar, h, kGrey);
  for (const auto &[t, label] : ticks) {
    // This inverts the row-to-fraction formula above, which puts the tick for t beside the row
    // coloured ramp(t).
    const int row = y + static_cast<int>(std::lround((1.0 - t) * (h - 1)));
    for (int col = kBar; col < kBar + 5; ++col) put(image, x + col, row, kBlack);
    draw_text(image, x + kBar + 8, row - kCapHeight * kText / 2, label, kText, kBlack);
  }
}

void line(Image &image, double x0, double y0, double x1, double y1, Rgb colour) {
  // One step more than the longer extent keeps successive points less than a pixel apart, so the
  // line has no gaps. It also keeps the divisor at least 1 when both ends coincide.
  const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const double u = static_cast<double>(i) / steps;
    const int x = static_cast<int>(std::lround(x0 + u * (x1 - x0)));
    const int y = static_cast<int>(std::lround(y0 + u * (y1 - y0)));
    for (int dy = 0; dy < 2; ++dy)
      for (int dx = 0; dx < 2; ++dx) put(image, x + dx, y + dy, colour);
  }
}

std::string power_of_ten(int e) {
  return "1e" + std::to_string(e);
}

// Round values (multiples of 1, 2 or 5 times a power of ten) in [lo, hi],
// about `count` intervals apart.
std::vector<double> round_ticks(double lo, double hi, int count) {
  std::vector<double> ticks;
  // Written as a negation so that a NaN bound also gives an empty list.
  if (!(hi > lo)) return ticks;
  const double raw = (hi - lo) / count, p = std::pow(10.0, std::floor(std::log10(raw)));
  // Used when even 5 * p is too small. For raw = 0.7, p is 0.1 and 0.5 falls short, so the step
  // becomes 1. For the range 0 to 0.37 with count 3, raw is about 0.123 and the loop picks 0.2,
  // giving ticks 0 and 0.2.
  double step = 10.0 * p;
  for (double m : {1.0, 2.0, 5.0})
    if (m * p >= raw) {
      step = m * p;
      break;
    }
  // The small tolerance keeps end values that rounding pushed just outside the range. Values that
  // should be zero are snapped to 0 so that no label reads like 1e-17.
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + 1e-9 * step; v += step)
    ticks.push_back(std::fabs(v) < 1e-9 * step ? 0.0 : v);
  return ticks;
}

// Ticks of a colour bar over [lo, hi] at round values, labelled "%g".
std::vector<std::pair<double, std::string>> bar_ticks(double lo, double hi, int count) {
  std::vector<std::pair<double, std::string>> ticks;
  // An empty or reversed range yields no ticks, so the division by hi - lo is never reached with
  // zero.
  for (double v : round_ticks(lo, hi, count))
    ticks.emplace_back((v - lo) / (hi - lo), format("%g", v));
  return ticks;
}

// Longitude (degrees, below) and latitude (degrees, left) axes of an
// equirectangular map of w x h pixels at (x, y): longitude -180 at the left
// edge, latitude 90 at the top.
void map_axes(Image &image, int x, int y, int w, int h) {
  for (int lon = -180; lon <= 180; lon += 90) {
    // Scaling by w - 1 puts 180 on the last pixel column. For w = 512, longitude -90 lands at
    // offset 128.
    const int col = x + static_cast<int>(std::lround((lon + 180) / 360.0 * (w - 1)));
    for (int row = y + h; row < y + h + 5; ++row) put(image, col, row, kBlack);
    const std::string label = std::to_string(lon);
    draw_text(image, col - text_width(label, kText) / 2, y + h + 8, label, kText, kBlack);
  }
  const std::string lon_title = "longitude (degrees)";
  draw_text(image, x + (w - text_width(lon_title, kText)) / 2, y + h + 8 + kLineHeight, lon_title,
            kText, kBlack);
  for (int lat = -90; lat <= 90; lat += 45) {
    const int row = y + static_cast<int>(std::lround((90 - lat) / 180.0 * (h - 1)));
    for (int col = x - 6; col < x; ++col) put(image, col, row, kBlack);
    const std::string label = std::to_string(lat);
    draw_text(image, x - 9 - text_width(label, kText), row - kCapHeight * kText / 2, label, kText,
              kBlack);
  }
  // The latitude title, one letter under the other.
  const std::string lat_title = "latitude";
  const int letter_height = kCapHeight * kText + 4;
  // Centres the column of letters on the map's height; at 18 pixels a letter, the eight letters
  // take 144.
  int top = y + (h - static_cast<int>(lat_title.size()) * letter_height) / 2;
  for (char c : lat_title) {
    draw_text(image, x - kMapAxis + 2, top, std::string(1, c), kText, kBlack);
    top += letter_height;
  }
}

// The residual norms relative to the first, on a logarithmic axis, in a box
// of w x h at (x, y); a dashed line marks the noise's share (floor > 0).
void residual_plot(Image &image, int x, int y, int w, int h, const std::vector<double> &r,
                   double floor) {
  // Axis labels are taken out of the given box: 68 pixels on the left and 58 below. demo_figure
  // allows for the same 68 when it sizes the image.
  const int left = 5 * kGlyphAdvance * kText + 8, bottom = 2 * kLineHeight + 12;
  const int px = x + left, pw = w - left, ph = h - bottom;
  frame(image, px, y, pw, ph, kBlack);
  if (r.empty()) return;
  std::vector<double> logs;
  // The lower bound keeps the logarithm finite when a residual reaches exactly zero.
  for (double v : r) logs.push_back(std::log10(std::max(v / r.front(), 1e-300)));
  // Without a noise floor this falls back to the first logarithm, which is already in the range
  // and so does not widen the axis.
  const double floor_log = floor > 0.0 ? std::log10(floor) : logs.front();
  // Whole decades bound the axis, with at least 0.3 of a decade below the lowest value. A minimum
  // of -2.8 gives lo = -4.
  int lo = static_cast<int>(
      std::floor(std::min(*std::min_element(logs.begin(), logs.end()), floor_log) - 0.3));
  int hi = static_cast<int>(std::ceil(*std::max_element(logs.begin(), logs.end())));
  if (hi <= lo) hi = lo + 1;
  const int steps = static_cast<int>(logs.size()) - 1;
  // A single residual has no step to divide by and is placed in the middle.
  auto to_x = [&](double l) { return px + (steps > 0 ? l / steps : 0.5) * (pw - 1); };
  auto to_y = [&](double v) { return y + (hi - v) / (hi - lo) * (ph - 1); };
  // Rounds a fifth of the range up, which limits the grid to six lines. From -12 to 0 the spacing
  // is 3, with lines at -12, -9, -6, -3 and 0.
  const int every = std::max(1, (hi - lo + 4) / 5);
  for (int e = lo; e <= hi; e += every) {
    const int row = static_cast<int>(std::lround(to_y(e)));
    for (int col = px; col < px + pw; col += 4) put(image, col, row, kGrey);
    const std::string label = power_of_ten(e);
    draw_text(image, px - 6 - text_width(label, kText), row - kCapHeight * kText / 2, label, kText,
              kBlack);
  }
  for (double l : round_ticks(0.0, steps > 0 ? steps : 1, 4)) {
    const std::string label = format("%g", l);
    const int col = static_cast<int>(std::lround(to_x(l)));
    for (int row = y + ph; row < y + ph + 5; ++row) put(image, col, row, kBlack);
    draw_text(image, col - text_width(label, kText) / 2, y + ph + 8, label, kText, kBlack);
  }
  draw_text(image, px + (pw - text_width("iteration", kText)) / 2, y + ph + 8 + kLineHeight,
            "iteration", kText, kBlack);
  if (floor > 0.0) {
    const int row = static_cast<int>(std::lround(to_y(floor_log)));
    // Dashes are 6 pixels long in a period of 10 and two rows thick; the inner test stops the last
    // one at the box edge.
    for (int col = px; col < px + pw; col += 10)
      for (int dx = 0; dx < 6 && col + dx < px + pw; ++dx) {
        put(image, col + dx, row, kBlack);
        put(image, col + dx, row + 1, kBlack);
      }
    const std::string label = "noise floor";
    draw_text(image, px + pw - text_width(label, kText) - 6, row - kLineHeight, label, kText,
              kBlack);
  }
  // Drawn after the grid and the dashed line so that the curve stays visible on top of them.
  for (int l = 1; l <= steps; ++l)
    line(image, to_x(l - 1), to_y(logs[l - 1]), to_x(l), to_y(logs[l]), kLine);
  for (int l = 0; l <= steps; ++l) {
    const int cx = static_cast<int>(std::lround(to_x(l))),
              cy = static_cast<int>(std::lround(to_y(logs[l])));
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) put(image, cx + dx, cy + dy, kLine);
  }
}

// b must hold at least as many values as a.
std::vector<double> abs_difference(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> d(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) d[i] = std::fabs(a[i] - b[i]);
  return d;
}

}  // namespace

// The three image pointers must be set and hold size * size values, and size must be positive;
// these are used without a test. The sphere pointer may be null and the residual list may be
// empty.
Image demo_figure(const FigureInput &in) {
  // Small images are enlarged by a whole factor: N = 64 gives scale 4 and P = 256, N = 100 gives 2
  // and 200, and anything above 128 stays at 1.
  const int N = in.size, scale = std::max(1, 256 / N), P = N * scale;
  const int captions = 2 * kLineHeight + 8;
  const int plot_left = 5 * kGlyphAdvance * kText + 8;  // room for the plot's axis labels
  const int sphere_w = in.sphere ? in.sphere->width * scale : 0;
  const int sphere_h = in.sphere ? in.sphere->height * scale : 0;
  const char *title = "vexa demo: reconstruction from non-uniform Fourier samples";
  // The widest of the rows and the two heading lines decides. Adding plot_left leaves the residual
  // plot's inner box at least P wide after its labels are taken off.
  const int width =
      2 * kMargin +
      std::max({3 * P + 2 * kGap + 12 + kBarBlock, 3 * P + 2 * kGap + 12 + kBarBlock + plot_left,
                in.sphere ? 2 * (kMapAxis + sphere_w + 12 + kBarBlock) + kGap : 0,
                text_width(in.subtitle, kText), text_width(title, 3)});
  const int title_height = kGlyphHeight * 3 + 10 + kLineHeight + 12;
  // y1, y2 and y3 are the tops of the panels themselves, with the caption space already added
  // above them. With P = 256 they are 150, 488 and 826.
  const int y1 = kMargin + title_height + captions;
  const int y2 = y1 + P + kGap + captions;
  const int y3 = y2 + P + kGap + captions;
  const int height = (in.sphere ? y3 + sphere_h + kMapAxisBelow : y2 + P) + kMargin;

  Image image{width, height, 3,
              std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * height, 255)};
  draw_text(image, kMargin, kMargin, title, 3, kBlack);
  draw_text(image, kMargin, kMargin + kGlyphHeight * 3 + 10, in.subtitle, kText, kGrey);

  // Row 1: the images on one grey scale.
  const ColourMap grey = [](double v) {
    // Reconstructions can overshoot 0 to 1, and clamping first keeps the conversion to a byte in
    // range.
    const auto g = static_cast<std::uint8_t>(std::lround(255.0 * std::clamp(v, 0.0, 1.0)));
    return Rgb{g, g, g};
  };
  int x = kMargin;
  const std::vector<double> *images[3] = {in.phantom, in.gridding, in.cgnr};
  // The residual list includes the value before the first step, hence size - 1. The empty case is
  // tested because the unsigned subtraction would wrap.
  const std::vector<std::string> titles[3] = {
      {"Phantom", std::to_string(N) + " x " + std::to_string(N) + " pixels"},
      {"Gridding (adjoint)", format("relative error %.4f", in.gridding_error)},
      {"CGNR, " + std::to_string(in.residuals.empty() ? 0 : in.residuals.size() - 1) + " steps",
       format("relative error %.4f", in.cgnr_error)}};
  for (int i = 0; i < 3; ++i) {
    caption(image, x, y1, titles[i]);
    blit(image, x, y1, *images[i], N, N, scale, grey);
    x += P + kGap;
  }
  // After the loop x is one gap beyond the third image, so subtracting kGap returns to its right
  // edge.
  colour_bar(image, x - kGap + 12, y1, P, grey, {{0.0, "0"}, {0.5, "0.5"}, {1.0, "1"}});

  // Row 2: both error maps on one colour scale, then the residual curve.
  const std::vector<double> e_grid = abs_difference(*in.gridding, *in.phantom);
  const std::vector<double> e_cgnr = abs_difference(*in.cgnr, *in.phantom);
  // One scale from 0 to the larger maximum, so that no peak is clipped.
  const double max_grid = *std::max_element(e_grid.begin(), e_grid.end());
  const double max_cgnr = *std::max_element(e_cgnr.begin(), e_cgnr.end());
  // The tiny third value avoids dividing by zero when both reconstructions equal the phantom.
  const double top = std::max({max_grid, max_cgnr, 1e-300});
  const ColourMap error_colour = [top](double v) { return colour_of(v / top); };
  caption(image, kMargin, y2, {"|gridding - phantom|", format("max %.3g", max_grid)});
  blit(image, kMargin, y2, e_grid, N, N, scale, error_colour);
  caption(image, kMargin + P + kGap, y2, {"|CGNR - phantom|", format("max %.3g", max_cgnr)});
  blit(image, kMargin + P + kGap, y2, e_cgnr, N, N, scale, error_colour);
  colour_bar(image, kMargin + 2 * P + kGap + 12, y2, P, colour_of, bar_ticks(0.0, top, 3));
  const int plot_x = kMargin + 2 * P + 2 * kGap + 12 + kBarBlock;
  caption(image, plot_x, y2,
          {"CGNR relative residual |r| / |r0| (weighted)",
           in.noise_residual > 0.0 ? "levels off at the noise's norm (dashed)" : "log scale"});
  // The noise norm is divided by the first residual to match the curve's relative scale. Passing 0
  // leaves the dashed line out, which also covers a missing or zero first residual.
  residual_plot(image, plot_x, y2, width - kMargin - plot_x, P, in.residuals,
                in.residuals.empty() || in.residuals.front() <= 0.0
                    ? 0.0
                    : in.noise_residual / in.residuals.front());

  // Row 3: the sphere map and its error against the exact sums (log scale).
  if (in.sphere) {
    const SphereMap &s = *in.sphere;
    // Needs s.hi above s.lo, since their difference is the divisor.
    const ColourMap values = [&s](double v) { return colour_of((v - s.lo) / (s.hi - s.lo)); };
    const int sx = kMargin + kMapAxis;
    caption(
        image, sx, y3,
        {"Sphere: degree " + std::to_string(s.bandwidth) + " expansion, real part",
         format("%.0f pixel centres, fast transform ", static_cast<double>(s.width) * s.height) +
             format("%.2f s", s.fast_seconds)});
    blit(image, sx, y3, s.values, s.width, s.height, scale, values);
    map_axes(image, sx, y3, sphere_w, sphere_h);
    colour_bar(image, sx + sphere_w + 12, y3, sphere_h, colour_of, bar_ticks(s.lo, s.hi, 6));
    double e_hi = 1e-300;
    for (double e : s.error) e_hi = std::max(e_hi, e);
    // The scale spans four decades, ending at the power of ten at or above the largest error. A
    // maximum of 3e-13 gives exponents -12 and -16, and an error of 1e-14 then sits at 0.5, where
    // the middle tick is labelled.
    const int top_exp = static_cast<int>(std::ceil(std::log10(e_hi)));
    const int low_exp = top_exp - 4;
    const ColourMap log_error = [=](double e) {
      return colour_of((std::log10(std::max(e, 1e-300)) - low_exp) / (top_exp - low_exp));
    };
    // Skips the first map's bar block, the gap and the second map's own axis space, in step with
    // the sphere term of the width above.
    const int ex = sx + sphere_w + 12 + kBarBlock + kGap + kMapAxis;
    caption(image, ex, y3,
            {"|fast - exact sums| per pixel", format("relative error %.1e, ", s.relative_error) +
                                                  format("exact sums %.2f s", s.exact_seconds)});
    blit(image, ex, y3, s.error, s.width, s.height, scale, log_error);
    map_axes(image, ex, y3, sphere_w, sphere_h);
    colour_bar(image, ex + sphere_w + 12, y3, sphere_h, colour_of,
               {{0.0, power_of_ten(low_exp)},
                {0.5, power_of_ten(low_exp + 2)},
                {1.0, power_of_ten(top_exp)}});
  }
  return image;
}

}  // namespace demo
