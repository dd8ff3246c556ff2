// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_picture.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Draws a decoded recording as 32-bit pixels in memory, and turns such a picture into PNG bytes.
// LayoutPicture first settles the plot's edges and its time and speed ranges; the drawing
// functions then place their marks through XOf, YOfLevel and YOfSpeed, so they agree on one
// geometry. DrawRecording paints in layers, later ones over earlier: background, block spans,
// levels, speed line, axes, legend. Cairo works straight on the picture's own pixel vector, which
// must therefore keep its storage for as long as the surface lives. Blocks without measures are
// passed over in layout and drawing alike.
constexpr double kFontSize = 12;
constexpr double kLegendHeight = 20;
constexpr double kTimeAxisHeight = 18;
constexpr double kLevelAxisWidth = 46;
constexpr double kSpeedAxisWidth = 40;
// The floor of the level axis: YOfLevel clamps to it and divides by its negation, so it must stay
// below zero.
constexpr double kLowestDbfs = -60;
// The top of each span, never covered by the level: its colour reads even where the tape clips.
constexpr double kBandHeight = 8;
// The level lets the spans show through.
constexpr double kLevelOpacity = 0.6;
constexpr double kLeastTickPixels = 64;
constexpr uint32_t kAxisColour = 0x505050;

// One deleter serves both Cairo handles, the overload being picked by the pointer's type.
struct CairoDeleter {
    void operator()(cairo_t* cairo) const { cairo_destroy(cairo); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Cairo = std::unique_ptr<cairo_t, CairoDeleter>;
using Surface = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// Cairo's ARGB32 is a native 32-bit word per pixel, as RecordingPicture keeps them.
Surface SurfaceOn(const RecordingPicture& picture) {
    // Cairo asks for a mutable pointer even where the surface is only read, as in PictureAsPng,
    // hence the const_cast. The surface borrows the pixels; the vector goes on owning them.
    auto* data =
        const_cast<unsigned char*>(reinterpret_cast<const unsigned char*>(picture.pixels.data()));
    // The stride is in bytes: four a pixel with no padding between rows, which is how
    // RecordingPicture::At indexes them.
    return Surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, picture.width,
                                                       picture.height, picture.width * 4));
}

void SetColour(cairo_t* cairo, uint32_t rgb) {
    cairo_set_source_rgb(cairo, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

void FillRectangle(cairo_t* cairo, double x0, double y0, double x1, double y1, uint32_t rgb,
                   double opacity = 1) {
    cairo_set_source_rgba(cairo, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                          (rgb & 0xFF) / 255.0, opacity);
    cairo_rectangle(cairo, x0, y0, x1 - x0, y1 - y0);
    cairo_fill(cairo);
}

// Text whose left (align 0), middle (0.5) or right (1) is at x, its middle at y; gives its width.
double Text(cairo_t* cairo, const std::string& text, double x, double y, double align = 0) {
    cairo_text_extents_t extents;
    cairo_text_extents(cairo, text.c_str(), &extents);
    SetColour(cairo, kAxisColour);
    // y_bearing runs from the baseline to the top of the ink and is negative for ink above it. A
    // bearing of -9 and a height of 9 put the baseline 4.5 below y, so the ink's middle falls on
    // y.
    cairo_move_to(cairo, x - align * extents.x_advance, y - extents.y_bearing - extents.height / 2);
    cairo_show_text(cairo, text.c_str());
    return extents.x_advance;
}

uint32_t SpanColour(BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::kRepaired:
            return kRepairedSpan;
        case BlockVerdict::kDamaged:
            return kDamagedSpan;
        case BlockVerdict::kWhole:
            break;
    }
    return kWholeSpan;
}

// The least level of 1e-6 keeps silence from taking the logarithm of zero: it gives -120 dBFS,
// which YOfLevel clamps to the floor. A level of 0.1 gives -20.
double Dbfs(double level) { return 20 * std::log10(std::max(level, 1e-6)); }

void DrawSpans(cairo_t* cairo, const RecordingReport& report, const PictureLayout& layout) {
    for (const BlockReport& block : report.blocks) {
        if (!block.measures) continue;
        FillRectangle(cairo, layout.XOf(block.measures->start), layout.plot_top,
                      layout.XOf(block.measures->end), layout.plot_bottom,
                      SpanColour(block.verdict));
    }
}

// Each column of pixels shows the loudest peak and the RMS of the windows it covers.
void DrawLevels(cairo_t* cairo, const LevelTrace& levels, const PictureLayout& layout) {
    const std::vector<LevelTrace::Window> windows = levels.Windows();
    const double per_window = levels.seconds_per_window();
    // per_window is a divisor below, so a trace without windows or window length draws no level.
    if (windows.empty() || per_window <= 0) return;
    const double pixels = layout.plot_right - layout.plot_left;
    for (int column = 0; column < static_cast<int>(pixels); ++column) {
        const double from = column / pixels * layout.seconds;
        const double to = (column + 1) / pixels * layout.seconds;
        // A column takes the windows from the one its start falls in up to the one its end
        // reaches, and at least one. With windows of 0.01 s, a column from 0.045 to 0.075 s has
        // first 4 and last 8, so it covers windows 4 to 7.
        const auto first = static_cast<size_t>(from / per_window);
        const auto last = std::max(first + 1, static_cast<size_t>(std::ceil(to / per_window)));
        // The plot may span more time than the trace, as LayoutPicture stretches it to the last
        // block's end. Stopping here also keeps the divisor of the mean below above zero.
        if (first >= windows.size()) break;
        double peak = 0, squares = 0;
        for (size_t i = first; i < std::min(last, windows.size()); ++i) {
            peak = std::max(peak, windows[i].peak);
            squares += windows[i].rms * windows[i].rms;
        }
        // RMS values combine through their squares: windows of 0.3 and 0.4 give the root of 0.25 /
        // 2, about 0.354.
        const double rms =
            std::sqrt(squares / static_cast<double>(std::min(last, windows.size()) - first));
        const double x = layout.plot_left + column;
        // The peak colour stops where the RMS colour begins, so the two translucent fills don't
        // mix.
        FillRectangle(cairo, x, layout.YOfLevel(Dbfs(peak)), x + 1, layout.YOfLevel(Dbfs(rms)),
                      kPeakLevel, kLevelOpacity);
        FillRectangle(cairo, x, layout.YOfLevel(Dbfs(rms)), x + 1, layout.plot_bottom, kRmsLevel,
                      kLevelOpacity);
    }
}

// Level across each block at its speed, joined from one block to the next.
void DrawSpeed(cairo_t* cairo, const RecordingReport& report, const PictureLayout& layout) {
    bool first = true;
    for (const BlockReport& block : report.blocks) {
        if (!block.measures) continue;
        const double y = layout.YOfSpeed(block.measures->speed);
        const double x0 = layout.XOf(block.measures->start);
        // Only the first measured block starts the path; a later one is joined to the end before
        // it, across any gap or unmeasured block between.
        first ? cairo_move_to(cairo, x0, y) : cairo_line_to(cairo, x0, y);
        cairo_line_to(cairo, layout.XOf(block.measures->end), y);
        first = false;
    }
    SetColour(cairo, kSpeedLine);
    cairo_set_line_width(cairo, 2);
    cairo_stroke(cairo);
}

// The smallest of the usual steps that leaves room for each tick's label.
double TimeStep(const PictureLayout& layout) {
    // Seconds per pixel. A plot of 600 s over 800 pixels has 0.75, so a step of 30 s would put
    // ticks 40 pixels apart, too close, and 60 s, at 80 pixels, is taken.
    const double per_pixel = layout.seconds / (layout.plot_right - layout.plot_left);
    for (const double step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600}) {
        if (step / per_pixel >= kLeastTickPixels) return step;
    }
    return 7200;
}

void DrawAxes(cairo_t* cairo, const PictureLayout& layout) {
    SetColour(cairo, kAxisColour);
    cairo_set_line_width(cairo, 1);
    // The half pixel centres the one-pixel frame on a row or column of pixels just outside the
    // plot; on whole coordinates it would blur over two.
    cairo_rectangle(cairo, layout.plot_left - 0.5, layout.plot_top - 0.5,
                    layout.plot_right - layout.plot_left + 1,
                    layout.plot_bottom - layout.plot_top + 1);
    cairo_stroke(cairo);
    const double step = TimeStep(layout);
    const double label_y = layout.plot_bottom + kTimeAxisHeight / 2 + 1;
    for (double at = 0; at <= layout.seconds + 1e-9; at += step) {
        const double x = std::round(layout.XOf(at)) + 0.5;
        cairo_move_to(cairo, x, layout.plot_bottom);
        cairo_line_to(cairo, x, layout.plot_bottom + 3);
        cairo_stroke(cairo);
        Text(cairo, ClockMinutes(at), x, label_y, at == 0 ? 0 : 0.5);
    }
    for (const double dbfs : {0.0, -20.0, -40.0, -60.0}) {
        Text(cairo, Fixed(dbfs, 0), layout.plot_left - 4, layout.YOfLevel(dbfs), 1);
    }
    Text(cairo, "dBFS", layout.plot_left - 4, (layout.legend_top + layout.legend_bottom) / 2, 1);
    // 1.0 lies between the other two, since LayoutPicture only widens the default range of 0.9 to
    // 1.1.
    for (const double speed : {layout.slowest, 1.0, layout.fastest}) {
        Text(cairo, Fixed(speed, 2), layout.plot_right + 4, layout.YOfSpeed(speed));
    }
}

void DrawLegend(cairo_t* cairo, const PictureLayout& layout) {
    const double middle = (layout.legend_top + layout.legend_bottom) / 2;
    double x = layout.plot_left;
    // Moves x past the swatch, its text and a gap, so the order of the calls is the order from
    // left to right.
    const auto swatch = [&](uint32_t rgb, const char* text) {
        FillRectangle(cairo, x, middle - 5, x + 14, middle + 5, rgb);
        x += 18;
        x += Text(cairo, text, x, middle) + 12;
    };
    swatch(kWholeSpan, "whole");
    swatch(kRepairedSpan, "repaired");
    swatch(kDamagedSpan, "damaged");
    swatch(kPeakLevel, "peak");
    swatch(kRmsLevel, "RMS");
    FillRectangle(cairo, x, middle - 1, x + 14, middle + 1, kSpeedLine);
    x += 18;
    Text(cairo, "speed", x, middle);
}

}  // namespace

double PictureLayout::XOf(double at_seconds) const {
    return plot_left + at_seconds / seconds * (plot_right - plot_left);
}

double PictureLayout::YOfLevel(double dbfs) const {
    // -20 dBFS gives (-20 + 60) / 60, two thirds of the way up. Full scale reaches level_top, not
    // plot_top, which leaves the band above it to the spans.
    const double share = (std::clamp(dbfs, kLowestDbfs, 0.0) - kLowestDbfs) / -kLowestDbfs;
    return plot_bottom - share * (plot_bottom - level_top);
}

double PictureLayout::YOfSpeed(double speed) const {
    const double share = (std::clamp(speed, slowest, fastest) - slowest) / (fastest - slowest);
    return plot_bottom - share * (plot_bottom - plot_top);
}

PictureLayout LayoutPicture(const RecordingReport& report, const LevelTrace& levels, int width,
                            int height) {
    PictureLayout layout;
    layout.width = width;
    layout.height = height;
    layout.legend_top = 0;
    layout.legend_bottom = kLegendHeight;
    layout.plot_left = kLevelAxisWidth;
    layout.plot_top = kLegendHeight + 2;
    // A picture too small for its margins still gets a plot one pixel wide and high, so divisions
    // by the plot's width never meet zero.
    layout.plot_right = std::max(layout.plot_left + 1, width - kSpeedAxisWidth);
    layout.plot_bottom = std::max(layout.plot_top + 1, height - kTimeAxisHeight);
    layout.level_top = std::min(layout.plot_top + kBandHeight, layout.plot_bottom);
    layout.seconds = std::max(levels.seconds(), 1.0);
    for (const BlockReport& block : report.blocks) {
        if (!block.measures) continue;
        layout.seconds = std::max(layout.seconds, block.measures->end);
        // The margin keeps the speed line off the plot's edge: a block at 1.15 moves fastest to
        // 1.17, while one at 1.05 leaves it at 1.1.
        layout.slowest = std::min(layout.slowest, block.measures->speed - 0.02);
        layout.fastest = std::max(layout.fastest, block.measures->speed + 0.02);
    }
    return layout;
}

RecordingPicture DrawRecording(const RecordingReport& report, const LevelTrace& levels, int width,
                               int height) {
    RecordingPicture picture{
        width, height,
        std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
    const PictureLayout layout = LayoutPicture(report, levels, width, height);
    const Surface surface = SurfaceOn(picture);
    const Cairo cairo(cairo_create(surface.get()));
    // Cairo's own font: the same letters on every machine, and no font
    // library's caches behind it.
    cairo_select_font_face(cairo.get(), "@cairo:sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo.get(), kFontSize);
    FillRectangle(cairo.get(), 0, 0, width, height, kPictureBackground);
    // Spans and levels are drawn on whole pixels, sharp.
    cairo_set_antialias(cairo.get(), CAIRO_ANTIALIAS_NONE);
    DrawSpans(cairo.get(), report, layout);
    DrawLevels(cairo.get(), levels, layout);
    cairo_set_antialias(cairo.get(), CAIRO_ANTIALIAS_DEFAULT);
    DrawSpeed(cairo.get(), report, layout);
    DrawAxes(cairo.get(), layout);
    DrawLegend(cairo.get(), layout);
    // Cairo may hold drawing back; the flush brings it into the vector before the picture is
    // handed on.
    cairo_surface_flush(surface.get());
    return picture;
}

std::string PictureAsPng(const RecordingPicture& picture) {
    std::string png;
    const Surface surface = SurfaceOn(picture);
    // Cairo delivers the PNG in pieces. The lambda captures nothing, so that it converts to a C
    // callback, and reaches the string through the void pointer.
    cairo_surface_write_to_png_stream(
        surface.get(),
        [](void* into, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(into)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}
