/*
 * Turns a decoded picture into the device's 64 x 64 ink bitmap in two stages. drawIconCanvas
 * samples the picture onto a transparent, premultiplied canvas twice the icon's size, and
 * inkFromCanvas derives one ink value per canvas pixel and halves the result. The second stage
 * relies on the drawn rectangle stored in the canvas, both to tell the picture from the margin
 * around it and to find the picture's corners. No state is kept between calls.
 */
#include "link/icon_render.h"

#include <algorithm>
#include <cmath>

namespace nuvro::link {
namespace {

constexpr int kCanvas = IconCanvas::kSize;

// Premultiplied colour of the source averaged over [x0, x1) x [y0, y1) in source pixels.
std::array<double, 4> areaAverage(const Picture& p, double x0, double y0, double x1, double y1) {
    std::array<double, 4> sum{};
    double weight = 0;
    // The bounds widen outwards to whole pixels and are then cut to the picture, so a box reaching
    // past an edge never reads outside the buffer.
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
    const int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
    const int ix1 = std::min(p.width, static_cast<int>(std::ceil(x1)));
    const int iy1 = std::min(p.height, static_cast<int>(std::ceil(y1)));
    for (int y = iy0; y < iy1; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        for (int x = ix0; x < ix1; ++x) {
            // The share of this column inside the box: with x0 = 2.5, column 2 counts 0.5 and
            // column 3 counts 1.
            const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
            const double w = wx * wy;
            if (w <= 0) {
                continue;
            }
            const std::uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            // Colour is weighted by alpha before summing, so the colour stored under transparent
            // pixels does not bleed into the edges of a shape.
            const double a = px[3] / 255.0;
            sum[0] += px[0] * a * w;
            sum[1] += px[1] * a * w;
            sum[2] += px[2] * a * w;
            sum[3] += px[3] * w;
            weight += w;
        }
    }
    // Divides by the weight gathered, not the full box area, so a box cut at the picture's edge is
    // not darkened. Without any weight the sum stays zero, which is transparent.
    if (weight > 0) {
        for (double& v : sum) {
            v /= weight;
        }
    }
    return sum;
}

// Premultiplied colour at a source position by bilinear interpolation of pixel centres.
std::array<double, 4> bilinear(const Picture& p, double u, double v) {
    // Pixel centres lie at half coordinates, hence the shift by 0.5. The clamp repeats the edge
    // pixels, and in a picture one pixel wide both neighbours become column 0.
    const double fx = std::clamp(u - 0.5, 0.0, p.width - 1.0);
    const double fy = std::clamp(v - 0.5, 0.0, p.height - 1.0);
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const int x1 = std::min(x0 + 1, p.width - 1);
    const int y1 = std::min(y0 + 1, p.height - 1);
    const double tx = fx - x0;
    const double ty = fy - y0;
    std::array<double, 4> out{};
    const std::pair<int, int> corners[] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    const double weights[] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    for (int i = 0; i < 4; ++i) {
        const auto [x, y] = corners[i];
        const std::uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
        const double a = px[3] / 255.0;
        out[0] += px[0] * a * weights[i];
        out[1] += px[1] * a * weights[i];
        out[2] += px[2] * a * weights[i];
        out[3] += px[3] * weights[i];
    }
    return out;
}

std::uint8_t byte(double v) {
    return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
}

}  // namespace

IconCanvas drawIconCanvas(const Picture& picture) {
    IconCanvas canvas;
    if (!picture.valid()) {
        return canvas;
    }
    const double w = picture.width;
    const double h = picture.height;
    // The longer side becomes 120: a 600 x 300 picture gets scale 0.2, is drawn 120 x 60 at left 4
    // and top 34, and each canvas pixel covers 5 source pixels each way.
    const double scale = 120.0 / std::max({1.0, w, h});
    canvas.width = w * scale;
    canvas.height = h * scale;
    canvas.left = (kCanvas - canvas.width) / 2;
    canvas.top = (kCanvas - canvas.height) / 2;
    const double step = 1 / scale;  // source pixels per canvas pixel
    for (int y = 0; y < kCanvas; ++y) {
        const double cy = y + 0.5;
        // A canvas pixel belongs to the picture when its centre lies in the rectangle; the others
        // stay transparent.
        if (cy < canvas.top || cy >= canvas.top + canvas.height) {
            continue;
        }
        for (int x = 0; x < kCanvas; ++x) {
            const double cx = x + 0.5;
            if (cx < canvas.left || cx >= canvas.left + canvas.width) {
                continue;
            }
            const double u = (cx - canvas.left) * step;
            const double v = (cy - canvas.top) * step;
            const auto colour = step > 1 ? areaAverage(picture, u - step / 2, v - step / 2,
                                                       u + step / 2, v + step / 2)
                                         : bilinear(picture, u, v);
            std::uint8_t* out = &canvas.rgba[(static_cast<size_t>(y) * kCanvas + x) * 4];
            for (int c = 0; c < 4; ++c) {
                out[c] = byte(colour[c]);
            }
        }
    }
    return canvas;
}

IconBitmap inkFromCanvas(const IconCanvas& canvas) {
    constexpr int kPixels = kCanvas * kCanvas;
    const auto alpha = [&](int i) { return canvas.rgba[static_cast<size_t>(i) * 4 + 3]; };

    int seeThrough = 0;
    for (int i = 0; i < kPixels; ++i) {
        seeThrough += alpha(i) <= 199 ? 1 : 0;
    }
    const long long area = static_cast<long long>(canvas.width * canvas.height);
    // Margin pixels are transparent too, so they are taken off the count. For a picture drawn 120
    // x 60 the margin is 16384 - 7200 = 9184 pixels, and more than 360 further see-through ones
    // select ink from alpha.
    const long long insidePicture = seeThrough - (kPixels - area);

    std::vector<double> ink(kPixels, 0.0);
    if (insidePicture > 0.05 * static_cast<double>(std::max(area, 1LL))) {
        for (int i = 0; i < kPixels; ++i) {
            ink[i] = alpha(i) / 255.0;
        }
    } else {
        const auto luminance = [&](int i) {
            const std::uint8_t* px = &canvas.rgba[static_cast<size_t>(i) * 4];
            if (px[3] == 0) {
                return 0.0;
            }
            // Undoes the premultiplication so that a half-transparent pixel is judged by its real
            // colour; alpha 0 was handled above because it would divide by zero.
            return (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) / (px[3] / 255.0);
        };
        const auto index = [](double col, double row) {
            const int x = std::clamp(static_cast<int>(col), 0, kCanvas - 1);
            const int y = std::clamp(static_cast<int>(row), 0, kCanvas - 1);
            return y * kCanvas + x;
        };
        // The samples sit one pixel inside the drawn edge: a rectangle from 4 to 124 gives columns
        // 5 and 122.
        const double x0 = std::floor(canvas.left) + 1;
        const double x1 = std::floor(canvas.left + canvas.width) - 2;
        const double y0 = std::floor(canvas.top) + 1;
        const double y1 = std::floor(canvas.top + canvas.height) - 2;
        const double background = (luminance(index(x0, y0)) + luminance(index(x1, y0)) +
                                   luminance(index(x0, y1)) + luminance(index(x1, y1))) /
                                  4;
        // Starting at 1 avoids dividing by zero for a picture of one flat colour, which ends up
        // with no ink.
        double strongest = 1;
        for (int i = 0; i < kPixels; ++i) {
            ink[i] = alpha(i) != 0 ? std::abs(luminance(i) - background) : 0;
            strongest = std::max(strongest, ink[i]);
        }
        for (double& d : ink) {
            // The strongest difference maps to 1.15 and is capped, so everything from about 87 %
            // of it upwards is full ink.
            d = std::min(d / strongest * 1.15, 1.0);
        }
    }

    IconBitmap bitmap{};
    for (int r = 0; r < 64; ++r) {
        for (int c = 0; c < 64; ++c) {
            const int a = (2 * r) * kCanvas + 2 * c;
            const int b = (2 * r + 1) * kCanvas + 2 * c;
            const double mean = (ink[a] + ink[a + 1] + ink[b] + ink[b + 1]) / 4;
            bitmap[static_cast<size_t>(r) * 64 + c] = byte(mean * 255);
        }
    }
    return bitmap;
}

std::optional<IconBitmap> renderPicture(const Picture& picture) {
    if (!picture.valid()) {
        return std::nullopt;
    }
    return inkFromCanvas(drawIconCanvas(picture));
}

}  // namespace nuvro::link
